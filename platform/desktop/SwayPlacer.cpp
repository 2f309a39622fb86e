#include "platform/desktop/WindowPlacer.h"

namespace platform {

std::unique_ptr<WindowPlacer> makeSwayPlacer() { return nullptr; }

} // namespace platform
