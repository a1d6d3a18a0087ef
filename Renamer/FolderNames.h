#pragma once

// Names in an open folder as the folder holds them, byte for byte, also on a file system that
// is blind to case, where a lookup of "a" finds a file named "A".

#include <functional>
#include <string>

#include "Renamer/FileIdentity.h"

namespace Rename {

// The name with the case of its ASCII letters flipped; the name itself when it has none.
std::string FlipAsciiCase(const std::string& Name);

// Calls Visit with each name that the open folder Dir lists, "." and ".." too, in the folder's
// order, until Visit returns false. The listing is read through a descriptor of its own, so Dir
// is left as it was. False, with errno set, when the folder cannot be opened or a read fails;
// true when every name was visited or Visit stopped the listing.
bool ForEachName(int Dir, const std::function<bool(const char* Name)>& Visit);

// Whether the folder Dir lists Name byte for byte (reads the whole folder).
bool ListsName(int Dir, const std::string& Name);

// Whether looking Name up in Dir finds File (not following a symbolic link).
bool FindsFile(int Dir, const std::string& Name, const FileId& File);

// Whether File is in Dir under Name spelt byte for byte: FindsFile, and where the folder finds
// the same file under Name in flipped case too (blind to case), its listing says which
// spelling the file has.
bool IsAtExactly(int Dir, const std::string& Name, const FileId& File);

}  // namespace Rename
