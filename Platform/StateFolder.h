#pragma once

// The user's state folder, where programs keep what they must remember between runs, and the
// programs' own folder in it: the tester's lastexp.txt when it cannot be kept beside the
// program, and the renamer's journals.
//
//   const std::string folder = Platform::MakeProgramStateFolder();  // raises StateFolderError
//   ... folder + "/lastexp.txt" ...

#include <string>

#include "Platform/FileDescriptor.h"
#include "Platform/PathError.h"

namespace Platform {

// The name of the programs' own folder in the user's state folder.
inline constexpr char ProgramStateFolderName[] = "kelmo-regex-tester";

// $XDG_STATE_HOME when that is an absolute path, else <home>/.local/state, <home> being $HOME
// when that is an absolute path, else the user's home folder from the password database.
// Relative values are ignored, as the base directory rules ask. Empty when there is no home
// folder to be found.
std::string UserStateFolder();

// "<UserStateFolder()>/kelmo-regex-tester"; empty when there is no home folder to be found.
std::string ProgramStateFolder();

// The programs' state folder cannot be made or may not be used. Path is the folder that failed
// (the state folder itself or one above it; empty when there is no home folder). ErrorNumber is
// the system's reason, or 0 when the folder is refused for what it is; Reason says why in words,
// and what() is the whole message, naming the path.
class StateFolderError : public SystemPathError {
 public:
  using SystemPathError::SystemPathError;
};

// Makes ProgramStateFolder() where it is missing, with the folders above it that are missing,
// each with mode 0700, as the base directory rules ask of the state folder, and checks it as
// CheckProgramStateFolder does. Returns its path. Raises StateFolderError when there is no home
// folder, a folder cannot be made ("cannot create the state folder "<path>": <reason>"), or the
// state folder is refused.
std::string MakeProgramStateFolder();

// The programs' state folder when it exists and may be used, empty when it does not exist (or
// there is no home folder). It may be used only when it is a real folder, not a symbolic link,
// owned by the user, that neither group nor others can write: anyone else who can write it
// could choose what the programs read and where they write. A folder that fails this is never
// used and its mode is never changed: StateFolderError, whose what() is
// "refusing the state folder "<path>": <why>", is raised instead.
std::string CheckProgramStateFolder();

// ProgramStateFolder() opened once, a symbolic link at its place not followed
// (O_DIRECTORY | O_NOFOLLOW), and what was opened checked (fstat) by the rules of
// CheckProgramStateFolder. The files in it are then reached through the descriptor (openat), so
// that the folder that was checked is the folder that is used, whatever is put at its path
// meanwhile. Raises StateFolderError when there is no home folder, the folder cannot be opened
// ("cannot open the state folder "<path>": <reason>", ENOENT when it does not exist), or it is
// refused.
FileDescriptor OpenProgramStateFolder();

// OpenProgramStateFolder, the folder made first as MakeProgramStateFolder makes it when it is
// missing. What the programs write in the state folder (journals, drafts) goes through this
// descriptor.
FileDescriptor MakeAndOpenProgramStateFolder();

// Folder opened and checked as OpenProgramStateFolder opens and checks the state folder, with
// Kind naming it in the messages ("cannot open <Kind> "<path>": <reason>", "refusing <Kind>
// ..."). Make: a missing folder is made first, as MakeOwnFolder makes it.
FileDescriptor OpenOwnFolder(const std::string& Folder, const char* Kind, bool Make);

// The rules of the state folder for any folder of the user's own that others must not choose
// the content of (the user's presets): Kind names it in the messages ("the preset folder").
// MakeOwnFolder makes it as MakeProgramStateFolder makes the state folder ("cannot create
// <Kind> "<path>": <reason>"); CheckOwnFolder checks it as CheckProgramStateFolder does
// ("refusing <Kind> "<path>": <why>"), and is empty when it does not exist.
std::string MakeOwnFolder(const std::string& Folder, const char* Kind);
std::string CheckOwnFolder(const std::string& Folder, const char* Kind);

// $XDG_CONFIG_HOME when that is an absolute path, else <home>/.config (<home> as for
// UserStateFolder). Empty when there is no home folder to be found.
std::string UserConfigFolder();

}  // namespace Platform
