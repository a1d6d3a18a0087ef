#pragma once

// The bridge between the tester window and its Explain window (app/ExplainWindow.h): the tester's
// "Explain..." (its expression's context menu and Ctrl+E), the Names window's "Explain...", and
// the Explain window it keeps. The program's main attaches it (AttachExplainWindow).

class TForm1;
class TExplainWindow;

// Opens the Explain window from Form's "Explain..." (TForm1::ExplainAction).
void AttachExplainWindow(TForm1& Form);

// The Explain window of Form, opened (created beside the tester when it does not exist yet) and
// shown.
TExplainWindow* OpenExplainWindow(TForm1& Form);
