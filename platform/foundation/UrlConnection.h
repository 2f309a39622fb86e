#pragma once

#include <QByteArray>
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
// The work is done by the transport module (platform/foundation/transport/), loaded on the first
// request; when it cannot be loaded, the request fails with an error that says why.
void sendAsynchronousRequest(const UrlRequest &request, UrlCompletion completion);

// Opens the transport module's file, so that the first request loads the module installed with
// this program even when an upgrade has replaced it since. Called at start-up; the first request
// does it otherwise.
void openTransportModule();

} // namespace platform
