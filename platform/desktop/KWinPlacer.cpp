#include "platform/desktop/WindowPlacer.h"

namespace platform {

std::unique_ptr<WindowPlacer> makeKWinPlacer() { return nullptr; }

} // namespace platform
