/*
 * Parses an HTTP/1.1 answer step by step: feed() runs a state machine over pieces of any size,
 * taking whole lines for headers and chunk framing and counted runs of bytes for the body. The
 * blank line after the headers lets headersDone() choose how the body ends: by length, by chunks
 * or by the closing of the connection. Both outcomes, complete() and fail(), are final. The caller
 * must report a close through endOfStream(), since an uncut body of unknown length ends only
 * there.
 */
#include "platform/foundation/transport/HttpAnswerReader.h"

#include <QList>

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform {

HttpAnswerReader::HttpAnswerReader(qint64 maximumBodyLength, qint64 maximumHeaderLength)
    : maximumBodyLength_(maximumBodyLength), maximumHeaderLength_(maximumHeaderLength) {}

HttpAnswerReader::State HttpAnswerReader::feed(QByteArrayView data) {
  if (state_ != State::NeedMore)
    return state_;
  if (!data.isEmpty())
    receivedAnything_ = true;
  QByteArray line;
  while (!data.isEmpty() && state_ == State::NeedMore) {
    switch (phase_) {
    case Phase::StatusLine:
    case Phase::Headers:
    case Phase::ChunkSize:
    case Phase::ChunkDataEnd:
    case Phase::Trailers:
      // False means the data ran out in mid-line or the line was too long; the loop condition ends
      // the loop in both cases.
      if (!takeLine(data, line))
        break;
      if (phase_ == Phase::StatusLine) {
        statusLine(line);
      } else if (phase_ == Phase::Headers) {
        if (line.isEmpty())
          headersDone();
        else
          headerLine(line);
      } else if (phase_ == Phase::ChunkSize) {
        const qsizetype end = line.indexOf(';');
        const QByteArray digits = (end >= 0 ? line.left(end) : line).trimmed();
        // Fifteen hex digits stay below 2^60, so the size cannot overflow. "1A;x=y" gives 26.
        bool ok = !digits.isEmpty() && digits.size() <= 15;
        const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
        if (!ok || size < 0) {
          fail(QStringLiteral("The server sent a malformed chunk size"));
        } else if (size == 0) {
          phase_ = Phase::Trailers;
          // The trailers get a header allowance of their own.
          headerBytes_ = 0;
        } else {
          remaining_ = size;
          phase_ = Phase::ChunkData;
        }
      } else if (phase_ == Phase::ChunkDataEnd) {
        if (line.isEmpty())
          phase_ = Phase::ChunkSize;
        else
          fail(QStringLiteral("The server sent a malformed chunk"));
      } else if (line.isEmpty()) { // Trailers
        complete();
      }
      break;
    case Phase::Body:
      if (framing_ == Framing::UntilClose) {
        appendBody(data, data.size());
      } else {
        appendBody(data, std::min<qint64>(remaining_, data.size()));
        if (state_ == State::NeedMore && remaining_ == 0)
          complete();
      }
      break;
    case Phase::ChunkData:
      appendBody(data, std::min<qint64>(remaining_, data.size()));
      // When the body limit ended the answer inside appendBody(), the phase must stay Done.
      if (state_ == State::NeedMore && remaining_ == 0)
        phase_ = Phase::ChunkDataEnd;
      break;
    case Phase::Done:
      return state_;
    }
  }
  return state_;
}

HttpAnswerReader::State HttpAnswerReader::endOfStream() {
  if (state_ != State::NeedMore)
    return state_;
  // The framing matters here: a close during a body of known length means that bytes are missing.
  if (phase_ == Phase::Body && framing_ == Framing::UntilClose)
    complete();
  else if (!receivedAnything_)
    fail(QStringLiteral("The server closed the connection without answering"));
  else
    fail(QStringLiteral("The server closed the connection before the answer was complete"));
  return state_;
}

bool HttpAnswerReader::takeLine(QByteArrayView &data, QByteArray &line) {
  const qsizetype newline = data.indexOf('\n');
  const qsizetype taken = newline >= 0 ? newline + 1 : data.size();
  const bool inHeader = phase_ == Phase::StatusLine || phase_ == Phase::Headers || phase_ == Phase::Trailers;
  if (inHeader)
    headerBytes_ += taken;
  // An unfinished line stays in line_ for the next call, so "HTT" followed by "P/1.1 200 OK\r\n"
  // comes out as one line.
  line_.append(data.first(newline >= 0 ? newline : data.size()));
  data = data.sliced(taken);
  // Checked before looking at the newline, so a line that never ends is stopped too. The second
  // test covers the chunk lines, which headerBytes_ does not count.
  if ((inHeader && headerBytes_ > maximumHeaderLength_) || line_.size() > maximumHeaderLength_) {
    fail(QStringLiteral("The server sent a header that is too long"));
    return false;
  }
  if (newline < 0)
    return false;
  if (line_.endsWith('\r'))
    line_.chop(1);
  line = std::move(line_);
  line_.clear();
  return true;
}

void HttpAnswerReader::statusLine(const QByteArray &line) {
  // "HTTP/1.1 200 OK": the version, a space, three digits, then an optional reason.
  const bool shaped = line.size() >= 12 && line.startsWith("HTTP/") && std::isdigit(uchar(line[5])) && line[6] == '.' &&
                      std::isdigit(uchar(line[7])) && line[8] == ' ' && std::isdigit(uchar(line[9])) &&
                      std::isdigit(uchar(line[10])) && std::isdigit(uchar(line[11])) &&
                      (line.size() == 12 || line[12] == ' ');
  const int status = shaped ? line.mid(9, 3).toInt() : 0;
  if (status < 100 || status > 599) {
    fail(QStringLiteral("The server's answer is not HTTP"));
    return;
  }
  status_ = status;
  // An interim answer may have set these; they must not frame the body of the answer that follows
  // it.
  contentLength_.reset();
  chunked_ = false;
  otherCoding_ = false;
  phase_ = Phase::Headers;
}

void HttpAnswerReader::headerLine(const QByteArray &line) {
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0 || line[0] == ' ' || line[0] == '\t')
    return; // not a field, or a folded continuation: nothing this reader needs
  const QByteArray name = line.left(colon).trimmed().toLower();
  const QByteArray value = line.mid(colon + 1).trimmed();
  if (name == "content-length") {
    // A list of equal values counts as one; anything else leaves the body's end unknown.
    for (const QByteArray &part : value.split(',')) {
      const QByteArray digits = part.trimmed();
      // Eighteen digits always fit a qint64. "5, 5" gives 5, while "5, 6" and "5,," fail; a
      // repeated field is compared in the same way, as contentLength_ lasts between lines.
      bool ok = !digits.isEmpty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      const qint64 length = ok ? digits.toLongLong(&ok) : -1;
      if (!ok || (contentLength_ && *contentLength_ != length)) {
        fail(QStringLiteral("The server sent an invalid Content-Length"));
        return;
      }
      contentLength_ = length;
    }
  } else if (name == "transfer-encoding") {
    // Chunked framing applies only when chunked is the last coding.
    for (const QByteArray &part : value.split(',')) {
      const QByteArray coding = part.trimmed().toLower();
      if (coding.isEmpty())
        continue;
      // Each coding overwrites the one before: "gzip, chunked" ends as chunked, "chunked, gzip" as
      // another coding, whose body runs until the close.
      chunked_ = coding == "chunked";
      otherCoding_ = !chunked_;
    }
  }
}

void HttpAnswerReader::headersDone() {
  if (status_ < 200) {
    if (status_ == 101) {
      fail(QStringLiteral("The server switched protocols"));
      return;
    }
    phase_ = Phase::StatusLine; // an interim answer; the real one follows
    headerBytes_ = 0;
    return;
  }
  phase_ = Phase::Body;
  // These answers have no body whatever their headers say; waiting for one would stall until the
  // close.
  if (status_ == 204 || status_ == 304) {
    complete();
  } else if (chunked_ || otherCoding_) {
    // A transfer coding is tested first, so it overrides any Content-Length.
    framing_ = chunked_ ? Framing::Chunked : Framing::UntilClose;
    phase_ = chunked_ ? Phase::ChunkSize : Phase::Body;
  } else if (contentLength_) {
    framing_ = Framing::Length;
    remaining_ = *contentLength_;
    if (remaining_ == 0)
      complete();
  } else {
    framing_ = Framing::UntilClose;
  }
}

void HttpAnswerReader::appendBody(QByteArrayView &data, qint64 count) {
  // With a limit of 10, 8 bytes held and 5 arriving, room is 2: two bytes are kept, but data and
  // remaining_ both move on by 5.
  const qint64 room = maximumBodyLength_ < 0 ? count : std::max<qint64>(0, maximumBodyLength_ - body_.size());
  const qint64 kept = std::min(count, room);
  body_.append(data.first(kept));
  data = data.sliced(count);
  remaining_ -= count;
  if (maximumBodyLength_ < 0 || body_.size() < maximumBodyLength_)
    return;
  // Full: stop here, unless this was exactly the last byte of a body of known length.
  if (kept == count && framing_ == Framing::Length && remaining_ == 0)
    return;
  // A chunked or until-close body that just reaches the limit also counts as cut, as its end has
  // not been seen yet.
  truncated_ = true;
  complete();
}

void HttpAnswerReader::complete() {
  phase_ = Phase::Done;
  state_ = State::Complete;
}

// The status and body read so far stay in place, so state() must be checked before they are used.
void HttpAnswerReader::fail(const QString &why) {
  phase_ = Phase::Done;
  state_ = State::Failed;
  failure_ = why;
}

} // namespace platform
