#pragma once

// The tester window's inputs as everything that follows them reads them: the expression, the
// replacement template and the mode. The tester gives them out (TForm1::Inputs) and reads its own
// through them too, so that the Names window and the tester never read them differently.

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

  bool Find() const { return EvaluationMode == Tester::Mode::Find; }
};

// Reads the tester's inputs as they are now.
using TTesterInputsSource = std::function<TTesterInputs()>;
