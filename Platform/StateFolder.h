#pragma once

// The user's state folder, where programs keep what they must remember between runs.

#include <string>

namespace Platform {

// $XDG_STATE_HOME when that is an absolute path, else <home>/.local/state, <home> being $HOME
// when that is an absolute path, else the user's home folder from the password database.
// Relative values are ignored, as the base directory rules ask. Empty when there is no home
// folder to be found.
std::string UserStateFolder();

}  // namespace Platform
