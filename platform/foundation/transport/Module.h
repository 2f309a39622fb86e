#pragma once

#include "platform/foundation/UrlConnection.h"

// What the transport module gives the app. QtNetwork, and what it loads (Kerberos, libproxy), are
// loaded on the first request instead of at start-up. Both sides are built from one tree by one
// compiler, so C++ types cross; the interface text tells a module of another build, which is
// refused.

namespace platform::transport {

struct Module {
  void (*sendRequest)(const UrlRequest &request, UrlCompletion completion);
};

// The module's one exported function: its table, or null when INTERFACE is not its own.
using ModuleEntry = const Module *(*)(const char *interface);
inline constexpr char ModuleEntryName[] = "lumitack_transport_module";
// Where the module is, beside the executable's folder.
inline constexpr char ModuleFile[] = "../lib/lumitack-remote/lumitack-network.so";

} // namespace platform::transport
