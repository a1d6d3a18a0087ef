#pragma once

// The user's state folder, where programs keep what they must remember between runs, and the
// programs' own folder in it: the tester's lastexp.txt when it cannot be kept beside the
// program, and the renamer's journals.
//
//   const std::string folder = Platform::MakeProgramStateFolder();  // raises StateFolderError
//   ... folder + "/lastexp.txt" ...

#include <string>

#include "Platform/Exceptions.h"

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

// The programs' state folder could not be made. Path is the folder that failed (the state
// folder itself or one above it), ErrorNumber the system's reason.
class StateFolderError : public Exception {
 public:
  StateFolderError(std::string Message, std::string Path, int ErrorNumber)
      : Exception(std::move(Message)), path_(std::move(Path)), error_number_(ErrorNumber) {}
  const std::string& Path() const noexcept { return path_; }
  int ErrorNumber() const noexcept { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// Makes ProgramStateFolder() where it is missing, with the folders above it that are missing,
// each with mode 0700, as the base directory rules ask of the state folder. Returns its path.
// Raises StateFolderError when there is no home folder or a folder cannot be made; what() is
// "cannot create the state folder "<path>": <reason>".
std::string MakeProgramStateFolder();

}  // namespace Platform
