#pragma once

// The bridge between the tester window and its Names window: the tester's ways in (a button, a
// shortcut, files dropped onto it), the Names window it keeps, and what closing the tester does
// to a rename run of that window. The program's main attaches it (AttachNamesWindow).

#include <string>
#include <vector>

class TForm1;
class TNamesWindow;

// Gives the tester window its ways into the Names window: a small "Names..." button left of the
// mode button, its tab stop the last of the window's, the shortcut Ctrl+N, and files or folders
// dropped onto it.
// The Names window, once open, follows the tester's inputs.
void AttachNamesWindow(TForm1& Form);

// The Names window of Form, opened (created when it does not exist yet) and shown.
TNamesWindow* OpenNamesWindow(TForm1& Form);

// Opens the Names window with Paths (the program's arguments) once the tester window is on the
// screen, so that the Names window is placed beside the tester as a window manager frames it.
void OpenNamesWindowWithPaths(TForm1& Form, std::vector<std::string> Paths);

// Stops a rename run of Form's Names window after the file under way (StopRenaming), when there
// is one: a log-out does this before the windows are closed.
void StopRenamingOf(TForm1& Form);

// What a closing signal does: stops a rename run of Form's Names window after the file under way,
// closes Form without asking, and ends the application's event loop. From then on Form tells its
// failures on standard error, never in a message box (TForm1::EndOnSignal).
void CloseForSignal(TForm1& Form);
