/*
 * Reads sway's JSON answers and events into plain values and builds the command strings sent back,
 * keeping no state between calls. Both tree lookups run the same recursive search and differ only
 * in the test they hand it; a window event's container passes the same menu test as a tree node.
 * The container id found that way goes into the float and move commands, whose answers are then
 * checked. The geometry at the end derives the pointer from a centred window and limits a corner
 * to an area.
 */
#include "platform/desktop/SwayTree.h"

#include "platform/desktop/MenuWindowTitle.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <functional>

namespace platform::sway {
namespace {

// JSON numbers are doubles: container ids past 2^53 or below 1 are not sway's.
constexpr double MaxId = 9007199254740992.0;

std::int64_t idOf(const QJsonValue &v) {
  const double d = v.toDouble(0);
  // The range is tested before the cast, since casting a double that int64 cannot hold is
  // undefined. A fraction fails the second test: 12.5 casts to 12, which differs. Callers read 0
  // as "no id".
  if (!(d >= 1 && d < MaxId) || d != double(std::int64_t(d)))
    return 0;
  return std::int64_t(d);
}

QRect rectOf(const QJsonValue &v) {
  // Missing or non-numeric members read as 0, so an absent rectangle comes out empty, which later
  // code takes as unknown.
  const QJsonObject r = v.toObject();
  return QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
               r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
}

bool titleMatches(const QString &name) {
  const QString title = QString::fromUtf8(MenuWindowTitle);
  // Qt adds " — <display name>" to a title when the app has a display name.
  return name == title || name.startsWith(title + QStringLiteral(" \u2014 "));
}

bool isMenu(const QJsonObject &node, const WindowMatch &match) {
  // A node without a pid reads as -1, which no positive pid equals.
  if (match.pid <= 0 || node.value(QLatin1String("pid")).toDouble(-1) != double(match.pid))
    return false;
  const QJsonValue x11 = node.value(QLatin1String("window"));
  if (match.x11Window != 0)
    return x11.isDouble() && x11.toDouble() == double(match.x11Window);
  return !x11.isDouble() && titleMatches(node.value(QLatin1String("name")).toString());
}

// Depth first through tiled and floating children, knowing the output each node is on.
std::optional<Window> search(const QJsonObject &node, const QRect &output, const QRect &usable,
                             const std::function<bool(const QJsonObject &)> &wanted) {
  const QString type = node.value(QLatin1String("type")).toString();
  // An output node starts a new output and clears the usable area; a workspace below it sets that
  // area for its descendants.
  const QRect here = type == QLatin1String("output") ? rectOf(node.value(QLatin1String("rect"))) : output;
  const QRect area = type == QLatin1String("output")      ? QRect()
                     : type == QLatin1String("workspace") ? rectOf(node.value(QLatin1String("rect")))
                                                          : usable;
  if (wanted(node)) {
    // A wanted node with an unusable id is passed over and the search goes on into its children.
    if (const std::int64_t id = idOf(node.value(QLatin1String("id"))))
      return Window{id, rectOf(node.value(QLatin1String("rect"))), here, area};
  }
  for (const char *key : {"nodes", "floating_nodes"}) {
    const QJsonArray children = node.value(QLatin1String(key)).toArray();
    for (const QJsonValue &child : children)
      if (auto found = search(child.toObject(), here, area, wanted))
        return found;
  }
  return std::nullopt;
}

} // namespace

std::optional<Window> findWindow(const QJsonObject &tree, const WindowMatch &match) {
  return search(tree, QRect(), QRect(), [&](const QJsonObject &node) { return isMenu(node, match); });
}

std::optional<Window> findContainer(const QJsonObject &tree, std::int64_t conId) {
  return search(tree, QRect(), QRect(),
                [&](const QJsonObject &node) { return conId > 0 && idOf(node.value(QLatin1String("id"))) == conId; });
}

std::optional<std::int64_t> windowInEvent(const QByteArray &eventPayload, const WindowMatch &match) {
  const QJsonObject event = QJsonDocument::fromJson(eventPayload).object();
  if (event.value(QLatin1String("change")).toString() == QLatin1String("close"))
    return std::nullopt;
  const QJsonObject con = event.value(QLatin1String("container")).toObject();
  if (!isMenu(con, match))
    return std::nullopt;
  if (const std::int64_t id = idOf(con.value(QLatin1String("id"))))
    return id;
  return std::nullopt;
}

QByteArray floatCommand(std::int64_t conId, bool toPointer) {
  if (conId <= 0)
    return {};
  // Commas keep the con_id criteria for the commands that follow; a semicolon would drop them.
  QByteArray c = "[con_id=" + QByteArray::number(conId) + "] floating enable, sticky enable, border none";
  if (toPointer)
    c += ", move position cursor";
  return c;
}

QByteArray moveCommand(std::int64_t conId, QPoint topLeft, bool focus) {
  if (conId <= 0)
    return {};
  QByteArray c = "[con_id=" + QByteArray::number(conId) + "] move absolute position " +
                 QByteArray::number(topLeft.x()) + " " + QByteArray::number(topLeft.y());
  if (focus)
    c += ", focus";
  return c;
}

bool commandSucceeded(const QByteArray &payload, QString *error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(payload, &parse);
  if (!doc.isArray() || doc.array().isEmpty()) {
    *error = QStringLiteral("not a command answer");
    return false;
  }
  for (const QJsonValue &v : doc.array()) {
    const QJsonObject r = v.toObject();
    // A result without a boolean "success" counts as a failure.
    if (!r.value(QLatin1String("success")).toBool(false)) {
      *error = r.value(QLatin1String("error")).toString(QStringLiteral("failed"));
      return false;
    }
  }
  return true;
}

QPoint pointerFromCentred(const QRect &window, const QRect &output, const QRect &usable) {
  const bool panelsKnown = !usable.isEmpty() && output.contains(usable);
  // One axis: the output from areaStart, the usable part of it from usableStart.
  const auto axis = [panelsKnown](int start, int length, int areaStart, int areaLength, int usableStart,
                                  int usableLength) {
    const int centre = start + length / 2;
    // With no known output length, or a window that fills the axis, touching an edge tells
    // nothing, so the centre is used.
    if (areaLength <= 0 || length >= areaLength)
      return centre;
    const int areaEnd = areaStart + areaLength;
    // With the output from 0 and the usable part from 30, a window at 0 gives 15; without a panel
    // it gives 0.
    if (start <= areaStart)
      return panelsKnown && usableStart > areaStart ? (areaStart + usableStart) / 2 : areaStart;
    if (start + length >= areaEnd) {
      // With the output ending at 1080 and the usable part at 1050, the result is 1065; without a
      // panel it is 1079, the last pixel inside.
      const int usableEnd = usableStart + usableLength;
      return panelsKnown && usableEnd < areaEnd ? (usableEnd + areaEnd) / 2 : areaEnd - 1;
    }
    return centre;
  };
  return {axis(window.x(), window.width(), output.x(), output.width(), usable.x(), usable.width()),
          axis(window.y(), window.height(), output.y(), output.height(), usable.y(), usable.height())};
}

QPoint keepInside(QPoint topLeft, QSize size, const QRect &area) {
  if (area.isEmpty())
    return topLeft;
  // QRect's right() is the last pixel inside, hence the + 1: in an area 1920 wide from 0, a window
  // 300 wide may start at 1620 at most. For one 2000 wide that limit would be -80; std::max raises
  // it to 0, as std::clamp needs a high bound not below the low one.
  const int x = std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1));
  const int y = std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
  return {x, y};
}

} // namespace platform::sway
