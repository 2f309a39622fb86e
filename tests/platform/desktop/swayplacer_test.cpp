/*
 * Drives the sway window placer from start to finish against a small imitation of sway and checks
 * the commands it sends, the points it passes on and the lines it logs. The imitation must exist
 * before the placer is made, because it sets SWAYSOCK and has to answer the first probe. Each
 * placement then runs the same way: find the window in the tree or in an event, make it float,
 * work out the pointer from where it landed, ask the target function for a position and move it
 * there. The tests steer the imitation by changing its state from outside and wait on the log for
 * the result.
 */
#include "platform/desktop/MenuWindowTitle.h"
#include "platform/desktop/SwayIpc.h"
#include "platform/desktop/WindowPlacer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace {

using testing_support::LogCapture;
using testing_support::waitFor;
namespace ipc = platform::swayipc;

// A sway of our own on a real local socket, in a thread of its own (the placer's start-up probe
// waits for its answer): answers GET_VERSION, SUBSCRIBE, GET_TREE and RUN_COMMAND the way sway 1.7
// does, keeps one floating window and the pointer, and records every command it gets. Its state
// is only touched in its thread: the test reaches it through `in`.
class FakeSway {
public:
  struct State {
    QStringList commands;
    QString failWith;     // answer every command with this error
    bool garbage = false; // answer with a stream that is not i3-ipc
    bool silent = false;  // record, but answer nothing
    // Lies 17 rows above the bottom of the 800-row output, so a 200-row window centred on it does
    // not fit and is pushed up.
    QPoint pointer{640, 783};
    // 0 means there is no window, and the tree then has no floating container.
    std::int64_t windowId = 0;
    QRect rect;
  };

  FakeSway() {
    path_ = dir_.filePath(QStringLiteral("sway-ipc.sock"));
    thread_.start();
    // From here on, calls made through this object run in the other thread, so `in` can be used
    // only after this line.
    context_.moveToThread(&thread_);
    // The server is created inside the thread, so it and the sockets it makes belong there and
    // their signals are handled there.
    in([this](State &) {
      server_ = std::make_unique<QLocalServer>();
      server_->listen(path_);
      QObject::connect(server_.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket *s = server_->nextPendingConnection()) {
          auto c = std::make_shared<Conn>();
          c->socket = s;
          conns_.push_back(c);
          QObject::connect(s, &QLocalSocket::readyRead, [this, c] { read(*c); });
        }
      });
    });
    // Set after listen() has returned, so whoever reads the variable finds a socket that takes
    // connections.
    qputenv("SWAYSOCK", path_.toUtf8());
  }
  ~FakeSway() {
    // The server and its sockets have to be destroyed in their own thread, and while it still
    // runs. `in` waits for that, and only then is the thread told to quit.
    in([this](State &) {
      conns_.clear();
      server_.reset();
    });
    thread_.quit();
    thread_.wait();
    qunsetenv("SWAYSOCK");
  }

  // Runs FN on the fake's state, in its thread, and waits for it.
  template <class Fn> auto in(Fn fn) -> decltype(fn(std::declval<State &>())) {
    using R = decltype(fn(state_));
    // The call blocks until the other thread has run the function, which is why capturing by
    // reference works. Calling it from the fake's own thread would deadlock.
    if constexpr (std::is_void_v<R>) {
      QMetaObject::invokeMethod(
          &context_, [&] { fn(state_); }, Qt::BlockingQueuedConnection);
    } else {
      R r{};
      QMetaObject::invokeMethod(
          &context_, [&] { r = fn(state_); }, Qt::BlockingQueuedConnection);
      return r;
    }
  }
  QStringList commands() {
    return in([](State &s) { return s.commands; });
  }

  // The window appears in the tree (and, with EVENT, subscribers are told).
  void mapWindow(std::int64_t id, bool event) {
    // The id and rectangle are set before container() reads them for the event. (490, 300) is the
    // middle of the output: (1280 - 300) / 2 and (800 - 200) / 2.
    in([&](State &s) {
      s.windowId = id;
      s.rect = QRect(490, 300, 300, 200); // where sway puts a new floating window
      if (!event)
        return;
      const QJsonObject e{{"change", "new"}, {"container", container()}};
      for (auto &c : conns_)
        if (c->subscribed)
          c->socket->write(ipc::encode(ipc::EventBit | ipc::WindowEvent, QJsonDocument(e).toJson()));
    });
  }
  int subscribers() {
    // A subscriber whose connection has closed stays in the list, so the socket's state is checked
    // too.
    return in([this](State &) {
      int n = 0;
      for (auto &c : conns_)
        n += c->subscribed && c->socket->state() == QLocalSocket::ConnectedState;
      return n;
    });
  }
  void dropEveryConnection() {
    in([this](State &) {
      // abort() closes at once and discards unsent data, so the client sees the connection end
      // without a last answer.
      for (auto &c : conns_)
        c->socket->abort();
    });
  }

private:
  struct Conn {
    QLocalSocket *socket = nullptr;
    ipc::Decoder decoder;
    bool subscribed = false;
  };

  // Uses this process's pid and the menu title, since the placer looks for its own window by
  // these. A null X11 window marks it as a Wayland client.
  QJsonObject container() const {
    const QRect &r = state_.rect;
    return {{"id", double(state_.windowId)},
            {"type", "floating_con"},
            {"pid", double(QCoreApplication::applicationPid())},
            {"window", QJsonValue::Null},
            {"name", QString::fromUtf8(platform::MenuWindowTitle)},
            {"rect", QJsonObject{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}}}};
  }

  QJsonObject tree() const {
    QJsonArray floating;
    if (state_.windowId)
      floating.append(container());
    // The workspace has no rectangle, so the tree says nothing about a bar. That is why the tests
    // expect a pointer at the output's edge, 799, and not inside a bar.
    const QJsonObject ws{{"id", 4}, {"type", "workspace"}, {"nodes", QJsonArray()}, {"floating_nodes", floating}};
    const QJsonObject out{{"id", 3},
                          {"type", "output"},
                          {"rect", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
                          {"nodes", QJsonArray{ws}}};
    return {{"id", 1}, {"type", "root"}, {"nodes", QJsonArray{out}}};
  }

  QByteArray run(const QString &command) {
    State &s = state_;
    // Recorded before the failure check, so a refused command can still be counted; it leaves the
    // rectangle as it was.
    s.commands << command;
    if (!s.failWith.isEmpty())
      return QJsonDocument(QJsonArray{QJsonObject{{"success", false}, {"error", s.failWith}}}).toJson();
    static const QRegularExpression absolute(QStringLiteral("move absolute position (-?\\d+) (-?\\d+)"));
    if (command.contains(QLatin1String("move position cursor"))) {
      // sway 1.7 centres the window on the pointer, kept inside the output.
      QPoint tl = s.pointer - QPoint(s.rect.width() / 2, s.rect.height() / 2);
      // For the pointer (640, 783) and a 300 by 200 window the corner would be (490, 683); the
      // lower limit of 800 - 200 turns that into (490, 600). std::clamp needs limits in order, so
      // the window must not be larger than the output.
      tl.setX(std::clamp(tl.x(), 0, 1280 - s.rect.width()));
      tl.setY(std::clamp(tl.y(), 0, 800 - s.rect.height()));
      s.rect.moveTopLeft(tl);
    } else if (auto m = absolute.match(command); m.hasMatch()) {
      s.rect.moveTopLeft(QPoint(m.captured(1).toInt(), m.captured(2).toInt()));
    }
    return QJsonDocument(QJsonArray{QJsonObject{{"success", true}}}).toJson();
  }

  void read(Conn &c) {
    c.decoder.feed(c.socket->readAll());
    ipc::Message m;
    while (c.decoder.next(m) == ipc::Decoder::Status::Message) {
      // The stream is spoilt with bytes that lack the i3-ipc magic, but the requests already in
      // the buffer are still taken out.
      if (state_.garbage) {
        c.socket->write("HTTP/1.1 400 Bad Request\r\n\r\n");
        continue;
      }
      QByteArray answer;
      switch (m.type) {
      case ipc::GetVersion:
        answer = R"({"human_readable": "1.7", "major": 1, "minor": 7})";
        break;
      case ipc::Subscribe:
        // Set in the same handler that writes the answer. As `in` cannot run in the middle of it,
        // a test that sees a subscriber knows the answer has been written too.
        c.subscribed = true;
        answer = R"({"success": true})";
        break;
      case ipc::GetTree:
        answer = QJsonDocument(tree()).toJson();
        break;
      case ipc::RunCommand:
        answer = run(QString::fromUtf8(m.payload));
        break;
      default:
        answer = "{}";
      }
      // The request has been carried out by now, even when silent: a command is recorded and the
      // window moved, and only the answer is withheld.
      if (!state_.silent)
        c.socket->write(ipc::encode(m.type, answer));
    }
  }

  QTemporaryDir dir_;
  QString path_;
  QThread thread_;
  QObject context_;
  State state_;
  std::unique_ptr<QLocalServer> server_;
  std::vector<std::shared_ptr<Conn>> conns_;
};

// The menu's own rule, as far as these tests need one: above the point, 8 px off it.
struct TargetRecorder {
  std::vector<std::pair<QPoint, QSize>> calls;
  // The result is the window's top-left corner, centred across. From (640, 799) with 300 by 200 it
  // is 640 - 150 = 490 and 799 - 200 - 8 = 591.
  platform::WindowPlacer::Target target() {
    return [this](const QPoint &from, const QSize &size) {
      calls.emplace_back(from, size);
      return QPoint(from.x() - size.width() / 2, from.y() - size.height() - 8);
    };
  }
};

class SwayPlacerTest : public ::testing::Test {
protected:
  // The members are built before this runs, so the fake is already listening when makeSwayPlacer()
  // probes it. The title has to be set as well, because the window is found by it.
  void SetUp() override {
    window.setWindowTitle(QString::fromUtf8(platform::MenuWindowTitle));
    window.setFixedSize(300, 200);
    placer = platform::makeSwayPlacer();
    ASSERT_NE(placer, nullptr);
  }
  // `false` says that the point is not known, so the empty QPoint is not used and the pointer must
  // be learnt from sway.
  void show() {
    window.show();
    placer->place(&window, QPoint(), false, recorder.target(), QString());
  }
  // Counts finished placements since the test began, not since the last call, so a second
  // placement is awaited with 2.
  bool placedLogged(int n = 1) {
    return waitFor([&] {
      int c = 0;
      for (const auto &l : log.lines)
        c += l.startsWith(QLatin1String("sway: menu of "));
      return c >= n;
    });
  }

  LogCapture log;
  FakeSway sway;
  TargetRecorder recorder;
  QWidget window{nullptr, Qt::Tool | Qt::FramelessWindowHint};
  // Declared last, so the placer is destroyed before the window, the recorder and the fake it
  // works with.
  std::unique_ptr<platform::WindowPlacer> placer;
};

TEST_F(SwayPlacerTest, LearnsThePointerThenMovesAndFocusesTheWindowThatAppearsLater) {
  show();
  ASSERT_TRUE(waitFor([&] { return sway.subscribers() > 0; })) << "it listens for the window first";
  EXPECT_TRUE(sway.commands().isEmpty()) << "nothing to command before the window is there";
  sway.mapWindow(31, true);
  ASSERT_TRUE(placedLogged());
  // The pointer is on the bottom bar: the centred window touches the bottom edge, so the pointer
  // is taken at that edge; across, the centre is exact.
  ASSERT_EQ(recorder.calls.size(), 1u);
  // The real pointer is at row 783, but sway could only put the window at 600, touching the bottom
  // edge. The placer can tell no more than that and takes the last row.
  EXPECT_EQ(recorder.calls[0].first, QPoint(640, 799));
  EXPECT_EQ(recorder.calls[0].second, QSize(300, 200));
  EXPECT_EQ(sway.commands(),
            QStringList({"[con_id=31] floating enable, sticky enable, border none, move position cursor",
                         "[con_id=31] move absolute position 490 591, focus"}));
  EXPECT_EQ(sway.in([](FakeSway::State &s) { return s.rect.topLeft(); }), QPoint(490, 591));
}

TEST_F(SwayPlacerTest, FindsAWindowAlreadyInTheTree) {
  sway.mapWindow(44, false);
  // Centring on 1240 would need x = 1090, but 980 is the limit, so the window touches the right
  // edge and x is read as 1279. The target is then 1279 - 150 = 1129, which is brought back to
  // 980; down, 400 - 200 - 8 = 192 fits.
  sway.in([](FakeSway::State &s) { s.pointer = QPoint(1240, 400); });
  show();
  ASSERT_TRUE(placedLogged());
  EXPECT_EQ(recorder.calls.at(0).first, QPoint(1279, 400)) << "kept off the right edge";
  EXPECT_EQ(sway.commands().value(1), "[con_id=44] move absolute position 980 192, focus")
      << "the target is kept inside the output";
}

TEST_F(SwayPlacerTest, AGrownWindowMovesAgainForThePointerItLearntAtFirst) {
  sway.mapWindow(31, false);
  show();
  ASSERT_TRUE(placedLogged());
  sway.in([](FakeSway::State &s) { s.pointer = QPoint(10, 10); }); // the pointer has moved into the menu since
  window.setFixedSize(300, 400);
  placer->place(&window, QPoint(), false, recorder.target(), QString());
  ASSERT_TRUE(placedLogged(2));
  ASSERT_EQ(recorder.calls.size(), 2u);
  // The first pointer is kept, because asking sway again would give the place inside the menu. The
  // new height gives 799 - 400 - 8 = 391, so the menu grows upwards.
  EXPECT_EQ(recorder.calls[1], std::make_pair(QPoint(640, 799), QSize(300, 400)));
  EXPECT_EQ(sway.commands().size(), 3);
  EXPECT_EQ(sway.commands().value(2), "[con_id=31] move absolute position 490 391") << "moved, not focused again";
}

TEST_F(SwayPlacerTest, RequestsThatComeWhileOneRunsAreFoldedIntoOneMoveWithTheLatestSize) {
  show();
  ASSERT_TRUE(waitFor([&] { return sway.subscribers() > 0; }));
  window.setFixedSize(300, 300);
  placer->place(&window, QPoint(), false, recorder.target(), QString());
  window.setFixedSize(300, 400);
  placer->place(&window, QPoint(), false, recorder.target(), QString());
  sway.mapWindow(31, true);
  ASSERT_TRUE(placedLogged(2));
  // Three calls to place() end in one float command and two moves; the size of 300 by 300 gets no
  // move of its own.
  EXPECT_EQ(sway.commands().size(), 3);
  EXPECT_EQ(sway.commands().value(2), "[con_id=31] move absolute position 490 391");
}

TEST_F(SwayPlacerTest, AWindowShownAgainIsANewContainerAndThePointerIsLearntAgain) {
  sway.mapWindow(31, false);
  show();
  ASSERT_TRUE(placedLogged());
  window.hide();
  // Takes the old container out of the tree before a new id appears, as sway does when a window is
  // hidden. The pointer at row 20 would put the window at -80, so it is held at 0 and the pointer
  // is read as (300, 0).
  sway.in([](FakeSway::State &s) {
    s.windowId = 0;
    s.pointer = QPoint(300, 20);
  });
  sway.mapWindow(57, false);
  show();
  ASSERT_TRUE(placedLogged(2));
  EXPECT_EQ(sway.commands().value(2), "[con_id=57] floating enable, sticky enable, border none, move position cursor");
  EXPECT_EQ(recorder.calls.back().first, QPoint(300, 0));
  // The target row is 0 - 200 - 8 = -208, which is kept at 0.
  EXPECT_EQ(sway.commands().value(3), "[con_id=57] move absolute position 150 0, focus");
}

TEST_F(SwayPlacerTest, AKnownClickPositionIsUsedAsItIs) {
  sway.mapWindow(31, false);
  window.show();
  placer->place(&window, QPoint(700, 790), true, recorder.target(), QString());
  ASSERT_TRUE(placedLogged());
  EXPECT_EQ(recorder.calls.at(0).first, QPoint(700, 790));
  // With `true` the point is given, so the command leaves out the move to the cursor and the
  // target function gets exactly (700, 790).
  EXPECT_EQ(sway.commands().value(0), "[con_id=31] floating enable, sticky enable, border none");
}

TEST_F(SwayPlacerTest, AFailedCommandIsLoggedAndNothingMoves) {
  sway.mapWindow(31, false);
  sway.in([](FakeSway::State &s) { s.failWith = QStringLiteral("No matching node."); });
  show();
  ASSERT_TRUE(waitFor([&] { return log.contains("sway: a command on the menu window failed: No matching node."); }));
  // The placement stops at the first refused command: no target is asked for and no move is sent.
  EXPECT_EQ(sway.commands().size(), 1);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(SwayPlacerTest, ALostConnectionIsLoggedAndTheNextPlacementConnectsAgain) {
  show();
  ASSERT_TRUE(waitFor([&] { return sway.subscribers() > 0; }));
  // Switched on only after the subscription has been answered, so it is the first command that
  // stays without a reply. The window event is still sent, because silence affects answers alone.
  sway.in([](FakeSway::State &s) { s.silent = true; });
  sway.mapWindow(31, true);
  ASSERT_TRUE(waitFor([&] { return !sway.commands().isEmpty(); })) << "the placer is waiting for an answer";
  sway.dropEveryConnection();
  ASSERT_TRUE(waitFor([&] { return log.contains("sway: no answer from sway; the menu stays where sway put it"); }));
  sway.in([](FakeSway::State &s) { s.silent = false; });
  window.hide();
  show();
  // The interrupted placement wrote no success line, so a single one proves that the second
  // placement went through on a new connection.
  ASSERT_TRUE(placedLogged());
}

TEST_F(SwayPlacerTest, AStreamThatIsNotSwaysBreaksTheConnectionWithALogLine) {
  sway.mapWindow(31, false);
  // Switched on only now, because making the placer in SetUp needed a proper answer to its probe.
  sway.in([](FakeSway::State &s) { s.garbage = true; });
  show();
  ASSERT_TRUE(waitFor([&] { return log.contains("sway: the IPC connection broke: not an i3-ipc message"); }));
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(SwayPlacerMaking, NeedsASwayThatAnswers) {
  LogCapture log;
  qunsetenv("SWAYSOCK");
  EXPECT_EQ(platform::makeSwayPlacer(), nullptr) << "not in sway";
  QTemporaryDir dir;
  qputenv("SWAYSOCK", dir.filePath("none").toUtf8());
  EXPECT_EQ(platform::makeSwayPlacer(), nullptr);
  // One line for two attempts: a missing SWAYSOCK is an ordinary case and passes silently, while a
  // variable that leads to no answer is logged.
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].startsWith("sway: no answer on SWAYSOCK (")) << log.lines[0].toStdString();
  qunsetenv("SWAYSOCK");
}

} // namespace
