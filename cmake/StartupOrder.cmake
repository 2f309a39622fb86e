# The app's start-up code side by side at the front of its code.
#
# The kernel maps a program's code 64 KB around each page it touches, so code that runs at start
# scattered over the whole binary makes nearly all of it resident (about 530 of 580 KB). With every
# function in its own section, the link puts the functions listed in cmake/startup-functions.txt
# (written by tools/startup-functions.py) into one output section before the rest of .text, and
# only that part is mapped by the time the app idles. A function missing from the list still
# works; it only lands among the code that is not mapped.
#
# GNU ld only (an INSERT script augments its default script); not with the sanitizers, whose
# builds keep their own flags.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(lumitack_startup_order_default OFF)
else()
  set(lumitack_startup_order_default ON)
endif()
option(LUMITACK_STARTUP_ORDER "Place the app's start-up functions side by side" ${lumitack_startup_order_default})

function(lumitack_order_startup_code library app)
  if(NOT LUMITACK_STARTUP_ORDER)
    return()
  endif()
  set(list_file ${CMAKE_SOURCE_DIR}/cmake/startup-functions.txt)
  set(script ${CMAKE_BINARY_DIR}/startup-order.ld)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} names REGEX "^[^#]")
  set(text "SECTIONS\n{\n  .text.startup_functions :\n  {\n")
  foreach(name ${names})
    string(APPEND text "    *(.text.${name})\n")
  endforeach()
  # main() and the static initialisers run at start too; the default script puts them after the
  # cold parts of every function.
  string(APPEND text "    *(.text.startup .text.startup.*)\n  }\n}\nINSERT BEFORE .text;\n")
  file(CONFIGURE OUTPUT ${script} CONTENT "${text}" @ONLY)
  target_compile_options(${library} PRIVATE -ffunction-sections)
  target_compile_options(${app} PRIVATE -ffunction-sections)
  target_link_options(${app} PRIVATE LINKER:-T,${script})
  set_property(TARGET ${app} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
