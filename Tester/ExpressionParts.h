#pragma once

// The parts of an expression in PCRE's 8-bit syntax, each in plain words: the one parser behind
// the tree of the Explain window, the text and JSON forms of `kelmo-regex-batch --explain`, and
// "where it stopped" for a name that the expression does not match.
//
//   const Explain::Tree tree = Explain::Parse(expression);
//   for (const Explain::Part& part : tree.Parts) ... part.Kind, part.Start, part.End ...
//   std::cout << Explain::TextForm(tree);
//   const Explain::Stop stop = Explain::WhereItStopped(tree, name, limits);
//   if (stop.Found) std::cout << stop.Text;
//
// The parser reads the expression as PCRE reads it: up to its first zero byte, with the compile
// options that the tester uses (none). For every expression that PCRE compiles, its count of
// capturing groups and its table of names and numbers are PCRE's own (pcre_fullinfo); its parts
// nest without overlapping and the root covers the whole expression, so that every byte belongs
// to exactly one innermost part. For an expression that PCRE refuses, the tree holds the parts
// that it read before the place where PCRE stopped, then an Error part from there to the end,
// carrying PCRE's message and offset.
//
// The tree is flat (parents before their children, linked by index) and every walk over it is a
// loop, not a recursion: expressions of 64 KB nested thousands deep take no more stack than flat
// ones. Texts are 8-bit strings in the code page; offsets are 0-based bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Components/TDuzeZavId/EngineSearch.h"

namespace Explain {

enum class PartKind {
  Expression,   // the whole expression; the root of every tree
  Alternation,  // two or more branches separated by «|»; its parts are Branch parts
  Branch,       // one alternative of an alternation: a sequence of parts
  Literal,      // a character that stands for itself
  Escape,       // an escaped character: «\.», «\n», «\x41», «\101», «\cA»
  Quoted,       // «\Q...\E»: the text between taken as it is
  CharacterType,  // «.», «\d», «\W», «\s», «\h», «\v», «\R», «\N», «\X», «\C», «\p{L}»
  CharacterClass,  // «[...]» or «[^...]»; its parts are its members
  ClassRange,      // «a-z» inside a class; its parts are the two ends
  PosixClass,      // «[:alpha:]» or «[:^digit:]» inside a class
  Quantifier,      // a repeat; its one part is what it repeats, and its span covers both
  LiteralBraces,   // «{,3}», «{a}»: braces that PCRE reads as plain text, not a repeat
  CapturingGroup,  // «(...)», «(?<n>...)», «(?'n'...)», «(?P<n>...)»: Group, and Name if any
  NonCapturingGroup,   // «(?:...)»
  OptionGroup,         // «(?i-s:...)»: non-capturing, the options apply inside it
  AtomicGroup,         // «(?>...)»
  BranchReset,         // «(?|...)»: each branch numbers its groups from the same number
  Lookahead,           // «(?=...)»
  NegativeLookahead,   // «(?!...)»
  Lookbehind,          // «(?<=...)»
  NegativeLookbehind,  // «(?<!...)»
  OptionSetting,       // «(?i)», «(?x-s)»: options from here to the end of the enclosing group
  Comment,             // «(?#...)», and «#...» up to the line's end under free spacing
  Spacing,             // white space that free spacing («(?x)») ignores
  Anchor,              // «^», «$», «\A», «\Z», «\z», «\G»
  WordBoundary,        // «\b», «\B»
  ResetStart,          // «\K»: the reported match starts here
  BackReference,       // «\1», «\g{-1}», «\k<name>», «(?P=name)», ...
  Recursion,           // «(?R)», «(?0)»: the whole expression again
  SubroutineCall,      // «(?1)», «(?-1)», «(?&name)», «(?P>name)», «\g<name>», ...
  Conditional,         // «(?(condition)yes|no)»: its first part is the Condition or assertion
  Condition,           // «(1)», «(<name>)», «(R)», «(R&name)», «(DEFINE)»
  Callout,             // «(?C)», «(?C3)»: a call out to the program (none is installed)
  Verb,  // «(*ACCEPT)», «(*FAIL)», «(*COMMIT)», «(*PRUNE:NAME)», «(*MARK:NAME)», ...
  StartSetting,  // «(*UTF8)», «(*CRLF)», «(*LIMIT_MATCH=n)», ...: only at the very start
  Error,         // where PCRE refused the expression, to its end; Description is PCRE's message
};

// The kind's name in the JSON form and in the text form: "literal", "capturing group", ...
std::string_view KindName(PartKind Kind);

// One part of the expression.
struct Part {
  PartKind Kind = PartKind::Expression;
  std::size_t Start = 0;      // first byte of the part in the expression
  std::size_t End = 0;        // just after its last byte
  std::string Description;    // in plain words: "one digit (0-9)", "between 2 and 4 times, lazy"
  int Group = 0;              // a capturing group's number; 0 for any other part
  std::string Name;           // a capturing group's name; empty when it has none
  int Parent = -1;            // the enclosing part's index in Tree::Parts; -1 for the root
  std::vector<int> Children;  // the parts inside it, in the order of the expression
};

// PCRE's refusal of the expression.
struct ParseError {
  std::size_t Offset = 0;  // where PCRE stopped (its error offset)
  std::string Message;     // PCRE's message
};

// The parts of one expression.
struct Tree {
  std::vector<Part> Parts;  // Parts[0] is the Expression, the root; a parent comes before its parts
  std::size_t Length = 0;   // the bytes read: the expression up to its first zero byte
  bool Failed = false;      // PCRE refused the expression; Error says why and where
  ParseError Error;
  int GroupCount = 0;  // the capturing groups, as pcre_fullinfo's PCRE_INFO_CAPTURECOUNT
  // The named groups, sorted by name as PCRE's name table (PCRE_INFO_NAMETABLE) holds them.
  std::vector<std::pair<std::string, int>> Names;
};

// The parts of Expression (read up to its first zero byte). Never raises but for memory.
Tree Parse(std::string_view Expression);

// The tree as text, one part a line, indented two spaces a level:
//   capturing group 1 "title" [0,14): ...description...  `text`
std::string TextForm(const Tree& TheTree, std::string_view Expression);

// The tree as one JSON object a part, on one line: {"kind":..., "start":..., "end":...,
// "group":..., "name":..., "description":..., "parts":[...]}; group and name only for capturing
// groups, parts only for parts that have some. A refused expression adds "error": {"offset":...,
// "message":...} to the root. Quotes, backslashes and control characters are escaped; bytes of
// 128 and above stay as they are, in the code page, for the caller to convert with the rest.
std::string JsonForm(const Tree& TheTree, std::string_view Expression);

// How far the expression got in a subject that it does not match.
struct Stop {
  // True when there is an answer: the expression compiled, did not match the subject, and the
  // search did not give up. False otherwise (Reason then says why when a search gave up).
  bool Found = false;
  std::size_t MatchedEnd = 0;  // the leading text of the expression that matched: [0, MatchedEnd)
  int FailedPart = -1;         // the part that failed after it, an index in Tree::Parts
  std::size_t FailedStart = 0, FailedEnd = 0;  // its span in the expression
  // The innermost capturing group that the failed part is or lies inside: its number (0 when
  // none) and name (empty when none).
  int Group = 0;
  std::string Name;
  std::size_t Position = 0;  // the offset in the subject where the failed part was tried last
  // "matched up to `...`; `...` failed at «...▸...»"; "`...` matched nowhere in «...»" when not
  // even the first part matched. In UTF-8: the expression's and the subject's pieces converted
  // from the code page, so that the marks «, » and ▸ survive whatever the code page.
  std::string Text;
  std::string Reason;  // when a search gave up: what it means (Tester::GivenUpReason)
};

// Where TheTree's expression (Expression, as parsed) stopped in Subject: the longest leading
// sequence of parts that matches somewhere in Subject, the part after it that failed, and the
// furthest position where that part was tried. A search with the tester's compile options and
// Limits, as the tester's own search; it recurses on the machine stack (Platform::RunWithStack).
Stop WhereItStopped(const Tree& TheTree, std::string_view Expression, const std::string& Subject,
                    const DuzeZavIdDetail::TSearchLimits& Limits);

}  // namespace Explain
