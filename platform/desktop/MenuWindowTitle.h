#pragma once

namespace platform {

// The menu window's title. The desktop placers find the window by it, with the app's pid: on
// Wayland there is nothing else the compositor and the app both know about a window.
inline constexpr char MenuWindowTitle[] = "Lumitack Remote menu";

} // namespace platform
