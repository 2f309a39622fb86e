/*
 * Feeds raw HTTP answers to the reader without any network and checks where it ends up: its state,
 * status code, body and whether the body was cut. A table of cases drives one parameterized test,
 * which replays each case on a fresh reader for several piece sizes. The order is the same each
 * time: the bytes first, then the close if the case has one, then the results. A separate test
 * drives one reader by hand through a chunked answer that has no last chunk, to check the limits
 * step by step.
 */
#include "platform/foundation/transport/HttpAnswerReader.h"

#include <gtest/gtest.h>

namespace {

using State = platform::HttpAnswerReader::State;

// The fields after the state have defaults, so a case that must fail or has an empty body can
// leave them out.
struct ReaderCase {
  const char *name;
  QByteArray bytes;
  bool closed; // the server closes the connection after the bytes
  // The state expected after all bytes and the close, if there is one; NeedMore means the reader
  // is still waiting for the server.
  State state;
  int status = 0;
  QByteArray body = {};
  bool truncated = false;
  // Passed to the reader as its body limit; with -1 the cases here expect their bodies uncut,
  // while 16 keeps 16 of 1000 bytes.
  qint64 maximumBody = -1;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ReaderCase; a
// failure then shows the case name instead of a dump of its fields.
void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.name; }

class HttpAnswer : public testing::TestWithParam<ReaderCase> {};

// Every answer is also fed in small pieces: the network splits it anywhere.
TEST_P(HttpAnswer, ReadsTheSameHoweverTheBytesArrive) {
  const ReaderCase &c = GetParam();
  // The last size hands over the whole answer in one call.
  for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), c.bytes.size()}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    // The 256 bounds the headers as a whole: 20 lines of 15 bytes make 300 and must fail, though
    // each line is short.
    platform::HttpAnswerReader reader(c.maximumBody, 256);
    // An empty answer gives a piece size of 0; the loop then has nothing to feed, and the step is
    // held at 1 or more regardless.
    for (qsizetype at = 0; at < c.bytes.size(); at += std::max<qsizetype>(piece, 1))
      reader.feed(QByteArrayView(c.bytes).sliced(at, std::min(piece, c.bytes.size() - at)));
    // The close comes after the last byte, because it completes a body that has no length but
    // fails one that is still short of its length.
    if (c.closed)
      reader.endOfStream();
    EXPECT_EQ(reader.state(), c.state) << reader.failure().toStdString();
    // A failed answer has no status or body to compare, only a reason that must not be empty.
    if (c.state == State::Failed) {
      EXPECT_FALSE(reader.failure().isEmpty());
      continue;
    }
    EXPECT_EQ(reader.statusCode(), c.status);
    EXPECT_EQ(reader.body(), c.body);
    EXPECT_EQ(reader.bodyTruncated(), c.truncated);
  }
}

// 1000 bytes, which is the chunk size 3e8 in hexadecimal used below.
const QByteArray kLong(1000, 'x');

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits. The cut bodies are Complete as soon as the limit is reached: the long chunk lacks its
// ending and the unclosed connection stays open, yet neither is waited for.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpAnswer,
    testing::Values(
        ReaderCase{"EmptyOk", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, State::Complete, 200},
        ReaderCase{"ForbiddenWithBody", "HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nhello", false,
                   State::Complete, 403, "hello"},
        ReaderCase{"BytesAfterTheBodyAreIgnored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 500", false,
                   State::Complete, 200, "ok"},
        ReaderCase{"NoReasonPhrase", "HTTP/1.1 404\r\ncontent-length: 0\r\n\r\n", false, State::Complete, 404},
        ReaderCase{"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, State::Complete, 200, "ok"},
        ReaderCase{"Chunked",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n"
                   "Trailer: t\r\n\r\n",
                   false, State::Complete, 200, "hello world"},
        ReaderCase{
            "ChunkedWinsOverLength",
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
            false, State::Complete, 200, "ab"},
        ReaderCase{"OtherCodingLastReadsToTheClose", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nzz",
                   true, State::Complete, 200, "zz"},
        ReaderCase{"UntilCloseEndsAtTheClose", "HTTP/1.0 200 OK\r\n\r\nabc", true, State::Complete, 200, "abc"},
        ReaderCase{"UntilCloseWaitsForTheClose", "HTTP/1.0 200 OK\r\n\r\nabc", false, State::NeedMore, 200, "abc"},
        ReaderCase{"InterimAnswerIsSkipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false,
                   State::Complete, 204},
        ReaderCase{"NotModifiedHasNoBody", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false,
                   State::Complete, 304},
        ReaderCase{"EqualLengthsCountAsOne", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", false,
                   State::Complete, 200, "ok"},
        ReaderCase{"LongBodyIsCut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + kLong, false, State::Complete,
                   200, QByteArray(16, 'x'), true, 16},
        ReaderCase{"LongChunkedBodyIsCut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + kLong,
                   false, State::Complete, 200, QByteArray(16, 'x'), true, 16},
        ReaderCase{"LongBodyUntilCloseIsCutBeforeTheClose", "HTTP/1.1 200 OK\r\n\r\n" + kLong, false, State::Complete,
                   200, QByteArray(16, 'x'), true, 16},
        ReaderCase{"BodyOfExactlyTheLimitIsWhole", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + kLong.left(16),
                   false, State::Complete, 200, QByteArray(16, 'x'), false, 16},
        ReaderCase{"NotHttp", "SSH-2.0-OpenSSH\r\n", false, State::Failed},
        ReaderCase{"TwoDigitStatus", "HTTP/1.1 20 OK\r\n\r\n", false, State::Failed},
        ReaderCase{"StatusOutOfRange", "HTTP/1.1 600 Odd\r\n\r\n", false, State::Failed},
        ReaderCase{"SwitchingProtocols", "HTTP/1.1 101 Switching\r\n\r\n", false, State::Failed},
        ReaderCase{"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Failed},
        ReaderCase{"ConflictingLengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok", false, State::Failed},
        ReaderCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Failed},
        ReaderCase{"MissingChunkEnd", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false,
                   State::Failed},
        ReaderCase{"HeaderOverTheLimit", "HTTP/1.1 200 OK\r\nX: " + kLong + "\r\n\r\n", false, State::Failed},
        ReaderCase{"ManyHeadersOverTheLimit",
                   "HTTP/1.1 200 OK\r\n" + QByteArray("X: 1234567890\r\n").repeated(20) + "\r\n", false, State::Failed},
        ReaderCase{"ClosedWithoutAnswer", "", true, State::Failed},
        ReaderCase{"ClosedInTheHeaders", "HTTP/1.1 200 OK\r\nContent-", true, State::Failed},
        ReaderCase{"ClosedInTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, State::Failed},
        ReaderCase{"ClosedInAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true,
                   State::Failed}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpAnswerReader, KeepsNoMoreThanItsLimitsOfAnEndlessAnswer) {
  platform::HttpAnswerReader reader(64, 256);
  reader.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  // A long run of tiny chunks is a long body, not a long header.
  for (int i = 0; i < 63; ++i)
    ASSERT_EQ(reader.feed("1\r\nx\r\n"), State::NeedMore);
  // The 64th byte reaches the limit. The 63 chunks before it carried 5 bytes of framing each, 315
  // in all, which would have passed the 256 allowed for headers had they been counted there.
  EXPECT_EQ(reader.feed("1\r\nx\r\n"), State::Complete);
  EXPECT_EQ(reader.body(), QByteArray(64, 'x'));
  // The body counts as cut though all 64 bytes sent were kept, since no last chunk has shown that
  // it ends there; a Content-Length equal to the limit does show it.
  EXPECT_TRUE(reader.bodyTruncated());
  // Once complete, the reader ignores further bytes and keeps its state and body.
  EXPECT_EQ(reader.feed("more"), State::Complete);
  EXPECT_EQ(reader.body().size(), 64);
}

} // namespace
