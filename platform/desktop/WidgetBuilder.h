#pragma once

namespace platform {

// Makes the widgets of views and windows that were made without them: the options window's
// widgets wait until the window is first used, as start-up and the menu do not need them, and the
// remote panel's until the menu is about to open or the event loop has run a moment, so that the
// tray icon shows sooner (see Nib, NibWindow). Until then each view keeps what is set on it and
// hands it to its widget once made.
class WidgetBuilder {
public:
  virtual ~WidgetBuilder() = default;
  // Makes the widgets and gives each to its view or window; does nothing after the first time.
  virtual void build() = 0;
};

} // namespace platform
