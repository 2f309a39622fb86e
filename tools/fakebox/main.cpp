// fakebox: a stand-in for the set-top box's remote-control endpoint, on 127.0.0.1, for tests and
// for trying the app without a box. Point the app at it with the bundle setting
// "remoteControlHost" = "127.0.0.1:PORT" and type the same code in the options window.
//
//   fakebox [--port N] [--code CODE] [--script FILE] [--answer ANSWER]... [--record FILE]
//
//   --port N        port to listen on; 0 (the default) picks a free one
//   --code CODE     the right remote code (default 1234): an empty 200 for it, else a 403 page
//   --script FILE   one answer per line, for the requests in order ('#' starts a comment)
//   --answer ANSWER one more answer, after those of the script; may be repeated
//   --record FILE   writes every request, answer and connection event as a line of JSON
//
// Once the scripted answers are used up it answers as the real box does. An answer is words
// separated by spaces: auto | ok | none | reset | close | chunked | status=N | delay=MS |
// trickle=MS | huge=BYTES | location=URL | hex=HEXBYTES | body=TEXT (the rest of the line).
// The first line on stdout is "listening on 127.0.0.1:PORT"; then one line per key received.
#include "tools/fakebox/FakeBox.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

constexpr char kDescription[] = "A fake set-top box remote-control endpoint on 127.0.0.1, for tests and demos.\n"
                                "It answers each request with the next scripted answer, then as the real box does:\n"
                                "an empty 200 for the right code, a 403 HTML page for a wrong one.\n\n"
                                "An answer is words separated by spaces:\n"
                                "  auto          as the real box (the default)\n"
                                "  ok            an empty 200\n"
                                "  status=N      that status, empty body unless body= or hex= is given\n"
                                "  body=TEXT     that body (takes the rest of the line); hex=HEXBYTES for raw bytes\n"
                                "  chunked       send the body with chunked transfer coding\n"
                                "  location=URL  add a Location header\n"
                                "  delay=MS      wait before answering\n"
                                "  none          never answer, keep the connection open\n"
                                "  reset         reset the connection without answering\n"
                                "  close         close the connection without answering\n"
                                "  trickle=MS    a 200 whose body comes one byte every MS, forever\n"
                                "  huge=BYTES    a 200 with a body of BYTES bytes\n"
                                "Example: fakebox --port 0 --code 1234 --answer 'delay=500 ok' --answer 'body=busy'\n"
                                "The first line on stdout is \"listening on 127.0.0.1:PORT\"; then one line per key.";

bool addAnswer(const QString &answerText, QList<fakebox::Answer> &script) {
  QString error;
  const std::optional<fakebox::Answer> answer = fakebox::parseAnswer(answerText, &error);
  if (!answer) {
    std::fprintf(stderr, "fakebox: %s\n", qPrintable(error));
    return false;
  }
  script.append(*answer);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("fakebox"));
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  parser.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (default 0: a free one)."),
                                QStringLiteral("N"), QStringLiteral("0"));
  const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("The right remote code (default 1234)."),
                                QStringLiteral("CODE"), QStringLiteral("1234"));
  const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("A file of answers, one per line."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption answer(QStringLiteral("answer"),
                                  QStringLiteral("One more answer, after those of the script."),
                                  QStringLiteral("ANSWER"));
  const QCommandLineOption record(QStringLiteral("record"),
                                  QStringLiteral("Write every request, answer and connection event as a line of JSON."),
                                  QStringLiteral("FILE"));
  parser.addOptions({port, code, script, answer, record});
  parser.process(app);

  QList<fakebox::Answer> answers;
  for (const QString &path : parser.values(script)) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "fakebox: cannot read %s\n", qPrintable(path));
      return 2;
    }
    for (const QByteArray &raw : file.readAll().split('\n')) {
      const QString line = QString::fromUtf8(raw).trimmed();
      if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')) && !addAnswer(line, answers))
        return 2;
    }
  }
  for (const QString &answerText : parser.values(answer))
    if (!addAnswer(answerText, answers))
      return 2;

  bool portOk = false;
  const uint portNumber = parser.value(port).toUInt(&portOk);
  if (!portOk || portNumber > 65535) {
    std::fprintf(stderr, "fakebox: bad port %s\n", qPrintable(parser.value(port)));
    return 2;
  }
  fakebox::FakeBox box(parser.value(code), answers, parser.value(record));
  if (!box.listen(quint16(portNumber))) {
    std::fprintf(stderr, "fakebox: %s\n", qPrintable(box.errorString()));
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", unsigned(box.port()));
  std::fflush(stdout);
  return app.exec();
}
