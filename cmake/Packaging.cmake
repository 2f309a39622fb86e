# Desktop integration (menu entry, autostart, icons, AppStream data) and the Debian package.
# The top CMakeLists.txt installs bin/lumitack-remote and the bundle in share/lumitack-remote/.

set(LUMITACK_APP_ID com.lumitack.Remote)
set(LUMITACK_HOMEPAGE "https://lumitack.example/remote" CACHE STRING "The project's web page")
set(LUMITACK_SCREENSHOT_URL "${LUMITACK_HOMEPAGE}/docs/menu.png"
  CACHE STRING "Where docs/menu.png is published: the screenshot that software centres show")
set(LUMITACK_PACKAGE_CONTACT "Lumitack Remote maintainers <maintainers@lumitack.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(LUMITACK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LUMITACK_DESKTOP_ENTRY ${LUMITACK_PACKAGING_DIR}/${LUMITACK_APP_ID}.desktop)
set(LUMITACK_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)

configure_file(${LUMITACK_PACKAGING_DIR}/${LUMITACK_APP_ID}.metainfo.xml.in
  ${LUMITACK_GENERATED_DIR}/${LUMITACK_APP_ID}.metainfo.xml @ONLY)

# The autostart entry is the menu entry plus the keys that session managers read; users switch it
# off in their desktop's autostart settings, which override it from ~/.config/autostart.
file(READ ${LUMITACK_DESKTOP_ENTRY} LUMITACK_DESKTOP_TEXT)
file(WRITE ${LUMITACK_GENERATED_DIR}/autostart/${LUMITACK_APP_ID}.desktop
  "${LUMITACK_DESKTOP_TEXT}X-GNOME-Autostart-enabled=true\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMITACK_DESKTOP_ENTRY})

install(FILES ${LUMITACK_DESKTOP_ENTRY} DESTINATION share/applications)
install(FILES ${LUMITACK_GENERATED_DIR}/${LUMITACK_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${LUMITACK_PACKAGING_DIR}/icons/hicolor DESTINATION share/icons)

# Sessions read autostart entries from $XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart unless set
# otherwise. An install to /usr (the package) puts the entry there; any other prefix keeps it
# inside the prefix, so an install to a private folder never writes to /etc. Chosen at install
# time, because `cmake --install --prefix` may differ from the configured prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(lumitack_autostart_dir /etc/xdg/autostart)
  else()
    set(lumitack_autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL DESTINATION \"\${lumitack_autostart_dir}\" TYPE FILE
    FILES \"${LUMITACK_GENERATED_DIR}/autostart/${LUMITACK_APP_ID}.desktop\")
")

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumitack-remote)
set(CPACK_PACKAGE_VENDOR Lumitack)
set(CPACK_PACKAGE_CONTACT "${LUMITACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote control for a Freebox TV set-top box, in the system tray")
set(CPACK_PACKAGE_DESCRIPTION "Lumitack Remote puts the remote control of a Freebox TV set-top box in
the system tray. A click on its icon opens a panel with the keys of a
remote and a channel search field; each press goes to the box on the
home network. It starts with the desktop session.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Install with DESTDIR, so that the install step sees the prefix /usr and places the autostart
# entry in /etc.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMITACK_HOMEPAGE}")
# The libraries come from dpkg-shlibdeps (Qt 6, libplist, the C++ runtime); the platform plugins
# are loaded at run time, so no linker can see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Without it GNOME Shell shows no tray icons.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
# Files in /etc are conffiles: dpkg keeps an edited autostart entry on upgrade, removes it on purge.
file(WRITE ${LUMITACK_GENERATED_DIR}/debian/conffiles "/etc/xdg/autostart/${LUMITACK_APP_ID}.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LUMITACK_GENERATED_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
