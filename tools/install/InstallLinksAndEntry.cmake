# Runs at install time, inside cmake_install.cmake. Expects KELMO_PROGRAMS (the program names)
# and KELMO_PROGRAM_DIR (their folder, relative to the prefix); honours DESTDIR.

set(prefix "${CMAKE_INSTALL_PREFIX}")
set(root "$ENV{DESTDIR}${prefix}")

# bin/<program> -> ../<program dir>/<program>: relative, so the tree can be moved as a whole.
file(MAKE_DIRECTORY "${root}/bin")
foreach(program IN LISTS KELMO_PROGRAMS)
  set(link "${root}/bin/${program}")
  file(RELATIVE_PATH target "${root}/bin" "${root}/${KELMO_PROGRAM_DIR}/${program}")
  message(STATUS "Installing: ${link} -> ${target}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endforeach()

# An Exec value: quoted, with the characters that the desktop entry format reserves escaped,
# when the path holds anything but plain characters.
set(window "${prefix}/${KELMO_PROGRAM_DIR}/kelmo-regex-tester")
set(exec "${window}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
  foreach(reserved "\"" "`" "$")
    string(REPLACE "${reserved}" "\\\\${reserved}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" try_exec "${window}")

# %F: a file manager passes the files and folders that it opens with the program, whose names the
# Names window then lists; MimeType offers the program for folders. TryExec keeps the entry out of
# the menu while the window is not installed. The icon is named by
# its name in the icon theme: it is installed into hicolor under the same prefix, which the menus
# search (/usr/share, ~/.local/share).
set(entry "${root}/share/applications/kelmo-regex-tester.desktop")
message(STATUS "Installing: ${entry}")
file(WRITE "${entry}" "[Desktop Entry]
Type=Application
Version=1.4
Name=Kelmo RegEx Tester
GenericName=Regular Expression Tester
Comment=Try out regular expressions on a test string while you type
Exec=${exec} %F
TryExec=${try_exec}
Icon=kelmo-regex-tester
Terminal=false
Categories=Development;
Keywords=regex;regular expression;pattern;rename;
MimeType=inode/directory;
StartupNotify=true
")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
