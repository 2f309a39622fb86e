#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform {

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
