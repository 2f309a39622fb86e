#pragma once

#include "platform/foundation/UrlConnection.h"

namespace platform::transport {

// The HTTP transport, on Qt's sockets: sendAsynchronousRequest's work, as its header describes.
void sendRequest(const UrlRequest &request, UrlCompletion completion);

} // namespace platform::transport
