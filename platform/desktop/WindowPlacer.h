#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace platform {

// Puts a shown menu window where it belongs and gives it the keyboard, on desktops where the app
// cannot do it itself (a Wayland client cannot place its own window): the compositor or the shell
// does it for us. One implementation per desktop; `DesktopSession` picks one.
class WindowPlacer {
public:
  virtual ~WindowPlacer() = default;
  virtual QString name() const = 0;
  // Where the window's top-left corner should go, in screen coordinates, for a window of this size
  // opened from this point (the click, or the pointer where the placer can find it out).
  using Target = std::function<QPoint(const QPoint &from, const QSize &size)>;
  // Called after the window has shown, and again whenever its size changed while it is shown.
  // `from` is the click's screen position when known; `knownFrom` false asks the placer to find
  // the pointer itself where it can (sway). `token` is an xdg-activation token, or "".
  virtual void place(QWidget *window, const QPoint &from, bool knownFrom, const Target &target,
                     const QString &token) = 0;
};

} // namespace platform

namespace platform {

// One per desktop; each gives none where its desktop is not running or cannot be reached.
std::unique_ptr<WindowPlacer> makeGnomeShellPlacer();
std::unique_ptr<WindowPlacer> makeKWinPlacer();
std::unique_ptr<WindowPlacer> makeSwayPlacer();

} // namespace platform
