// The parts in plain words, and the text and JSON forms of a tree.

#include <cstring>
#include <string>

#include "Tester/ExpressionParts.h"
#include "Tester/ExpressionPartsDetail.h"

namespace Explain {

namespace {

// One row of the fixed tables below: the exact spelling looked for and the plain words it stands
// for. Both pointers are to string literals, so rows own nothing and the tables can be static.
struct Word {
  const char* Key;
  const char* Text;
};

// Scans the table from the top and returns the text of the first row whose key equals Key in
// length and content, so a prefix does not count: "\01" does not find the row "\0". Otherwise is
// returned untouched when no row fits; passing nullptr lets a caller tell "not in the table" from
// a found text and go on with other rules.
const char* Lookup(const Word* Words, std::size_t Count, std::string_view Key,
                   const char* Otherwise) {
  for (std::size_t i = 0; i < Count; ++i)
    if (Key == Words[i].Key) return Words[i].Text;
  return Otherwise;
}

// A piece of the expression for a description: quoted, control characters as escapes.
std::string Quote(std::string_view Text) {
  std::string out = "'";
  for (const char c : Text) {
    // The cast matters where char is signed: bytes of 128 and above would be negative, hence below
    // 32, and would be escaped instead of passing through in the code page.
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      // The high half of the byte comes first, then the low half, so that a line feed (10) becomes
      // \x0a.
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  // The result has one quote at each end even for empty text. Excerpt depends on this when it
  // overwrites the first and last characters.
  return out + "'";
}

// Types with a fixed spelling come from the table; whatever is not there is taken for a Unicode
// property, \p or \P. The property keeps its braces, so \p{L} gives '{L}' and \pL gives 'L'. A new
// type needs a row here, or it would be described as a property.
std::string DescribeType(std::string_view Text) {
  static const Word kTypes[] = {
      {".", "any character except a newline"},
      {"\\d", "a digit"},
      {"\\D", "any character but a digit"},
      {"\\w", "a word character (a letter or digit of the code page, or '_')"},
      {"\\W", "any character but a word character"},
      {"\\s", "a white-space character"},
      {"\\S", "any character but white space"},
      {"\\h", "a horizontal white-space character (space, tab, ...)"},
      {"\\H", "any character but horizontal white space"},
      {"\\v", "a vertical white-space character (line feed, form feed, ...)"},
      {"\\V", "any character but vertical white space"},
      {"\\R", "a line break (CR LF, LF, CR, ...)"},
      {"\\N", "any character except a newline"},
      {"\\X", "an extended grapheme cluster"},
      {"\\C", "one byte"},
  };
  const char* word = Lookup(kTypes, std::size(kTypes), Text, nullptr);
  if (word) return word;
  if (Text.size() > 2 && Text[1] == 'P')
    return "a character without the Unicode property " + Quote(Text.substr(2));
  return "a character with the Unicode property " + Quote(Text.substr(2));
}

// Works from the special spellings to the general one: named escapes, then numeric codes by the
// byte after the backslash, then the escaped character itself. InClass is needed because \b inside
// brackets means a backspace, while outside them it is a word boundary, a different kind of part.
std::string DescribeEscape(std::string_view Text, bool InClass) {
  static const Word kNamed[] = {{"\\n", "a line feed"},    {"\\r", "a carriage return"},
                                {"\\t", "a tab"},          {"\\f", "a form feed"},
                                {"\\e", "an escape (27)"}, {"\\a", "a bell (7)"},
                                {"\\0", "a zero byte"}};
  // This test must stay ahead of the reads of Text[1] below, which need a second byte.
  if (Text.size() < 2) return "a backslash at the end of the expression";
  if (InClass && Text == "\\b") return "a backspace (8)";
  // The table is asked before the octal rule: the bare \0 is found here as a zero byte, while \012
  // equals no key and goes on to be described by its octal code 012.
  const char* named = Lookup(kNamed, std::size(kNamed), Text, nullptr);
  if (named) return named;
  const char c = Text[1];
  if (c == 'x' || c == 'o')
    return "the character with the code " + std::string(Text.substr(2)) +
           (c == 'x' ? " (hexadecimal)" : " (octal)");
  // \101 arrives here with '1' as its second byte and keeps all its digits: "the octal code 101".
  if (c >= '0' && c <= '7')
    return "the character with the octal code " + std::string(Text.substr(1));
  if (c == 'c') return "the control character Ctrl+" + std::string(Text.substr(2));
  return "the character " + Quote(Text.substr(1));
}

// Splits a repeat such as "{2,4}?" into its mode mark and its counts. The '?' is taken off as
// "lazy", leaving "{2,4}"; the inner text "2,4" has its comma at 1, which gives "between 2 and 4
// times, lazy (as few as it can)". Token must not be empty and must begin with the repeat sign
// itself, not with the operand.
std::string DescribeQuantifier(std::string_view Token) {
  std::string mode = ", greedy (as many as it can)";
  // The length test keeps a lone "?" or "+" from being taken for a mode mark: there the character
  // is the repeat itself, and only a second one, as in "+?" or "++", changes the mode.
  if (Token.size() > 1 && (Token.back() == '?' || Token.back() == '+') && Token.front() != '{') {
    mode = Token.back() == '?' ? ", lazy (as few as it can)" : ", possessive (never gives back)";
    Token.remove_suffix(1);
  } else if (Token.front() == '{' && Token.back() != '}') {
    mode = Token.back() == '?' ? ", lazy (as few as it can)" : ", possessive (never gives back)";
    Token.remove_suffix(1);
  }
  if (Token == "*") return "zero or more times" + mode;
  if (Token == "+") return "one or more times" + mode;
  if (Token == "?") return "optional (zero times or once)" + mode;
  const std::string_view inner = Token.substr(1, Token.size() - 2);
  const std::size_t comma = inner.find(',');
  // The mode is left out for an exact count, since with equal lower and upper bounds there is no
  // choice between more and fewer repeats.
  if (comma == std::string_view::npos) return "exactly " + std::string(inner) + " times";
  // The comma is the last character, so there is no upper bound: "{3,}" has the inner text "3,",
  // where comma is 1 and the size is 2, giving "3 or more times".
  if (comma + 1 == inner.size())
    return std::string(inner.substr(0, comma)) + " or more times" + mode;
  return "between " + std::string(inner.substr(0, comma)) + " and " +
         std::string(inner.substr(comma + 1)) + " times" + mode;
}

std::string DescribePosix(std::string_view Text) {
  static const Word kClasses[] = {{"alpha", "a letter"},
                                  {"digit", "a digit"},
                                  {"alnum", "a letter or digit"},
                                  {"space", "a white-space character"},
                                  {"upper", "an uppercase letter"},
                                  {"lower", "a lowercase letter"},
                                  {"punct", "a punctuation character"},
                                  {"print", "a printing character, space included"},
                                  {"graph", "a printing character other than space"},
                                  {"cntrl", "a control character"},
                                  {"xdigit", "a hexadecimal digit"},
                                  {"word", "a word character"},
                                  {"blank", "a space or tab"},
                                  {"ascii", "an ASCII character"},
                                  {"<", "the start of a word"},
                                  {">", "the end of a word"}};
  // Cuts off "[:" and ":]", two bytes each: "[:^digit:]" has 10 bytes, so 6 are kept from offset
  // 2, "^digit". The size test stops the unsigned subtraction from wrapping round on a shorter
  // text. Text still needs two bytes, or substr throws.
  std::string_view name = Text.substr(2, Text.size() >= 4 ? Text.size() - 4 : 0);
  const bool negated = !name.empty() && name.front() == '^';
  // The caret must go before the lookup, because the keys hold the plain names; the negation comes
  // back as a "not " before the words found.
  if (negated) name.remove_prefix(1);
  const std::string what = Lookup(kClasses, std::size(kClasses), name, "an unknown POSIX class");
  return negated ? "not " + what : what;
}

// Takes the bare letters, without "(?" or the closing mark, and joins their meanings with commas.
// For "i-s" it gives "ignoring case, not '.' matching newlines too".
std::string DescribeOptions(std::string_view Letters) {
  static const Word kOptions[] = {{"i", "ignoring case"},
                                  {"m", "^ and $ at every line"},
                                  {"s", "'.' matching newlines too"},
                                  {"x", "free spacing (white space and # comments ignored)"},
                                  {"J", "duplicate group names allowed"},
                                  {"U", "repeats lazy unless marked '?'"},
                                  {"X", "unknown escapes refused"}};
  std::string out;
  // Once a '-' is met, the flag stays off for the rest of the letters, so in "i-sx" both s and x
  // are switched off.
  bool on = true;
  for (const char c : Letters) {
    if (c == '-') {
      on = false;
      continue;
    }
    if (!out.empty()) out += ", ";
    out += (on ? "" : "not ");
    // The view has an explicit length of 1 because c is a single char with no terminating zero
    // after it.
    out += Lookup(kOptions, std::size(kOptions), std::string_view(&c, 1), "?");
  }
  // Reached with nothing written when there are no letters, or just a '-'.
  return out.empty() ? "no change of options" : out;
}

// Reduces the many spellings of a reference to its bare number or name in two steps, the opening
// form and then the brackets, and chooses the words by the first character left. "\g{-1}" loses
// "\g", then the braces, and "-1" becomes "the group 1 before this point". Kind decides whether
// the matched text or the group's expression is meant.
std::string DescribeReference(std::string_view Text, PartKind Kind) {
  // The number or name between the form's brackets: \1, \g{-1}, \k<n>, (?P=n), (?1), (?&n), ...
  std::string_view ref = Text;
  // The order counts because the loop stops at the first prefix that fits: "(?" and "\" begin the
  // longer forms too and have to come after them. With "(?" first, "(?P=n)" would leave "P=n" and
  // that would be quoted as the name.
  for (const char* prefix : {"(?P=", "(?P>", "(?&", "(?", "\\g", "\\k", "\\"})
    if (ref.substr(0, std::strlen(prefix)) == prefix) {
      ref.remove_prefix(std::strlen(prefix));
      break;
    }
  // strchr also finds the terminating zero of its list, so a zero byte would count as a bracket
  // without the last test.
  while (!ref.empty() && std::strchr("{<'", ref.front()) && ref.front() != '\0')
    ref.remove_prefix(1);
  while (!ref.empty() && std::strchr("}>')", ref.back()) && ref.back() != '\0')
    ref.remove_suffix(1);
  std::string group;
  if (!ref.empty() && (ref.front() == '-' || ref.front() == '+'))
    group = std::string("the group ") + std::string(ref.substr(1)) +
            (ref.front() == '-' ? " before this point" : " after this point");
  else if (!ref.empty() && ref.front() >= '0' && ref.front() <= '9')
    group = "group " + std::string(ref);
  else
    group = "the group named " + Quote(ref);
  if (Kind == PartKind::BackReference) return "the same text as " + group + " matched";
  return "the expression of " + group + " again, here (a subroutine call)";
}

// Text holds the condition with its parentheses, which are cut off first. Fixed words and the
// recursion forms are tested before numbers and names, so that "(R)" and "(DEFINE)" are not
// described as named groups.
std::string DescribeCondition(std::string_view Text) {
  std::string_view inner = Text.substr(1, Text.size() >= 2 ? Text.size() - 2 : 0);
  if (inner == "DEFINE") return "never true: the groups in it are only defined, to be called";
  if (inner == "R") return "true inside a recursion";
  // Must come before the general test for a leading 'R' below, which would otherwise take "R&name"
  // and report "&name" as a group number.
  if (inner.substr(0, 2) == "R&")
    return "true inside a call of the group named " + Quote(inner.substr(2));
  if (!inner.empty() && inner.front() == 'R')
    return "true inside a call of group " + std::string(inner.substr(1));
  // Drops the delimiters of "<name>" or "'name'", one byte at each end, so that the name is quoted
  // once, in the same way as a bare one.
  if (!inner.empty() && (inner.front() == '<' || inner.front() == '\''))
    inner = inner.substr(1, inner.size() >= 2 ? inner.size() - 2 : 0);
  // A sign is kept as written: "(-1)" gives "true when group -1 has matched".
  if (!inner.empty() && ((inner.front() >= '0' && inner.front() <= '9') || inner.front() == '+' ||
                         inner.front() == '-'))
    return "true when group " + std::string(inner) + " has matched";
  return "true when the group named " + Quote(inner) + " has matched";
}

std::string DescribeVerb(std::string_view Text) {
  static const Word kVerbs[] = {{"ACCEPT", "ends the match here, successfully"},
                                {"FAIL", "fails here, so that the engine backtracks"},
                                {"F", "fails here, so that the engine backtracks"},
                                {"COMMIT", "no match at all if what follows fails"},
                                {"PRUNE", "no match from this start if what follows fails"},
                                {"SKIP", "the next try starts here if what follows fails"},
                                {"THEN", "the next alternative is tried if what follows fails"},
                                {"MARK", "sets a mark, which PCRE reports with the result"},
                                {"", "sets a mark, which PCRE reports with the result"}};
  // Removes "(*" and ")", three bytes in all: "(*PRUNE:NAME)" leaves "PRUNE:NAME".
  std::string_view inner = Text.substr(2, Text.size() >= 3 ? Text.size() - 3 : 0);
  const std::size_t colon = inner.find(':');
  // Without a colon the position is npos, and substr then takes the whole text as the verb, so
  // both forms share this line. Only the part before the colon is looked up; the rest is added as
  // the name.
  const std::string_view verb = inner.substr(0, colon);
  std::string out = Lookup(kVerbs, std::size(kVerbs), verb, "a verb that PCRE does not know");
  if (colon != std::string_view::npos) out += " (named " + Quote(inner.substr(colon + 1)) + ")";
  return out;
}

std::string DescribeStartSetting(std::string_view Text) {
  static const Word kSettings[] = {{"UTF8", "the expression and the subject read as UTF-8"},
                                   {"UTF", "the expression and the subject read as UTF-8"},
                                   {"UCP", "\\d, \\w, \\s and POSIX classes by Unicode properties"},
                                   {"NO_AUTO_POSSESS", "no automatic possessive repeats"},
                                   {"NO_START_OPT", "no start-of-match optimizations"},
                                   {"CR", "newline is CR"},
                                   {"LF", "newline is LF"},
                                   {"CRLF", "newline is CR LF"},
                                   {"ANYCRLF", "newline is CR, LF or CR LF"},
                                   {"ANY", "newline is any line break"},
                                   {"BSR_ANYCRLF", "\\R means CR, LF or CR LF"},
                                   {"BSR_UNICODE", "\\R means any line break"}};
  const std::string_view inner = Text.substr(2, Text.size() >= 3 ? Text.size() - 3 : 0);
  const std::size_t equals = inner.find('=');
  // Settings with a value are told apart by the first 11 bytes, the length of "LIMIT_MATCH".
  // "LIMIT_MATCH=1000" gives "at most 1000 steps of the matcher"; another name with '=' is
  // described as a limit on recursion depth. They are handled before the table, whose keys have no
  // values.
  if (equals != std::string_view::npos)
    return std::string(inner.substr(0, 11) == "LIMIT_MATCH" ? "at most " : "recursion at most ") +
           std::string(inner.substr(equals + 1)) +
           (inner.substr(0, 11) == "LIMIT_MATCH" ? " steps of the matcher" : " levels deep");
  return Lookup(kSettings, std::size(kSettings), inner, "a start setting");
}

// Declared ahead because DescribePart, defined first, passes on to it the kinds it does not handle
// itself.
std::string DescribeGroup(const Tree& TheTree, const Part& ThePart, std::string_view Text);

// The two marks are removed independently, since a quotation may run to the end of the expression
// without its \E. A lone \E is tested first; otherwise it would be stripped as a closing mark and
// reported as an empty quotation.
std::string DescribeQuoted(std::string_view Text) {
  if (Text == "\\E") return "'\\E' without '\\Q': ignored";
  if (Text.size() >= 2 && Text.substr(0, 2) == "\\Q") Text.remove_prefix(2);
  if (Text.size() >= 2 && Text.substr(Text.size() - 2) == "\\E") Text.remove_suffix(2);
  if (Text.empty()) return "an empty quotation: ignored";
  return "the text " + Quote(Text) + ", taken as it is";
}

// The choice of words goes by bytes: a literal part longer than one byte is called a text.
std::string DescribeLiteral(std::string_view Text) {
  return (Text.size() == 1 ? "the character " : "the text ") + Quote(Text);
}

// Climbs the parent links through ClassRange parts, because the ends of a range are children of
// the range and not of the class. In "[\b-z]" the \b goes from ClassRange to CharacterClass and
// gets true. Any other kind on the way ends the climb with false, as does passing the root, whose
// parent is -1.
bool InClass(const Tree& TheTree, const Part& ThePart) {
  for (int up = ThePart.Parent; up >= 0; up = TheTree.Parts[up].Parent) {
    const PartKind kind = TheTree.Parts[up].Kind;
    if (kind == PartKind::CharacterClass) return true;
    if (kind != PartKind::ClassRange) return false;
  }
  return false;
}

// Chooses the words by the part's kind. The kinds here need little more than their own text; the
// default case hands the rest, mostly those with parts inside, to DescribeGroup. A new PartKind
// needs a case in one of the two, or its description stays empty.
std::string DescribePart(const Tree& TheTree, const Part& ThePart, std::string_view Text) {
  switch (ThePart.Kind) {
    case PartKind::Literal:
      return DescribeLiteral(Text);
    case PartKind::Escape:
      return DescribeEscape(Text, InClass(TheTree, ThePart));
    case PartKind::Quoted:
      return DescribeQuoted(Text);
    case PartKind::CharacterType:
      return DescribeType(Text);
    case PartKind::PosixClass:
      return DescribePosix(Text);
    case PartKind::LiteralBraces:
      return "the text " + Quote(Text) + ": PCRE reads these braces as text, not as a repeat";
    case PartKind::Comment:
      return "a comment, ignored";
    case PartKind::Spacing:
      return "white space, ignored under free spacing";
    case PartKind::WordBoundary:
      return Text == "\\b" ? "a word boundary" : "not a word boundary";
    case PartKind::ResetStart:
      return "the match that is reported starts here";
    case PartKind::BackReference:
    case PartKind::SubroutineCall:
      return DescribeReference(Text, ThePart.Kind);
    case PartKind::Recursion:
      return "the whole expression again, here (a recursion)";
    case PartKind::Condition:
      return DescribeCondition(Text);
    case PartKind::Callout:
      return "a callout: none is installed, so it does nothing";
    case PartKind::Verb:
      return DescribeVerb(Text);
    case PartKind::StartSetting:
      return DescribeStartSetting(Text);
    case PartKind::OptionSetting:
      // "(?i-s)" without its first two bytes and its last leaves "i-s", the bare letters that
      // DescribeOptions expects.
      return "to the end of the group: " + DescribeOptions(Text.substr(2, Text.size() - 3));
    case PartKind::Error:
      // Read from the tree and not from the part, so TheTree.Error must be filled in before the
      // descriptions are made.
      return TheTree.Error.Message;
    default:
      return DescribeGroup(TheTree, ThePart, Text);
  }
}

std::string DescribeAnchor(std::string_view Text) {
  static const Word kAnchors[] = {
      {"^", "the start of the subject (of every line under (?m))"},
      {"$", "the end of the subject, or before a newline at its end (every line under (?m))"},
      {"\\A", "the start of the subject"},
      {"\\Z", "the end of the subject, or before a newline at its end"},
      {"\\z", "the very end of the subject"},
      {"\\G", "the position where the search started"}};
  return Lookup(kAnchors, std::size(kAnchors), Text, "an anchor");
}

// Describes the kinds whose words depend on the tree as well as on the text: the count of groups,
// the number of children, or where a child ends. Those fields must be final by the time this runs.
std::string DescribeGroup(const Tree& TheTree, const Part& ThePart, std::string_view Text) {
  switch (ThePart.Kind) {
    case PartKind::Expression:
      return "the whole expression: " + std::to_string(TheTree.GroupCount) + " capturing group" +
             (TheTree.GroupCount == 1 ? "" : "s");
    case PartKind::Alternation:
      return "one of " + std::to_string(ThePart.Children.size()) + " alternatives";
    case PartKind::Branch:
      return "an alternative";
    case PartKind::CharacterClass:
      return Text.size() > 1 && Text[1] == '^' ? "one character that is none of these"
                                               : "one character that is one of these";
    case PartKind::ClassRange:
      return "a character in the range " + Quote(Text);
    case PartKind::Quantifier: {
      // The part's span covers the operand and the repeat, so the repeat's own token starts where
      // the last child ends. For "b{2,4}?" starting at 1, the operand ends at 2, and substr(1)
      // gives "{2,4}?". The part must have a child, since back() on an empty vector is undefined.
      const std::size_t operandEnd = TheTree.Parts[ThePart.Children.back()].End;
      return DescribeQuantifier(Text.substr(operandEnd - ThePart.Start));
    }
    case PartKind::CapturingGroup:
      return "capturing group " + std::to_string(ThePart.Group) +
             (ThePart.Name.empty() ? "" : ", named " + Quote(ThePart.Name));
    case PartKind::NonCapturingGroup:
      return "a group that does not capture";
    case PartKind::OptionGroup: {
      // The first colon is the one that ends the option letters, even if the group's body has
      // others: in "(?i-s:a:b)" it is at 5, and the 3 bytes from offset 2 are "i-s".
      const std::size_t colon = Text.find(':');
      return "a group that does not capture, with " + DescribeOptions(Text.substr(2, colon - 2));
    }
    case PartKind::AtomicGroup:
      return "an atomic group: what it matched is never given back";
    case PartKind::BranchReset:
      return "a branch reset: every alternative numbers its groups from the same number";
    case PartKind::Lookahead:
      return "followed by this (a lookahead, which consumes nothing)";
    case PartKind::NegativeLookahead:
      return "not followed by this (a negative lookahead)";
    case PartKind::Lookbehind:
      return "preceded by this (a lookbehind, which consumes nothing)";
    case PartKind::NegativeLookbehind:
      return "not preceded by this (a negative lookbehind)";
    case PartKind::Conditional:
      return "a conditional: the first alternative when the condition holds, else the second";
    case PartKind::Anchor:
      return DescribeAnchor(Text);
    default:
      return std::string();
  }
}

// The names are indexed by the enum's numeric value, so they must stay in the order of PartKind,
// with one entry for each. A kind added in the middle of the enum without a name at the same place
// would shift the names after it, and one added at the end would read past the array.
std::string_view KindText(PartKind Kind) {
  static const char* const kNames[] = {"expression",
                                       "alternation",
                                       "branch",
                                       "literal",
                                       "escape",
                                       "quoted",
                                       "character type",
                                       "character class",
                                       "class range",
                                       "posix class",
                                       "quantifier",
                                       "literal braces",
                                       "capturing group",
                                       "non-capturing group",
                                       "option group",
                                       "atomic group",
                                       "branch reset",
                                       "lookahead",
                                       "negative lookahead",
                                       "lookbehind",
                                       "negative lookbehind",
                                       "option setting",
                                       "comment",
                                       "spacing",
                                       "anchor",
                                       "word boundary",
                                       "reset start",
                                       "back reference",
                                       "recursion",
                                       "subroutine call",
                                       "conditional",
                                       "condition",
                                       "callout",
                                       "verb",
                                       "start setting",
                                       "error"};
  return kNames[static_cast<int>(Kind)];
}

}  // namespace

}  // namespace Explain

namespace Explain {

// The view is of a string literal, so it stays valid for as long as the program runs.
std::string_view KindName(PartKind Kind) {
  return KindText(Kind);
}

// Changes nothing but Description. It has to run once the parts, their spans and links, GroupCount
// and Error are in place, since the descriptions draw on all of them.
void Detail::Describe(Tree& TheTree, std::string_view Expression) {
  for (Part& part : TheTree.Parts) {
    // Both ends are limited to the expression, first the end and then the start to that end. So
    // start <= end <= size holds, which keeps substr from throwing and the length from wrapping
    // below zero.
    const std::size_t end = std::min(part.End, Expression.size());
    const std::size_t start = std::min(part.Start, end);
    part.Description = DescribePart(TheTree, part, Expression.substr(start, end - start));
  }
}

}  // namespace Explain

namespace Explain {

namespace {

// The part's text for the text form: at most 60 bytes, control characters escaped.
std::string Excerpt(std::string_view Expression, const Part& ThePart) {
  const std::size_t end = std::min(ThePart.End, Expression.size());
  std::string_view text = Expression.substr(std::min(ThePart.Start, end));
  text = text.substr(0, end - std::min(ThePart.Start, end));
  const bool cut = text.size() > 60;
  // The cut is made before quoting, so the limit counts bytes of the expression and not of the
  // output: a control character takes four characters once escaped, and 60 of them would give 240.
  std::string out = Quote(text.substr(0, 60));
  // Replaces the quotes that Quote put at both ends, which sets an excerpt apart from the quoted
  // pieces in descriptions.
  out.front() = '`';
  out.back() = '`';
  return cut ? out + "..." : out;
}

void AppendJsonString(std::string_view Text, std::string& Out) {
  Out += '"';
  for (const char c : Text) {
    // Unsigned, so that bytes of 128 and above fail the test for control characters and are copied
    // as they are, and so that the shift below gives an index from 0 to 15.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      Out += '\\';
      Out += c;
    } else if (byte < 32 || byte == 127) {
      static const char kHex[] = "0123456789abcdef";
      Out += "\\u00";
      Out += kHex[byte >> 4];
      Out += kHex[byte & 15];
    } else {
      Out += c;
    }
  }
  Out += '"';
}

// Writes a part's own fields and leaves its object open: JsonForm adds the children and the
// closing brace. A field added here must therefore bring its comma before it and not after it.
void AppendJsonHead(const Tree& TheTree, int Index, std::string& Out) {
  const Part& part = TheTree.Parts[Index];
  Out += "{\"kind\":";
  AppendJsonString(KindName(part.Kind), Out);
  Out += ",\"start\":" + std::to_string(part.Start) + ",\"end\":" + std::to_string(part.End);
  if (part.Kind == PartKind::CapturingGroup) {
    Out += ",\"group\":" + std::to_string(part.Group);
    if (!part.Name.empty()) {
      Out += ",\"name\":";
      AppendJsonString(part.Name, Out);
    }
  }
  Out += ",\"description\":";
  AppendJsonString(part.Description, Out);
  if (Index == 0 && TheTree.Failed) {
    Out += ",\"error\":{\"offset\":" + std::to_string(TheTree.Error.Offset) + ",\"message\":";
    AppendJsonString(TheTree.Error.Message, Out);
    Out += '}';
  }
}

}  // namespace

// Visits parents before children with its own stack in place of recursion, so nesting depth costs
// heap and not machine stack. The tree must have its root, because Parts[0] is read at once.
std::string TextForm(const Tree& TheTree, std::string_view Expression) {
  std::string out;
  out.reserve(TheTree.Parts.size() * 128);
  std::vector<std::pair<int, int>> pending{{0, 0}};  // part, depth
  while (!pending.empty()) {
    // Copied and not bound by reference, because the entry is removed on the next line while both
    // values are still needed.
    const auto [index, depth] = pending.back();
    pending.pop_back();
    const Part& part = TheTree.Parts[index];
    // Deep nesting is told by a number rather than by hundreds of spaces.
    out.append(static_cast<std::size_t>(std::min(depth, 30)) * 2, ' ');
    // At depth 31 the line has 60 spaces, the same as at depth 30, and then "(depth 31) ".
    if (depth > 30) out += "(depth " + std::to_string(depth) + ") ";
    out += KindName(part.Kind);
    if (part.Kind == PartKind::CapturingGroup) {
      out += ' ' + std::to_string(part.Group);
      if (!part.Name.empty()) out += " <" + part.Name + '>';
    }
    out += " [" + std::to_string(part.Start) + ',' + std::to_string(part.End) + ") ";
    out += Excerpt(Expression, part) + ": " + part.Description + '\n';
    // Pushed last to first, so that the first child is on top and comes out next, with everything
    // under it, before its siblings. This keeps the lines in the order of the expression.
    for (auto child = part.Children.rbegin(); child != part.Children.rend(); ++child)
      pending.emplace_back(*child, depth + 1);
  }
  return out;
}

// Unlike the text form, an object has to be closed after its children, so an entry stays on the
// stack until all its parts are written. For a root with two leaves the output runs: root head,
// "parts":[, first head, }, comma, second head, }, and finally ]}.
std::string JsonForm(const Tree& TheTree, std::string_view) {
  std::string out;
  out.reserve(TheTree.Parts.size() * 128);
  // Each entry: a part and how many of its parts are written already.
  std::vector<std::pair<int, std::size_t>> open{{0, 0}};
  AppendJsonHead(TheTree, 0, out);
  while (!open.empty()) {
    auto& [index, done] = open.back();
    const std::vector<int>& children = TheTree.Parts[index].Children;
    // True at once for a part without children, which gets a plain brace because no "parts" array
    // was opened for it.
    if (done == children.size()) {
      out += children.empty() ? "}" : "]}";
      open.pop_back();
      continue;
    }
    out += done == 0 ? ",\"parts\":[" : ",";
    // The count is advanced through the reference before emplace_back below, which may move the
    // vector's storage and leave index and done dangling. Neither may be used after that call; the
    // next round binds them afresh.
    const int child = children[done++];
    AppendJsonHead(TheTree, child, out);
    open.emplace_back(child, 0);
  }
  return out;
}

}  // namespace Explain
