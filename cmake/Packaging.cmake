# Desktop integration (menu entry, icons, AppStream data), the manual page, the
# package's documentation, and the Debian package.
# The top CMakeLists.txt installs bin/lumitack-remote and the bundle in share/lumitack-remote/.

set(LUMITACK_APP_ID com.lumitack.Remote)
# The project's licence by its SPDX name, for the AppStream data and the package's copyright file.
# LICENSE holds its text and packaging/copyright.in its notice: change the three together.
set(LUMITACK_LICENSE GPL-3.0-or-later)

set(LUMITACK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LUMITACK_DESKTOP_ENTRY ${LUMITACK_PACKAGING_DIR}/${LUMITACK_APP_ID}.desktop)
set(LUMITACK_GENERATED_DIR ${CMAKE_BINARY_DIR}/packaging)

# The Debian changelog is written by hand, in packaging/changelog. Its newest entry must be this
# version; it also gives the package's maintainer and the release date of the AppStream data.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(LUMITACK_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(LUMITACK_CHANGELOG ${LUMITACK_PACKAGING_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMITACK_CHANGELOG})
file(READ ${LUMITACK_CHANGELOG} lumitack_changelog_text)
if(NOT lumitack_changelog_text MATCHES "^lumitack-remote \\(([^)]+)\\)")
  message(FATAL_ERROR "${LUMITACK_CHANGELOG} does not start with an entry for lumitack-remote")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL LUMITACK_DEBIAN_VERSION)
  message(FATAL_ERROR "${LUMITACK_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the project is "
    "${LUMITACK_DEBIAN_VERSION}: add an entry for it at the top (devscripts' "
    "`dch --changelog packaging/changelog --newversion ${LUMITACK_DEBIAN_VERSION}` writes one)")
endif()
set(lumitack_months_of_year Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
# The newest entry's trailer: " -- Name <address>  Tue, 22 Dec 2026 12:00:00 +0000".
set(lumitack_trailer "\n -- ([^\n<]+ <[^\n>]+>)  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
if(NOT lumitack_changelog_text MATCHES "${lumitack_trailer}")
  message(FATAL_ERROR "${LUMITACK_CHANGELOG}: the newest entry has no trailer line with a maintainer and a date")
endif()
set(LUMITACK_MAINTAINER "${CMAKE_MATCH_1}")
set(lumitack_day "0${CMAKE_MATCH_2}")
set(lumitack_year "${CMAKE_MATCH_4}")
list(FIND lumitack_months_of_year "${CMAKE_MATCH_3}" lumitack_month)
if(lumitack_month LESS 0)
  message(FATAL_ERROR "${LUMITACK_CHANGELOG}: the newest entry's date has no month: ${CMAKE_MATCH_3}")
endif()
math(EXPR lumitack_month "${lumitack_month} + 101")
string(SUBSTRING "${lumitack_month}" 1 2 lumitack_month)
string(REGEX MATCH "..$" lumitack_day "${lumitack_day}")
set(LUMITACK_RELEASE_DATE "${lumitack_year}-${lumitack_month}-${lumitack_day}")

configure_file(${LUMITACK_PACKAGING_DIR}/${LUMITACK_APP_ID}.metainfo.xml.in
  ${LUMITACK_GENERATED_DIR}/${LUMITACK_APP_ID}.metainfo.xml @ONLY)

configure_file(${LUMITACK_PACKAGING_DIR}/copyright.in ${LUMITACK_GENERATED_DIR}/copyright @ONLY)

# Debian wants the manual page and the changelog compressed, with no name or time in the header
# so that two builds give the same bytes.
set(LUMITACK_COMPRESSED_DOCS)
foreach(doc "lumitack-remote.1|lumitack-remote.1" "changelog|changelog.Debian")
  string(REPLACE "|" ";" doc "${doc}")
  list(GET doc 0 source)
  list(GET doc 1 target)
  add_custom_command(OUTPUT ${LUMITACK_GENERATED_DIR}/${target}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${LUMITACK_PACKAGING_DIR}/${source} ${LUMITACK_GENERATED_DIR}/${target}
    COMMAND gzip -9nf ${LUMITACK_GENERATED_DIR}/${target}
    DEPENDS ${LUMITACK_PACKAGING_DIR}/${source} VERBATIM)
  list(APPEND LUMITACK_COMPRESSED_DOCS ${LUMITACK_GENERATED_DIR}/${target}.gz)
endforeach()
add_custom_target(packaging_docs ALL DEPENDS ${LUMITACK_COMPRESSED_DOCS})

install(FILES ${LUMITACK_GENERATED_DIR}/lumitack-remote.1.gz DESTINATION share/man/man1)
install(FILES ${LUMITACK_GENERATED_DIR}/copyright ${LUMITACK_GENERATED_DIR}/changelog.Debian.gz
  DESTINATION share/doc/lumitack-remote)
install(FILES ${LUMITACK_DESKTOP_ENTRY} DESTINATION share/applications)
install(FILES ${LUMITACK_GENERATED_DIR}/${LUMITACK_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${LUMITACK_PACKAGING_DIR}/icons/hicolor DESTINATION share/icons)

# No autostart entry for the whole machine: each user switches starting at login on or off in the
# options window, which writes or removes ~/.config/autostart/com.lumitack.Remote.desktop.
install(CODE "
  # What lintian is told about the package; no use to a private install. Chosen at install time,
  # because `cmake --install --prefix` may differ from the configured prefix.
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL DESTINATION /usr/share/lintian/overrides TYPE FILE RENAME lumitack-remote
      FILES \"${LUMITACK_PACKAGING_DIR}/lintian-overrides\")
  endif()
")

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumitack-remote)
set(CPACK_PACKAGE_VENDOR Lumitack)
set(CPACK_PACKAGE_CONTACT "${LUMITACK_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote control for a Freebox TV set-top box, in the system tray")
set(CPACK_PACKAGE_DESCRIPTION "Lumitack Remote puts the remote control of a Freebox TV set-top box in
the system tray. A click on its icon opens a panel with the keys of a
remote and a channel search field; each press goes to the box on the
home network. A box in its options window makes it start at login, for
each user who wants it.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# Install with DESTDIR, so that the install step sees the prefix /usr and installs the lintian
# overrides.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries come from dpkg-shlibdeps (Qt 6, libplist, the C++ runtime); the platform plugins
# are loaded at run time, so no linker can see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# glibc 2.36 for the packed relative relocations (GLIBC_ABI_DT_RELR), which dpkg-shlibdeps does
# not see: it asks only for the newest symbol version used (2.34).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), qt6-qpa-plugins")
# Without the first, GNOME Shell shows no tray icons (unless the app's own extension is on). The
# app works under Xwayland on every Wayland desktop; with the second it is a Wayland client on
# Plasma and sway, sharp at fractional scales (docs/desktops.md).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator, qt6-wayland")
# Qt's own texts (a text field's context menu) in the interface language: qtbase_fr.qm and others.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# Versions up to 0.1.0 shipped /etc/xdg/autostart/com.lumitack.Remote.desktop, which started the
# app for every account: an upgrade removes it (kept aside, not deleted, when the admin edited it).
set(LUMITACK_OLD_AUTOSTART_ENTRY /etc/xdg/autostart/${LUMITACK_APP_ID}.desktop)
foreach(script preinst postinst postrm)
  configure_file(${LUMITACK_PACKAGING_DIR}/maintscript.in ${LUMITACK_GENERATED_DIR}/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${LUMITACK_GENERATED_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
