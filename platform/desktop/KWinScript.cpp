#include "platform/desktop/KWinScript.h"

#include "platform/desktop/MenuWindowTitle.h"

#include <cmath>

namespace platform::kwin {
namespace {

// Far past any screen, and small enough for every number type on the way.
constexpr int MaxCoordinate = 1 << 20;
constexpr std::int64_t MaxPid = 1 << 22;         // Linux's pid_max limit
constexpr std::uint64_t MaxX11Window = 1u << 29; // X11 ids have 29 bits
constexpr std::int64_t MaxSerial = 0x7fffffff;

// %1 pid, %2 X11 window, %3 move, %4 x, %5 y, %6 serial, %7 the app's bus name: all numbers but
// the name, which is checked to be a unique name. The title, path and interface are the app's own.
// KWin 5.27 names its windows "clients"; KWin 6 "windows": the script takes either.
constexpr char Template[] = R"JS(// Written by Lumitack Remote for one use: puts its menu window where the menu belongs.
(function () {
    var pid = %1, x11 = %2, move = %3, x = %4, y = %5, serial = %6;
    var title = "%8";
    var done = false;
    function isMenu(w) {
        if (!w || w.pid !== pid)
            return false;
        if (x11 > 0)
            return w.windowId === x11;
        var caption = String(w.caption);
        return caption === title || caption.indexOf(title + " \u2014 ") === 0;
    }
    function place(w, waited) {
        done = true;
        if (move) {
            var g = w.frameGeometry;
            w.frameGeometry = {x: x, y: y, width: g.width, height: g.height};
            // Off the panels: the app knows no panels of a Wayland screen, KWin does.
            try {
                var a = workspace.clientArea(KWin.MaximizeArea, w);
                var nx = Math.max(a.x, Math.min(x, a.x + a.width - g.width));
                var ny = Math.max(a.y, Math.min(y, a.y + a.height - g.height));
                if (nx !== x || ny !== y)
                    w.frameGeometry = {x: nx, y: ny, width: g.width, height: g.height};
            } catch (e) {
            }
        }
        w.keepAbove = true;
        w.skipTaskbar = true;
        w.skipSwitcher = true;
        w.skipPager = true;
        if (typeof workspace.activeWindow !== "undefined")
            workspace.activeWindow = w;
        else
            workspace.activeClient = w;
        var f = w.frameGeometry;
        callDBus("%7", "%9", "%10", "%11", serial, f.x, f.y, f.width, f.height, w.active === true, waited);
    }
    var all = workspace.windowList ? workspace.windowList() : workspace.clientList();
    for (var i = 0; i < all.length; ++i) {
        if (isMenu(all[i])) {
            place(all[i], false);
            return;
        }
    }
    (workspace.windowAdded || workspace.clientAdded).connect(function (w) {
        if (!done && isMenu(w))
            place(w, true);
    });
})();
)JS";

bool integral(const QVariant &v, std::int64_t *out) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || !std::isfinite(d) || std::fabs(d) > double(MaxSerial) || d != std::floor(d))
    return false;
  *out = std::int64_t(d);
  return true;
}

bool boolean(const QVariant &v, bool *out) {
  if (v.typeId() != QMetaType::Bool)
    return false;
  *out = v.toBool();
  return true;
}

// A bus's unique name as the daemon hands them out, ":<1-9 digits>.<1-9 digits>"; read by hand,
// as a regular expression would load PCRE2's compiler (0.4 MB resident) for this one pattern.
bool isUniqueBusName(QStringView name) {
  qsizetype at = 0;
  const auto digits = [&] {
    const qsizetype start = at;
    while (at < name.size() && at - start < 10 && name[at] >= QLatin1Char('0') && name[at] <= QLatin1Char('9'))
      ++at;
    return at - start >= 1 && at - start <= 9;
  };
  if (name.isEmpty() || name[at++] != QLatin1Char(':') || !digits())
    return false;
  if (at >= name.size() || name[at++] != QLatin1Char('.') || !digits())
    return false;
  return at == name.size();
}

} // namespace

std::optional<QString> placementScript(const Placement &p, const QString &answerBus) {
  if (p.pid <= 0 || p.pid > MaxPid || p.x11Window >= MaxX11Window || p.serial <= 0 || p.serial > MaxSerial ||
      std::abs(p.x) > MaxCoordinate || std::abs(p.y) > MaxCoordinate || !isUniqueBusName(answerBus))
    return std::nullopt;
  return QString::fromLatin1(Template)
      .arg(QString::number(p.pid), QString::number(p.x11Window), QLatin1String(p.move ? "true" : "false"),
           QString::number(p.x), QString::number(p.y), QString::number(p.serial), answerBus,
           QString::fromUtf8(MenuWindowTitle), QLatin1String(AnswerPath))
      .arg(QLatin1String(AnswerInterface), QLatin1String(AnswerMethod));
}

std::optional<Answer> parseAnswer(const QVariantList &a) {
  Answer r;
  std::int64_t x = 0, y = 0, w = 0, h = 0;
  if (a.size() != 7 || !integral(a[0], &r.serial) || !integral(a[1], &x) || !integral(a[2], &y) ||
      !integral(a[3], &w) || !integral(a[4], &h) || !boolean(a[5], &r.active) || !boolean(a[6], &r.waited))
    return std::nullopt;
  if (std::abs(x) > MaxCoordinate || std::abs(y) > MaxCoordinate || w < 0 || h < 0 || w > MaxCoordinate ||
      h > MaxCoordinate)
    return std::nullopt;
  r.frame = QRect(int(x), int(y), int(w), int(h));
  return r;
}

} // namespace platform::kwin
