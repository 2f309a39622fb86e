# Writes one build of the GNOME Shell extension into OUT (a folder named after the uuid), from the
# shared sources in SRC:   cmake -DVARIANT=legacy|esm -DSRC=... -DOUT=... -DUUID=... -DHOMEPAGE=...
#   -DICON=...svg -P BuildExtension.cmake
# legacy: GNOME 43 and 44, which load modules through `imports`: a module's names are its top-level
#   `var`s and functions, so `export` goes and exported constants and classes become `var`s.
# esm: GNOME 45 and later, ES modules: the shared modules as they are.
# The shared modules import nothing (each entry file passes the shell's modules in), so that the
# same text serves both.
set(shared placement.js clickState.js remote.js)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/icons)
foreach(name ${shared})
  file(READ ${SRC}/${name} text)
  if(text MATCHES "(^|\n)[ \t]*import[ \t{*]")
    message(FATAL_ERROR "${SRC}/${name}: a shared module imports nothing (its entry file passes modules in)")
  endif()
  if(VARIANT STREQUAL "legacy")
    string(REGEX REPLACE "(^|\n)export (const|let) " "\\1var " text "${text}")
    string(REGEX REPLACE "(^|\n)export class ([A-Za-z0-9_]+)" "\\1var \\2 = class \\2" text "${text}")
    string(REGEX REPLACE "(^|\n)export function " "\\1function " text "${text}")
    if(text MATCHES "(^|\n)export ")
      message(FATAL_ERROR "${SRC}/${name}: an export this build cannot turn into a legacy module")
    endif()
  endif()
  file(WRITE ${OUT}/${name} "${text}")
endforeach()
file(COPY_FILE ${SRC}/extension-${VARIANT}.js ${OUT}/extension.js)
if(VARIANT STREQUAL "legacy")
  set(SHELL_VERSIONS "\"43\", \"44\"")
else()
  set(SHELL_VERSIONS "\"45\", \"46\", \"47\"")
endif()
set(LUMITACK_GNOME_EXTENSION_UUID ${UUID})
set(LUMITACK_HOMEPAGE ${HOMEPAGE})
configure_file(${SRC}/metadata.json.in ${OUT}/metadata.json @ONLY)
get_filename_component(icon_name ${ICON} NAME)
file(COPY_FILE ${ICON} ${OUT}/icons/${icon_name})
