#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// One HTTP request. The URL text is sent as it stands: its path and query must already be
// percent-encoded.
struct UrlRequest {
  QString url;
  QByteArray httpMethod = "GET";
  // Seconds without a byte from the server, counted from the start, before the request fails.
  double timeoutInterval = 60.0;
  // Seconds in all before the request fails, however the bytes trickle in; 0 for no limit.
  double maximumDuration = 0.0;
  // Bytes of body kept; once reached, reading stops and the answer ends there. -1 for no limit.
  qint64 maximumBodyLength = -1;
};

struct UrlResponse {
  int statusCode = 0;
  // True when the body was cut at `maximumBodyLength`.
  bool bodyTruncated = false;
};

struct UrlError {
  enum class Code { BadUrl, CannotFindHost, CannotConnect, TimedOut, ConnectionLost, BadServerResponse };
  Code code;
  QString localizedDescription;
};

// A complete answer, of any status, arrives as a response and a body without an error. A failed
// exchange gives an error (with no response).
using UrlCompletion = std::function<void(const std::optional<UrlResponse> &response, const QByteArray &body,
                                         const std::optional<UrlError> &error)>;

// Sends one request asynchronously, over a connection of its own; called on the main thread, it
// never blocks it. The completion is called exactly once, always after this call has returned,
// from the main thread's event loop (also while a menu is open); it is not called if the
// application object goes away first. The request is sent once: never again on a lost
// connection, and redirects are not followed. One connection is made: a server that resets it,
// even before it is seen established, ends the request with an error; only an address that
// refuses or cannot be reached gives way to the host's next one.
void sendAsynchronousRequest(const UrlRequest &request, UrlCompletion completion);

// Reads one HTTP/1.1 answer from the bytes as they arrive. Keeps at most the header limit of
// header bytes and `maximumBodyLength` bytes of body, whatever the server sends.
class HttpAnswerReader {
public:
  enum class State { NeedMore, Complete, Failed };

  explicit HttpAnswerReader(qint64 maximumBodyLength = -1, qint64 maximumHeaderLength = 16 * 1024);

  // Takes the next bytes; once Complete or Failed, further bytes are ignored.
  State feed(QByteArrayView data);
  // The server closed the connection.
  State endOfStream();

  State state() const { return state_; }
  int statusCode() const { return status_; }
  const QByteArray &body() const { return body_; }
  bool bodyTruncated() const { return truncated_; }
  bool receivedAnything() const { return receivedAnything_; }
  // Why the answer failed.
  const QString &failure() const { return failure_; }

private:
  enum class Phase { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };
  enum class Framing { None, Length, Chunked, UntilClose };

  bool takeLine(QByteArrayView &data, QByteArray &line);
  void statusLine(const QByteArray &line);
  void headerLine(const QByteArray &line);
  void headersDone();
  void appendBody(QByteArrayView &data, qint64 count);
  void complete();
  void fail(const QString &why);

  qint64 maximumBodyLength_;
  qint64 maximumHeaderLength_;
  State state_ = State::NeedMore;
  Phase phase_ = Phase::StatusLine;
  Framing framing_ = Framing::None;
  QByteArray line_;
  qint64 headerBytes_ = 0;
  int status_ = 0;
  std::optional<qint64> contentLength_;
  bool chunked_ = false;
  bool otherCoding_ = false;
  qint64 remaining_ = 0;
  QByteArray body_;
  bool truncated_ = false;
  bool receivedAnything_ = false;
  QString failure_;
};

} // namespace platform
