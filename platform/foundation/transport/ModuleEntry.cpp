/*
 * Exports, under an unmangled name, a function returning the module's static table if the
 * interface texts match, and null otherwise.
 */
#include "platform/foundation/transport/Module.h"
#include "platform/foundation/transport/UrlLoader.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) const platform::transport::Module *
lumitack_transport_module(const char *interface) {
  static constexpr platform::transport::Module module{&platform::transport::sendRequest};
  return interface && std::strcmp(interface, LUMITACK_TRANSPORT_INTERFACE) == 0 ? &module : nullptr;
}
