#include "platform/desktop/MenuWindowTitle.h"
#include "platform/desktop/SwayIpc.h"
#include "platform/desktop/SwayTree.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::swayipc::Decoder;
using Status = Decoder::Status;

QByteArray header(const char *magic, std::uint32_t length, std::uint32_t type) {
  QByteArray h(magic, 6);
  h.append(reinterpret_cast<const char *>(&length), 4);
  h.append(reinterpret_cast<const char *>(&type), 4);
  return h;
}

TEST(SwayIpc, EncodesMagicLengthAndTypeInTheMachinesByteOrder) {
  const QByteArray m = platform::swayipc::encode(platform::swayipc::GetTree, "{}");
  EXPECT_EQ(m, header("i3-ipc", 2, 4) + "{}");
  EXPECT_EQ(platform::swayipc::encode(platform::swayipc::RunCommand, {}), header("i3-ipc", 0, 0));
}

struct DecodeCase {
  const char *name;
  std::vector<QByteArray> pieces; // fed one after another
  std::vector<Status> after;      // what next() answers after each piece
  std::vector<QByteArray> payloads;
};

TEST(SwayIpc, DecodesAStreamInAnyPieces) {
  const QByteArray a = platform::swayipc::encode(0, "[{\"success\":true}]");
  const QByteArray b = platform::swayipc::encode(0x80000003u, "{\"change\":\"new\"}");
  const QByteArray both = a + b;
  const std::vector<DecodeCase> cases = {
      {"one whole message", {a}, {Status::Message}, {"[{\"success\":true}]"}},
      {"empty payload", {header("i3-ipc", 0, 7)}, {Status::Message}, {""}},
      {"header cut in the magic", {a.left(3), a.mid(3)}, {Status::NeedMore, Status::Message}, {"[{\"success\":true}]"}},
      {"header cut in the length",
       {a.left(8), a.mid(8)},
       {Status::NeedMore, Status::Message},
       {"[{\"success\":true}]"}},
      {"payload cut", {a.left(20), a.mid(20)}, {Status::NeedMore, Status::Message}, {"[{\"success\":true}]"}},
      {"two messages in one read", {both}, {Status::Message}, {"[{\"success\":true}]", "{\"change\":\"new\"}"}},
      {"the second message cut",
       {both.left(a.size() + 5), both.mid(a.size() + 5)},
       {Status::Message, Status::Message},
       {"[{\"success\":true}]", "{\"change\":\"new\"}"}},
      {"bad magic", {header("i3-IPC", 2, 0) + "{}"}, {Status::BadMagic}, {}},
      {"bad magic seen in its first bytes", {QByteArray("x3")}, {Status::BadMagic}, {}},
      {"oversized length", {header("i3-ipc", 16u * 1024u * 1024u + 1u, 4)}, {Status::TooLong}, {}},
      {"largest length waits for its payload", {header("i3-ipc", 16u * 1024u * 1024u, 4)}, {Status::NeedMore}, {}},
      {"broken stays broken", {QByteArray("xx"), a}, {Status::BadMagic, Status::BadMagic}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    std::vector<QByteArray> got;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      d.feed(c.pieces[i]);
      platform::swayipc::Message m;
      Status s;
      // Every complete message in the buffer, then what stops the loop.
      bool first = true;
      while ((s = d.next(m)) == Status::Message) {
        if (first)
          EXPECT_EQ(s, c.after[i]);
        first = false;
        got.push_back(m.payload);
      }
      if (first)
        EXPECT_EQ(s, c.after[i]);
    }
    EXPECT_EQ(got, c.payloads);
  }
}

TEST(SwayIpc, KeepsTheTypeOfEventsAndReplies) {
  Decoder d;
  d.feed(platform::swayipc::encode(0x80000003u, "{}") + platform::swayipc::encode(4, "{}"));
  platform::swayipc::Message m;
  ASSERT_EQ(d.next(m), Status::Message);
  EXPECT_EQ(m.type, 0x80000003u);
  ASSERT_EQ(d.next(m), Status::Message);
  EXPECT_EQ(m.type, 4u);
  EXPECT_EQ(d.next(m), Status::NeedMore);
  EXPECT_EQ(d.buffered(), 0);
}

// A tree like sway's: root, an output, a workspace, a tiled terminal and floating windows.
QJsonObject tree(const QString &menuName, qint64 pid, bool x11) {
  const QByteArray menu =
      x11 ? QByteArray(R"({"id": 31, "type": "floating_con", "pid": PID, "window": 4194307,
                                   "name": "NAME", "rect": {"x": 980, "y": 600, "width": 300, "height": 200}})")
          : QByteArray(R"({"id": 31, "type": "floating_con", "pid": PID, "app_id": "lumitack-remote",
                                   "window": null, "name": "NAME",
                                   "rect": {"x": 980, "y": 600, "width": 300, "height": 200}})");
  QByteArray json = R"({"id": 1, "type": "root", "rect": {"x": 0, "y": 0, "width": 2560, "height": 800}, "nodes": [
      {"id": 2, "type": "output", "name": "__i3", "rect": {"x": 0, "y": 0, "width": 0, "height": 0}, "nodes": []},
      {"id": 3, "type": "output", "name": "HEADLESS-1", "rect": {"x": 1280, "y": 0, "width": 1280, "height": 800},
       "nodes": [{"id": 4, "type": "workspace", "rect": {"x": 1280, "y": 0, "width": 1280, "height": 766},
         "nodes": [{"id": 20, "type": "con", "pid": 77, "app_id": "foot", "name": "NAME",
                    "rect": {"x": 1280, "y": 0, "width": 1280, "height": 766}}],
         "floating_nodes": [
           {"id": 30, "type": "floating_con", "pid": PID, "app_id": "lumitack-remote", "window": null,
            "name": "Lumitack Remote Options", "rect": {"x": 100, "y": 100, "width": 400, "height": 300}},
           MENU]}]}]})";
  json.replace("MENU", menu);
  json.replace("NAME", menuName.toUtf8());
  json.replace("PID", QByteArray::number(pid));
  return QJsonDocument::fromJson(json).object();
}

TEST(SwayTree, FindsTheMenuWindowByPidAndX11WindowOrTitle) {
  const QString title = QString::fromUtf8(platform::MenuWindowTitle);
  struct Case {
    const char *name;
    QString menuName;
    bool x11;
    platform::sway::WindowMatch match;
    std::int64_t found; // 0: none
  };
  const std::vector<Case> cases = {
      {"Wayland client by title", title, false, {500, 0}, 31},
      {"title with the display name Qt adds", title + QStringLiteral(" \u2014 Lumitack Remote"), false, {500, 0}, 31},
      {"another title", QStringLiteral("lumitack-remote"), false, {500, 0}, 0},
      {"a title that only begins the same", title + QStringLiteral("s"), false, {500, 0}, 0},
      {"another pid", title, false, {501, 0}, 0},
      {"X11 window by its id, whatever the title", QStringLiteral("x"), true, {500, 4194307}, 31},
      {"another X11 window", title, true, {500, 4194308}, 0},
      {"an X11 window is not taken for a Wayland client", title, true, {500, 0}, 0},
      {"no pid", title, false, {0, 0}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = platform::sway::findWindow(tree(c.menuName, 500, c.x11), c.match);
    EXPECT_EQ(w ? w->conId : 0, c.found);
    if (w) {
      EXPECT_EQ(w->rect, QRect(980, 600, 300, 200));
      EXPECT_EQ(w->output, QRect(1280, 0, 1280, 800)) << "the output the window is on";
      EXPECT_EQ(w->usable, QRect(1280, 0, 1280, 766)) << "its workspace, less the bar";
    }
  }
  const auto byId = platform::sway::findContainer(tree(title, 500, false), 30);
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->rect, QRect(100, 100, 400, 300));
  EXPECT_FALSE(platform::sway::findContainer(tree(title, 500, false), 99));
}

TEST(SwayTree, TakesTheMenuFromAnyWindowEventButClose) {
  const QString title = QString::fromUtf8(platform::MenuWindowTitle);
  struct Case {
    QByteArray event;
    std::int64_t found;
  };
  const std::vector<Case> cases = {
      {R"({"change": "new", "container": {"id": 42, "pid": 500, "name": "TITLE"}})", 42},
      {R"({"change": "title", "container": {"id": 42, "pid": 500, "name": "TITLE"}})", 42},
      {R"({"change": "new", "container": {"id": 42, "pid": 500, "name": null}})", 0},
      {R"({"change": "close", "container": {"id": 42, "pid": 500, "name": "TITLE"}})", 0},
      {R"({"change": "new", "container": {"id": 42, "pid": 600, "name": "TITLE"}})", 0},
      {R"({"change": "new", "container": {"id": -3, "pid": 500, "name": "TITLE"}})", 0},
      {R"({"change": "new", "container": {"id": 4.5, "pid": 500, "name": "TITLE"}})", 0},
      {R"({"change": "new", "container": {"id": "42; kill", "pid": 500, "name": "TITLE"}})", 0},
      {"not json", 0},
  };
  for (const auto &c : cases) {
    QByteArray e = c.event;
    e.replace("TITLE", title.toUtf8());
    SCOPED_TRACE(e.constData());
    const auto id = platform::sway::windowInEvent(e, {500, 0});
    EXPECT_EQ(id.value_or(0), c.found);
  }
}

TEST(SwayTree, CommandsAreBuiltFromNumbersOnly) {
  using platform::sway::floatCommand;
  using platform::sway::moveCommand;
  EXPECT_EQ(floatCommand(31, true), "[con_id=31] floating enable, sticky enable, border none, move position cursor");
  EXPECT_EQ(floatCommand(31, false), "[con_id=31] floating enable, sticky enable, border none");
  EXPECT_EQ(moveCommand(31, {980, 591}, true), "[con_id=31] move absolute position 980 591, focus");
  EXPECT_EQ(moveCommand(31, {-20, 5}, false), "[con_id=31] move absolute position -20 5");
  EXPECT_EQ(floatCommand(0, true), "") << "no container, no command";
  EXPECT_EQ(moveCommand(-1, {0, 0}, true), "");
}

TEST(SwayTree, ReadsCommandAnswers) {
  struct Case {
    QByteArray answer;
    bool ok;
    QString error;
  };
  const std::vector<Case> cases = {
      {R"([{"success": true}])", true, {}},
      {R"([{"success": true}, {"success": true}])", true, {}},
      {R"([{"success": true}, {"success": false, "error": "No matching node."}])", false, "No matching node."},
      {R"([{"success": false}])", false, "failed"},
      {R"([])", false, "not a command answer"},
      {R"({"success": true})", false, "not a command answer"},
      {"", false, "not a command answer"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer.constData());
    QString error;
    EXPECT_EQ(platform::sway::commandSucceeded(c.answer, &error), c.ok);
    EXPECT_EQ(error, c.error);
  }
}

TEST(SwayTree, PointerFromTheWindowSwayCentredOnIt) {
  const QRect output(0, 0, 1280, 800);
  struct Case {
    const char *name;
    QRect window;
    QPoint pointer;
  };
  const std::vector<Case> cases = {
      {"free on both axes: the centre", {490, 300, 300, 200}, {640, 400}},
      {"kept off the bottom edge: at the edge", {490, 600, 300, 200}, {640, 799}},
      {"kept off the right and bottom edges", {980, 600, 300, 200}, {1279, 799}},
      {"kept off the top-left corner", {0, 0, 300, 200}, {0, 0}},
      {"as wide as the output: the centre", {0, 300, 1280, 200}, {640, 400}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::sway::pointerFromCentred(c.window, output), c.pointer);
  }
  EXPECT_EQ(platform::sway::pointerFromCentred({1770, 300, 300, 200}, {1280, 0, 1280, 800}), QPoint(1920, 400))
      << "a second output";
  // With a 34 px bar at the bottom, a window kept off the bottom edge came from a click on the bar.
  const QRect usable(0, 0, 1280, 766);
  EXPECT_EQ(platform::sway::pointerFromCentred({980, 600, 300, 200}, output, usable), QPoint(1279, 783));
  EXPECT_EQ(platform::sway::pointerFromCentred({490, 0, 300, 200}, output, usable), QPoint(640, 0))
      << "no panel at the top edge";
  EXPECT_EQ(platform::sway::pointerFromCentred({490, 300, 300, 200}, output, usable), QPoint(640, 400));
  EXPECT_EQ(platform::sway::pointerFromCentred({0, 0, 300, 200}, output, {0, 32, 1280, 768}), QPoint(0, 16))
      << "a top bar";
}

TEST(SwayTree, KeepsTheWindowInsideTheOutput) {
  const QRect output(1280, 0, 1280, 800);
  struct Case {
    QPoint asked;
    QSize size;
    QPoint kept;
  };
  const std::vector<Case> cases = {
      {{1500, 300}, {300, 200}, {1500, 300}}, {{2400, 700}, {300, 200}, {2260, 600}},
      {{1000, -50}, {300, 200}, {1280, 0}},   {{1300, 10}, {2000, 900}, {1280, 0}},
      {{2260, 600}, {300, 200}, {2260, 600}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(platform::sway::keepInside(c.asked, c.size, output), c.kept);
  EXPECT_EQ(platform::sway::keepInside({5000, 5000}, {300, 200}, QRect()), QPoint(5000, 5000))
      << "an unknown output keeps the point";
}

} // namespace
