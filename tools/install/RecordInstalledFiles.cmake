# Runs at install time, after every other install rule of the project. Writes
# <prefix>/<program dir>/installed-files.txt: the files and links installed, one path a line,
# itself included. Staged installs (DESTDIR set, as for the .deb) write nothing: there the
# package manager keeps the list.

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(list_file "${CMAKE_INSTALL_PREFIX}/${KELMO_PROGRAM_DIR}/installed-files.txt")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${list_file}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" content)
message(STATUS "Installing: ${list_file}")
file(WRITE "${list_file}" "${content}\n")
