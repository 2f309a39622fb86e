#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

namespace platform {

// One click on the app's icon, as the tray host that shows the icon reported it.
struct TrayClick {
  // Where the click was: on the screen, inside the icon (waybar), or not known at all.
  enum class Place { Screen, InsideIcon, Unknown };
  Place place = Place::Unknown;
  QPoint position;
  // The icon's rectangle on the screen, when the host says (XEmbed, our GNOME Shell extension).
  QRect icon;
  // An xdg-activation token the host handed over for this click ("" when none): on Wayland it is
  // what lets the menu window take the keyboard.
  QString activationToken;
  // Who reported it, for the log and the coordinate rule: "xembed", "plasma", "gnome-appindicator",
  // "gnome-extension", "waybar", "xfce", "sni" (an unrecognised host).
  QString host;
};

} // namespace platform
