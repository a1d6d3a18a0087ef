#pragma once

// Many names against one expression: the evaluation of a whole list, free of any GUI, through the
// shared evaluation that the tester window and the companion use for one test string (an
// expression prepared once, Tester::PreparedExpression).
//
//   Tester::ListInput input{memoText, Tester::Mode::Find, ""};
//   Platform::RunWithStack(Platform::EngineStackSize, [&] {
//     Tester::EvaluateList(re, input, names, Tester::ListChunking{},
//                          [&] { return newerInputArrived; },
//                          [&](std::size_t first, std::vector<Tester::Outcome>&& outcomes) {
//                            ...  // outcomes[i] answers names[first + i]
//                          });
//   });
//
// The list is cut into chunks, each handed over as soon as it is complete, so that a caller can
// show the first rows while the rest are still being searched. Stop is asked before every name:
// a run that a newer input has made pointless ends after the one name whose search was under way.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Tester/Evaluation.h"

class TDuzeZavId;

namespace Tester {

// The inputs shared by every name of the list, as 8-bit text in the code page.
struct ListInput {
  std::string Expression;  // the expression memo's whole text, untrimmed
  Mode EvaluationMode = Mode::Find;
  std::string Template;  // Replace mode: the replacement template
};

// When a chunk is handed over: after MaxNames names, or once MaxTime has passed since the chunk
// began, whichever comes first (a chunk holds at least one name).
struct ListChunking {
  std::size_t MaxNames = 1024;
  std::chrono::milliseconds MaxTime{40};
};

// The longest text a name's evaluation may give in Replace mode (the engine's result limit for
// names): far past the longest name any file system holds, yet small enough that a template
// width of millions of digits ("${1:0300000000}") fails at once instead of building the text.
constexpr int NameCapacity = 64 * 1024;

// True when the run is to end now (a newer input has arrived).
using ListStop = std::function<bool()>;
// Receives the outcomes of Names[First], Names[First + 1], ... in order.
using ListChunk = std::function<void(std::size_t First, std::vector<Outcome>&& Outcomes)>;

// Evaluates every name, first to last, against Input prepared once on Re (PreparedExpression):
// each outcome is what Tester::Evaluate(Re, Input.Expression, name, Input.EvaluationMode,
// Input.Template) gives, with Re's result limit set to NameCapacity and the places that
// PreparedExpression::CollectSpans collects: in Find mode every match (Matches), in Replace mode
// every replaced part of the new name (Replacements, without the matches). Hands the outcomes to
// Chunk chunk by chunk. Stop (when set) is asked before each name; when it says true, the run
// ends there: the chunk under way is dropped and the result is false. True when every name was
// evaluated and handed over. Raises what Chunk raises, and running out of memory, nothing else.
// Searches recurse on the machine stack: run it on a big one (Platform::RunWithStack).
bool EvaluateList(TDuzeZavId& Re, const ListInput& Input, const std::vector<std::string>& Names,
                  const ListChunking& Chunking, const ListStop& Stop, const ListChunk& Chunk);

// A file name (UTF-8 bytes, as the file system holds them) as the code page holds it, into Ansi.
// Returns whether nothing was lost: false when the name is not valid UTF-8 or holds a character
// that the code page lacks (which then became "?" or a look-alike).
bool NameToAnsi(std::string_view Utf8Name, std::string& Ansi);

// A rewritten name in the code page back to UTF-8 into Utf8Name. Returns whether nothing was
// lost (false when a double-byte sequence did not decode).
bool NameFromAnsi(std::string_view Ansi, std::string& Utf8Name);

// Why a rename would not carry the characters that the user has, from the verdicts of its
// conversions (NameToAnsi and the like): the name, or else the template, holds characters that
// the code page lacks; or else the new name lost some on its way back (NewNameHeld false), told
// by NewNameLost, which names where it goes back to. Empty when nothing was lost. The same
// verdict for kelmo-regex-rename's names and for the Names window's rows.
std::string_view LostCharacters(bool NameHeld, bool TemplateHeld, bool NewNameHeld = true,
                                std::string_view NewNameLost = {});

}  // namespace Tester
