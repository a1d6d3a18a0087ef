#pragma once

// The tester window's inputs as everything that follows them reads them: the expression, the
// replacement template and the mode, and the preset they were last loaded from. The tester gives
// them out (TForm1::Inputs) and reads its own through them too, so that the Names window and the
// tester never read them differently; it takes them (TForm1::SetInputs) when the Names window
// loads a preset into it.

#include <functional>
#include <string>

#include "Tester/Evaluation.h"

struct TTesterInputs {
  std::string Expression;  // the expression memo's 8-bit text
  // The template in the ANSI code page, up to its first zero byte; given in both modes (Find
  // mode leaves it out of an evaluation, a preset keeps it).
  std::string Template;
  bool TemplateHeld = true;  // whether the code page holds every character of the template
  Tester::Mode EvaluationMode = Tester::Mode::Replace;
  // The preset chosen last, in the tester's "Presets" menu or the Names window's "Preset:", whose
  // expression, template and mode were loaded then (they may have changed since); empty for none.
  std::string Preset;

  bool Find() const { return EvaluationMode == Tester::Mode::Find; }
};

// Reads the tester's inputs as they are now.
using TTesterInputsSource = std::function<TTesterInputs()>;
// Asks the tester to take Inputs as its own: the expression, the template, the mode and the
// preset's name (TemplateHeld is left out). The tester tells those that follow it, as after any
// change of its inputs.
using TTesterInputsSink = std::function<void(const TTesterInputs& Inputs)>;
