/*
 * Checks the i3-ipc wire format, the client that speaks it and the helpers that read sway's JSON,
 * from single bytes up to whole connections. The codec tests feed hand-cut byte strings to a
 * decoder. The client tests run against real local sockets served from the test's own thread, so
 * both ends advance only while waitFor turns the event loop, and what a client reports is gathered
 * in one recorder. The tree tests need no socket: they pass JSON text or rectangles to plain
 * functions and compare the results. Most tests walk a table of cases, with SCOPED_TRACE naming
 * the case that failed.
 */
#include "platform/desktop/MenuWindowTitle.h"
#include "platform/desktop/SwayIpc.h"
#include "platform/desktop/SwayTree.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::SwayIpcClient;
using platform::swayipc::Decoder;
using testing_support::waitFor;
using Status = Decoder::Status;
namespace ipc = platform::swayipc;

// Lays out the 14 bytes that come before a payload: 6 of magic, 4 of length, 4 of type. The
// integers are copied as they lie in memory, which is what gives the machine's byte order. The
// length is whatever the caller says and need not match any payload, so a test can announce 16 MiB
// and send nothing.
QByteArray header(const char *magic, std::uint32_t length, std::uint32_t type) {
  QByteArray h(magic, 6);
  h.append(reinterpret_cast<const char *>(&length), 4);
  h.append(reinterpret_cast<const char *>(&type), 4);
  return h;
}

// The expected bytes are built by hand rather than with encode(), so an error in encode() cannot
// cancel itself out. An empty payload still gives a full 14-byte header with length 0.
TEST(SwayIpc, EncodesMagicLengthAndTypeInTheMachinesByteOrder) {
  const QByteArray m = platform::swayipc::encode(platform::swayipc::GetTree, "{}");
  EXPECT_EQ(m, header("i3-ipc", 2, 4) + "{}");
  EXPECT_EQ(platform::swayipc::encode(platform::swayipc::RunCommand, {}), header("i3-ipc", 0, 0));
}

// One stream and what must come out of it. `after` is read with the same index as `pieces`, so
// both need the same number of entries; `payloads` lists the messages of the whole stream and may
// be longer or shorter.
struct DecodeCase {
  const char *name;
  std::vector<QByteArray> pieces; // fed one after another
  std::vector<Status> after;      // what next() answers after each piece
  std::vector<QByteArray> payloads;
};

TEST(SwayIpc, DecodesAStreamInAnyPieces) {
  // The payload has 18 bytes, so the message has 32. The cuts below follow from that: 3 bytes end
  // inside the magic, 8 end two bytes into the length, and 20 end six bytes into the payload.
  const QByteArray a = platform::swayipc::encode(0, "[{\"success\":true}]");
  // The type has its top bit set, as events do, so it must be handled as an unsigned 32-bit value.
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
  // Each case gets a new decoder, because a decoder that has met a bad header stays broken and
  // would spoil the cases after it.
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
      // One feed can complete several messages, so next() is called until it answers something
      // else. For the cut second message, the first piece is 32 + 5 bytes: one message comes out,
      // then the loop stops and the 5 bytes wait for the next feed.
      while ((s = d.next(m)) == Status::Message) {
        // Only the first answer after a piece is compared with the table. Further messages from
        // the same piece are checked through their payloads.
        if (first)
          EXPECT_EQ(s, c.after[i]);
        first = false;
        got.push_back(m.payload);
      }
      // No message came out of this piece, so `s` still holds the answer that ended the loop at
      // once: NeedMore, BadMagic or TooLong.
      if (first)
        EXPECT_EQ(s, c.after[i]);
    }
    EXPECT_EQ(got, c.payloads);
  }
}

// Feeds an event and a reply back to back, since both kinds share one connection and the type is
// what tells them apart.
TEST(SwayIpc, KeepsTheTypeOfEventsAndReplies) {
  Decoder d;
  d.feed(platform::swayipc::encode(0x80000003u, "{}") + platform::swayipc::encode(4, "{}"));
  platform::swayipc::Message m;
  ASSERT_EQ(d.next(m), Status::Message);
  EXPECT_EQ(m.type, 0x80000003u);
  ASSERT_EQ(d.next(m), Status::Message);
  EXPECT_EQ(m.type, 4u);
  EXPECT_EQ(d.next(m), Status::NeedMore);
  // Both messages have been taken out, so no byte of either may be left in the buffer.
  EXPECT_EQ(d.buffered(), 0);
}

// Builds an address for the raw socket calls. The structure starts zeroed, so a path of 107 bytes
// still ends in a NUL within the 108 bytes Linux gives sun_path. A longer path would be cut
// without notice, so callers must pass one that fits.
sockaddr_un socketAddress(const QByteArray &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof address.sun_path));
  return address;
}

// A sway in this thread, on a real local socket: hands every request it reads to `answer`.
class LocalSway {
public:
  // Listens at once, but takes connections and reads requests only when the test's event loop
  // runs. `answer` is looked up for each message, so a test can replace it after construction as
  // long as no request has been read yet.
  explicit LocalSway(int backlog = 50) {
    path = dir.filePath(QStringLiteral("sway-ipc.sock"));
    // Qt hands the backlog to the kernel inside listen(), so it has to be set before that call.
    server_.setListenBacklogSize(backlog);
    EXPECT_TRUE(server_.listen(path));
    QObject::connect(&server_, &QLocalServer::newConnection, [this] {
      // One signal can stand for several connections, so the queue is emptied each time.
      while (QLocalSocket *s = server_.nextPendingConnection()) {
        // Each connection has its own decoder, kept alive by the handler that captures it. A
        // request split over several reads is thus put together without mixing in bytes from
        // another client.
        auto decoder = std::make_shared<Decoder>();
        QObject::connect(s, &QLocalSocket::readyRead, [this, s, decoder] {
          decoder->feed(s->readAll());
          ipc::Message m;
          while (decoder->next(m) == Status::Message) {
            // Recorded before it is answered, so a request counts as received even when the answer
            // closes the connection.
            received.push_back(m);
            answer(*s, m);
          }
        });
      }
    });
  }

  // Declared before the server, so it is destroyed after it: the socket is closed before its
  // directory is removed.
  QTemporaryDir dir;
  QString path;
  std::vector<ipc::Message> received;
  std::function<void(QLocalSocket &, const ipc::Message &)> answer = [](QLocalSocket &s, const ipc::Message &m) {
    s.write(ipc::encode(m.type, "{}"));
  };

private:
  // Declared last and so destroyed first. Its sockets are its children and go with it, while the
  // members their handlers use still exist.
  QLocalServer server_;
};

// Everything a client told.
struct Seen {
  // One entry for each request that ended, in the order they ended. `payloads` grows in step with
  // it, so the same index in both belongs to the same request.
  std::vector<bool> replies;
  std::vector<QByteArray> payloads;
  int events = 0;
  QStringList broken;

  // The handlers write into this very object, so a copy made afterwards would record nothing.
  void watch(SwayIpcClient &client) {
    client.setEventHandler([this](std::uint32_t, const QByteArray &) { ++events; });
    client.setBrokenHandler([this](const QString &why) { broken << why; });
  }
  // Makes a callback for one request. It does not say which request it belongs to, so tests tell
  // requests apart by their position in `replies`.
  SwayIpcClient::Reply reply() {
    return [this](bool ok, const QByteArray &payload) {
      replies.push_back(ok);
      payloads.push_back(payload);
    };
  }
};

// Two requests are waiting when sway goes away at different points of its answer. Each must be
// called back exactly once: with true if its whole answer arrived, otherwise with false.
TEST(SwayIpcClient, EveryWaitingRequestEndsOnceWhenSwayCloses) {
  const QByteArray answer = ipc::encode(ipc::GetVersion, R"({"human_readable": "1.7"})");
  const QByteArray event = ipc::encode(ipc::EventBit | ipc::WindowEvent, "{}");
  struct Case {
    const char *name;
    QByteArray written; // before sway closes, when the first request is in
    std::vector<bool> replies;
    int events;
  };
  // The complete answer is 14 + 25 = 39 bytes. Its first 9 bytes stop inside the length field, and
  // leaving off the last 3 stops inside the payload. In the last case the event is whole and must
  // be delivered, although the answer after it is cut.
  const std::vector<Case> cases = {
      {"closes before answering", {}, {false, false}, 0},
      {"closes in an answer's header", answer.left(9), {false, false}, 0},
      {"closes in an answer's payload", answer.left(answer.size() - 3), {false, false}, 0},
      {"answers the first, then closes", answer, {true, false}, 0},
      {"an event, then closes in the answer", event + answer.left(20), {false, false}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LocalSway sway;
    sway.answer = [&](QLocalSocket &s, const ipc::Message &) {
      // The second request may be read after the first has already started the close. Without this
      // check the bytes would be written a second time.
      if (s.state() != QLocalSocket::ConnectedState)
        return;
      s.write(c.written);
      s.disconnectFromServer(); // once what was written is out
    };
    SwayIpcClient client;
    Seen seen;
    seen.watch(client);
    // Both requests are sent before there is a connection, so the client has to hold them until it
    // is connected.
    client.send(ipc::GetVersion, {}, seen.reply());
    client.send(ipc::GetVersion, {}, seen.reply());
    client.connectToServer(sway.path);
    ASSERT_TRUE(waitFor([&] { return !seen.broken.isEmpty(); }));
    EXPECT_EQ(seen.replies, c.replies);
    EXPECT_EQ(seen.events, c.events);
    EXPECT_EQ(seen.broken, QStringList{"sway closed the connection"});
    EXPECT_TRUE(client.isBroken());
  }
}

// Sends 8 MiB, which is below the 16 MiB limit the decoder accepts, so the message is valid but
// cannot go out in one write. The small request behind it must not slip in between its parts.
TEST(SwayIpcClient, ALargeRequestGoesOutWholeAndInOrderOverManyWrites) {
  LocalSway sway;
  // Answers with the size of the payload received, which shows in the reply whether the request
  // arrived at full length.
  sway.answer = [](QLocalSocket &s, const ipc::Message &m) {
    s.write(ipc::encode(m.type, QByteArray::number(m.payload.size())));
  };
  // Far more than a socket's buffer, and no two pieces alike: a piece lost, sent twice or out of
  // order shows.
  QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
  // The letters run through the alphabet but skip one at each 4093 bytes: index 4092 gives 'k' and
  // index 4093 gives 'm'. A plain 26-byte pattern would look the same after a shift by a multiple
  // of 26.
  for (qsizetype i = 0; i < big.size(); ++i)
    big[i] = char('a' + (i / 4093 + i) % 26);
  SwayIpcClient client;
  Seen seen;
  seen.watch(client);
  // Here the connection is asked for first and the requests follow, the reverse of the closing
  // test; both orders must work.
  client.connectToServer(sway.path);
  client.send(ipc::RunCommand, big, seen.reply());
  client.send(ipc::GetVersion, {}, seen.reply());
  ASSERT_TRUE(waitFor([&] { return seen.replies.size() == 2; }, 20000));
  EXPECT_EQ(seen.replies, (std::vector<bool>{true, true}));
  EXPECT_EQ(seen.payloads, (std::vector<QByteArray>{"8388608", "0"}));
  ASSERT_EQ(sway.received.size(), 2u);
  EXPECT_EQ(sway.received[0].type, ipc::RunCommand);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 8 MiB values on a failure.
  EXPECT_TRUE(sway.received[0].payload == big) << "the large payload arrived changed";
  EXPECT_EQ(sway.received[1].type, ipc::GetVersion);
  EXPECT_TRUE(seen.broken.isEmpty());
}

// Runs each unusable path through both ways of connecting, the blocking probe and the client, and
// expects the same reason from both.
TEST(SwayIpc, APathThatNamesNoListeningSocketFailsWithAReason) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("not-a-socket"));
  // Opening for writing creates the file, and the temporary QFile closes it at the end of the
  // statement. An empty ordinary file is left behind.
  QFile(file).open(QIODevice::WriteOnly);
  // Pads the name so that the whole path has 107 bytes. With a directory path of 20 bytes, the
  // slash takes one and 86 letters fill the rest.
  const QString longest = dir.filePath(QString(107 - dir.path().size() - 1, QLatin1Char('s')));
  struct Case {
    const char *name;
    QString path;
    QString why;
  };
  // The length 10 given for the last path keeps the NUL and what follows it. Without it the string
  // would end at "sway" and the case would test an ordinary missing file.
  const std::vector<Case> cases = {
      {"no such file", dir.filePath(QStringLiteral("none")), "cannot connect: No such file or directory"},
      {"a file that is not a socket", file, "cannot connect: Connection refused"},
      {"one byte too long for a socket address", longest + QLatin1Char('s'),
       "a socket path of 108 bytes, longer than the 107 a local socket can have"},
      {"empty, which would be the abstract namespace", QString(), "no socket path"},
      {"cut short by a NUL byte", dir.filePath(QString::fromLatin1("sway\0.sock", 10)),
       "a socket path with a NUL byte in it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QString version, why;
    EXPECT_FALSE(ipc::probe(c.path, 300, &version, &why));
    EXPECT_EQ(why, c.why);
    SwayIpcClient client;
    Seen seen;
    seen.watch(client);
    client.send(ipc::GetVersion, {}, seen.reply());
    client.connectToServer(c.path);
    // No event loop has run since connectToServer(), so the failed reply and the reason must both
    // have been delivered before that call returned.
    EXPECT_EQ(seen.replies, std::vector<bool>{false});
    EXPECT_EQ(seen.broken, QStringList{c.why});
  }
  // The longest path that fits is used as it is (QLocalServer takes one byte less).
  const QByteArray name = QFile::encodeName(longest);
  // The limit counts bytes of the encoded name, not characters, so the length is checked after
  // encoding.
  ASSERT_EQ(name.size(), 107);
  // Non-blocking, so that accept() in the wait below returns -1 while nobody has connected,
  // instead of stopping the event loop the client needs.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socketAddress(name);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  SwayIpcClient client;
  Seen seen;
  seen.watch(client);
  client.connectToServer(longest);
  int accepted = -1;
  EXPECT_TRUE(waitFor([&] { return (accepted = ::accept(listener, nullptr, nullptr)) >= 0; }));
  EXPECT_TRUE(seen.broken.isEmpty());
  ::close(accepted);
  ::close(listener);
}

// A full queue of waiting connections is a passing state, not an error: the probe gives up only
// after its time limit, and the client keeps trying until there is room.
TEST(SwayIpc, AFullBacklogIsWaitedOut) {
  LocalSway sway(0);
  // Connections the server has not taken yet, until the kernel takes no more (no event loop runs).
  std::vector<int> waiting;
  const sockaddr_un address = socketAddress(QFile::encodeName(sway.path));
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Stored before connecting, so the descriptor the kernel turns away is closed at the end as
    // well.
    waiting.push_back(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
      // EAGAIN is how Linux tells a non-blocking local socket that the backlog is full. Any other
      // error would mean the queue was not what stopped the connection.
      ASSERT_EQ(errno, EAGAIN);
      break;
    }
  }
  QString version, why;
  // The probe blocks this thread, which is also the server's, so nothing can be accepted meanwhile
  // and the 50 ms must run out.
  EXPECT_FALSE(ipc::probe(sway.path, 50, &version, &why));
  EXPECT_EQ(why, "sway accepted no connection in 50 ms");

  SwayIpcClient client;
  Seen seen;
  seen.watch(client);
  client.send(ipc::GetVersion, {}, seen.reply());
  client.connectToServer(sway.path);
  EXPECT_FALSE(client.isBroken());
  // The server takes the waiting connections once the event loop runs; the request then goes.
  ASSERT_TRUE(waitFor([&] { return !seen.replies.empty(); }));
  EXPECT_EQ(seen.replies, std::vector<bool>{true});
  EXPECT_TRUE(seen.broken.isEmpty());
  for (int fd : waiting)
    ::close(fd);
}

// Deletes the client from inside its own callbacks. After calling a handler the client may no
// longer touch its members or call the handlers that remain.
TEST(SwayIpcClient, AHandlerMayDeleteTheClient) {
  enum class DeleteIn { FirstReply, Broken };
  struct Case {
    const char *name;
    bool swayCloses; // else it answers
    DeleteIn where;
    std::vector<bool> replies;
    int broken;
  };
  // Deleting in the first reply leaves one entry in `replies` and none for the broken handler. The
  // third case shows the full order: both requests fail first, then the broken handler is called.
  const std::vector<Case> cases = {
      {"the first reply, the second answer on its way", false, DeleteIn::FirstReply, {true}, 0},
      {"the first of two failed replies", true, DeleteIn::FirstReply, {false}, 0},
      {"the broken handler", true, DeleteIn::Broken, {false, false}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LocalSway sway;
    if (c.swayCloses)
      sway.answer = [](QLocalSocket &s, const ipc::Message &) { s.disconnectFromServer(); };
    // QPointer turns null when the object is destroyed, which is what the wait below looks for.
    QPointer<SwayIpcClient> client = new SwayIpcClient;
    std::vector<bool> replies;
    int broken = 0;
    client->setBrokenHandler([&](const QString &) {
      ++broken;
      if (c.where == DeleteIn::Broken)
        delete client;
    });
    for (int i = 0; i < 2; ++i)
      client->send(ipc::GetVersion, {}, [&](bool ok, const QByteArray &) {
        replies.push_back(ok);
        if (c.where == DeleteIn::FirstReply)
          delete client;
      });
    client->connectToServer(sway.path);
    ASSERT_TRUE(waitFor([&] { return !client; }));
    // The server may read the second request only after the client is gone. Waiting for it also
    // gives a late callback the chance to show up in `replies`.
    ASSERT_TRUE(waitFor([&] { return sway.received.size() == 2u; })) << "both requests were out";
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(broken, c.broken);
  }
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
  // MENU has to be filled in first, because its text contains NAME and PID for the next two
  // replacements. NAME also lands in the terminal, container 20, which then has the menu's title
  // but pid 77, so a search by title alone would find the wrong window.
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
    // Holds the pid and then the X11 window id. An id of 0 asks for a Wayland window, which is
    // matched by its title.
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
      // The three rectangles come from different levels of the tree: the window's own, its
      // output's, and its workspace's. The last is 800 - 766 = 34 pixels shorter than the output.
      EXPECT_EQ(w->output, QRect(1280, 0, 1280, 800)) << "the output the window is on";
      EXPECT_EQ(w->usable, QRect(1280, 0, 1280, 766)) << "its workspace, less the bar";
    }
  }
  // Looking up by container id ignores pid and title: 30 is the options window, which the searches
  // above must pass over.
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
  // A new window may not have its name yet, so the null name gives nothing and the later title
  // event has to be accepted too. An id counts only if it is a positive whole JSON number; -3, 4.5
  // and a string are refused, since the id later becomes part of a command.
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

// The pointer move is added only when asked for, and so is the focus. Negative coordinates are
// valid, as a position can lie left of the origin, but a container id of 0 or less gives an empty
// command.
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
  // One failed command makes the whole answer a failure and supplies its error text, or "failed"
  // if it has none. An empty array is not taken as success, because it confirms nothing.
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
  // A free axis gives the middle of the window: 490 + 150 = 640 and 300 + 100 = 400. A window
  // touching one edge was held back there, so its middle says nothing and the edge is taken: 600 +
  // 200 reaches 800, giving the last row, 799. Touching both edges gives no direction, so the
  // middle is used again.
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
  // The bar covers rows 766 to 800, and the pointer is put halfway: (766 + 800) / 2 = 783. A top
  // bar of 32 pixels gives 16 in the same way.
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
  // The largest allowed corner is 1280 + 1280 - 300 = 2260 across and 800 - 200 = 600 down. A
  // window of 2000 by 900 cannot fit, so it goes to the output's top-left corner.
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
