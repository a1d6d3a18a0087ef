#pragma once

// The application title: the tester window's caption, the Names window's caption after "Names - "
// and the caption of every message box.
inline const char* const ApplicationTitle = "Kelmo RegEx Tester";
