#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace fakebox {

// How the fake box answers one request.
struct Answer {
  enum class Kind {
    Auto,    // as the real box: right code, an empty 200; wrong code, a 403 with an HTML page
    Reply,   // a given status and body
    None,    // never answer; keep the connection open
    Reset,   // reset the connection without answering
    Close,   // close the connection without answering
    Trickle, // a 200 whose body comes one byte at a time, forever
    Huge,    // a 200 with a body of `hugeBytes` bytes, sent as fast as the client reads
  };
  Kind kind = Kind::Auto;
  int status = 200;
  QByteArray body;
  bool chunked = false;
  QByteArray location;
  int delayMs = 0;
  int trickleMs = 300;
  qint64 hugeBytes = 0;
};

// Reads one answer: words separated by spaces, e.g. "delay=300 status=404" or "body=<p>busy</p>".
//   auto | ok | none | reset | close | chunked | status=N | delay=MS | trickle=MS | huge=BYTES
//   location=URL | hex=HEXBYTES | body=TEXT (takes the rest of the line, spaces included)
// Sets `error` and gives none when a word is not understood.
std::optional<Answer> parseAnswer(const QString &answerText, QString *error);

} // namespace fakebox
