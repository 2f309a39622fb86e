# The interface in the user's language, with Qt Linguist. translations/ holds the sources that
# translators edit: lumitack-remote_fr.ts (every text) and lumitack-remote_en.ts (the English plural
# forms only; the texts themselves are the English of the sources). The build compiles them into
# share/lumitack-remote/translations/ in the bundle, where the app finds them beside its other resources.
#
# After a change to the texts (a new tr(), a new text in resources/MainMenu.ui):
#   cmake --build build/default --target update_translations
# brings both .ts files up to date (new texts come in unfinished, removed ones go), then translate
# the unfinished entries (Qt Linguist: `linguist translations/lumitack-remote_fr.ts`, or by hand) and
#   ctest --test-dir build/default -R translations
# checks that nothing is left untranslated.
find_package(Qt6 6.4 REQUIRED COMPONENTS LinguistTools)

set(LUMITACK_TS_FR ${CMAKE_SOURCE_DIR}/translations/lumitack-remote_fr.ts)
set(LUMITACK_TS_EN ${CMAKE_SOURCE_DIR}/translations/lumitack-remote_en.ts)
# The texts: the app's sources and the interface description, which QUiLoader translates as it
# loads it (with its class name, MainInterface, as the context).
set(LUMITACK_TRANSLATED_SOURCES ${LUMITACK_SOURCES} ${CMAKE_SOURCE_DIR}/resources/MainMenu.ui)
# No line numbers in the .ts files: a change elsewhere in a file leaves them alone.
set(LUMITACK_LUPDATE_OPTIONS -locations none)

qt_add_lupdate(lumitack TS_FILES ${LUMITACK_TS_FR} SOURCES ${LUMITACK_TRANSLATED_SOURCES}
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR} OPTIONS ${LUMITACK_LUPDATE_OPTIONS} -no-obsolete)
# The English file holds only what English needs beyond the sources: plural forms.
qt_add_lupdate(lumitack-remote TS_FILES ${LUMITACK_TS_EN} SOURCES ${LUMITACK_TRANSLATED_SOURCES}
  INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR} OPTIONS ${LUMITACK_LUPDATE_OPTIONS} -no-obsolete -pluralonly)

set_source_files_properties(${LUMITACK_TS_FR} ${LUMITACK_TS_EN} PROPERTIES
  OUTPUT_LOCATION ${LUMITACK_BUNDLE_DIR}/translations)
qt_add_lrelease(lumitack NO_TARGET_DEPENDENCY TS_FILES ${LUMITACK_TS_FR} ${LUMITACK_TS_EN}
  QM_FILES_OUTPUT_VARIABLE LUMITACK_QM_FILES OPTIONS -silent)
add_dependencies(bundle lumitack_lrelease)
install(FILES ${LUMITACK_QM_FILES} DESTINATION share/lumitack-remote/translations)

# For the check that every text has its French (tests/CMakeLists.txt): the same sources, one a line.
set(LUMITACK_TRANSLATED_SOURCES_LIST ${CMAKE_BINARY_DIR}/translations/sources.lst)
string(REPLACE ";" "\n" lumitack_sources_lines "${LUMITACK_TRANSLATED_SOURCES}")
file(GENERATE OUTPUT ${LUMITACK_TRANSLATED_SOURCES_LIST} CONTENT "${lumitack_sources_lines}\n")
