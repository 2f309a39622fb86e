#include "platform/desktop/WindowPlacer.h"

namespace platform {

std::unique_ptr<WindowPlacer> makeGnomeShellPlacer() { return nullptr; }

} // namespace platform
