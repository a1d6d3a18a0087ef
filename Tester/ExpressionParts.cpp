#include "Tester/ExpressionParts.h"

#include <pcre.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Components/TDuzeZavId/PcreBinding.h"
#include "Tester/ExpressionPartsDetail.h"

namespace Explain {

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}
bool IsOctal(char C) {
  return C >= '0' && C <= '7';
}
bool IsAlpha(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}
// A character of a group's name: a word character; bytes above 127 may be word characters in
// the locale's tables, and where they are not PCRE refuses the name, so they are taken here.
bool IsNameChar(char C) {
  return IsAlpha(C) || IsDigit(C) || C == '_' || static_cast<unsigned char>(C) >= 128;
}
bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\v' || C == '\f' || C == '\r';
}
bool IsOptionLetter(char C) {
  return std::strchr("imsxJUX", C) != nullptr && C != '\0';
}

// The kinds of the parts that a search passes over without matching anything.
bool IsIgnorable(PartKind Kind) {
  return Kind == PartKind::Spacing || Kind == PartKind::Comment;
}

// One open group (or the whole expression) while the parser reads on.
struct Frame {
  int Group = 0;         // the group's part
  int Items = 0;         // the part that takes the next item: the group, or its current Branch
  int Alternation = -1;  // its Alternation once a «|» was read
  std::size_t ContentStart = 0;  // where the group's first branch begins
  std::size_t Head = 0;          // children of the group before its branches (a Condition)
  bool ExtendedOutside = false;  // free spacing outside the group, restored when it closes
  bool BranchReset = false;
  bool AwaitingCondition = false;  // a conditional whose assertion is still to come
  int CapturesAtOpen = 0;          // a branch reset's count of groups when it opened
  int CapturesMax = 0;             // and the most that a branch of it reached
};

class Parser {
 public:
  Parser(std::string_view Text, Tree& Out) : text_(Text), tree_(Out) {}
  void Run(std::size_t Stop);

 private:
  char At(std::size_t I) const { return I < stop_ ? text_[I] : '\0'; }
  bool Has(std::size_t I, const char* Word) const {
    const std::size_t n = std::strlen(Word);
    return I + n <= stop_ && text_.compare(I, n, Word) == 0;
  }
  int NewPart(PartKind Kind, std::size_t Start, std::size_t End);
  void Attach(int Parent, int Child);
  // A part that the engine passes over: spacing, comments, an empty «\Q\E» or a lone «\E».
  bool Ignorable(int Index) const {
    const Part& part = tree_.Parts[Index];
    if (part.Kind == PartKind::Quoted)
      return text_.substr(part.Start, part.End - part.Start) == "\\E" ||
             text_.substr(part.Start, part.End - part.Start) == "\\Q\\E";
    return IsIgnorable(part.Kind);
  }
  int Add(PartKind Kind, std::size_t Start, std::size_t End) {
    const int part = NewPart(Kind, Start, End);
    Attach(frames_.back().Items, part);
    return part;
  }
  void ReadStartSettings();
  void ReadItem();
  void ReadBackslash();
  void ReadLiteral(std::size_t Length);
  void ReadBrace();
  bool ReadQuantifier();
  void WrapLast(std::size_t End);
  void ReadClass();
  std::size_t ReadClassMember(int Class, PartKind& Kind);
  std::size_t ReadPosix(std::size_t I) const;
  void ReadOpen();
  bool ReadQuestionGroup();
  bool ReadNamedForms(std::size_t I);
  bool ReadCallForms(std::size_t I);
  bool ReadOptions(std::size_t I);
  void ReadConditional();
  void ReadVerb();
  void OpenGroup(PartKind Kind, std::size_t Start, std::size_t ContentStart);
  void NameGroup(int Part, std::size_t NameStart, std::size_t NameEnd);
  void ReadBar();
  void CloseGroup(std::size_t End, bool Closed);
  void ReadSpacing();
  std::size_t NewlineAt(std::size_t I) const;
  std::size_t Escaped(std::size_t I, bool InClass, PartKind& Kind) const;
  std::size_t Scan(std::size_t I, char Close) const;

  std::string_view text_;
  Tree& tree_;
  std::size_t stop_ = 0;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  bool extended_ = false;
  int captures_ = 0;
  char newline_ = 'n';  // 'n' LF, 'r' CR, 'c' CRLF, 'a' any of CR, LF, CRLF, '*' any newline
  std::vector<std::pair<std::string, int>> names_;
};

int Parser::NewPart(PartKind Kind, std::size_t Start, std::size_t End) {
  Part part;
  part.Kind = Kind;
  part.Start = Start;
  part.End = End;
  tree_.Parts.push_back(std::move(part));
  return static_cast<int>(tree_.Parts.size()) - 1;
}

void Parser::Attach(int Parent, int Child) {
  tree_.Parts[Child].Parent = Parent;
  tree_.Parts[Parent].Children.push_back(Child);
}

void Parser::Run(std::size_t Stop) {
  stop_ = Stop;
  NewPart(PartKind::Expression, 0, Stop);
  Frame root;
  frames_.push_back(root);
  ReadStartSettings();
  frames_.back().ContentStart = pos_;
  frames_.back().Head = tree_.Parts[0].Children.size();
  while (pos_ < stop_) ReadItem();
  while (!frames_.empty()) CloseGroup(stop_, false);
  std::stable_sort(names_.begin(), names_.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
  tree_.Names = std::move(names_);
}

// «(*UTF8)», «(*CRLF)», «(*LIMIT_MATCH=100)», ...: settings that PCRE reads only at the start.
void Parser::ReadStartSettings() {
  static const char* const kNames[] = {"UTF8)",         "UTF)",  "UCP)",         "NO_AUTO_POSSESS)",
                                       "NO_START_OPT)", "CRLF)", "CR)",          "LF)",
                                       "ANYCRLF)",      "ANY)",  "BSR_ANYCRLF)", "BSR_UNICODE)"};
  for (;;) {
    if (!Has(pos_, "(*")) return;
    std::size_t end = 0;
    for (const char* name : kNames)
      if (Has(pos_ + 2, name)) end = pos_ + 2 + std::strlen(name);
    if (end == 0 && (Has(pos_ + 2, "LIMIT_MATCH=") || Has(pos_ + 2, "LIMIT_RECURSION="))) {
      std::size_t i = text_.find('=', pos_) + 1;
      const std::size_t digits = i;
      while (IsDigit(At(i))) ++i;
      if (i > digits && At(i) == ')') end = i + 1;
    }
    if (end == 0) return;
    const std::string_view name = text_.substr(pos_ + 2, end - pos_ - 3);
    if (name == "CR") newline_ = 'r';
    if (name == "LF") newline_ = 'n';
    if (name == "CRLF") newline_ = 'c';
    if (name == "ANYCRLF") newline_ = 'a';
    if (name == "ANY") newline_ = '*';
    Add(PartKind::StartSetting, pos_, end);
    pos_ = end;
  }
}

void Parser::ReadItem() {
  const char c = text_[pos_];
  if (extended_ && (IsSpace(c) || c == '#')) return ReadSpacing();
  if (ReadQuantifier()) return;
  switch (c) {
    case '\\':
      return ReadBackslash();
    case '[':
      return ReadClass();
    case '(':
      return ReadOpen();
    case ')':
      if (frames_.size() > 1) return CloseGroup(pos_ + 1, true), void(++pos_);
      return ReadLiteral(1);
    case '|':
      return ReadBar();
    case '^':
    case '$':
      Add(PartKind::Anchor, pos_, pos_ + 1);
      ++pos_;
      return;
    case '.':
      Add(PartKind::CharacterType, pos_, pos_ + 1);
      ++pos_;
      return;
    case '{':
      return ReadBrace();
    default:
      return ReadLiteral(1);
  }
}

// A plain character: joined to the plain characters right before it into one Literal part.
void Parser::ReadLiteral(std::size_t Length) {
  Part& items = tree_.Parts[frames_.back().Items];
  if (!items.Children.empty()) {
    Part& last = tree_.Parts[items.Children.back()];
    if (last.Kind == PartKind::Literal && last.End == pos_ && text_[last.Start] != '\\') {
      last.End += Length;
      pos_ += Length;
      return;
    }
  }
  Add(PartKind::Literal, pos_, pos_ + Length);
  pos_ += Length;
}

// White space and «#» comments that free spacing ignores.
void Parser::ReadSpacing() {
  if (text_[pos_] == '#') {
    std::size_t i = pos_ + 1;
    while (i < stop_ && NewlineAt(i) == 0) ++i;
    Add(PartKind::Comment, pos_, i);
    pos_ = i;
    return;
  }
  std::size_t i = pos_;
  while (i < stop_ && IsSpace(text_[i])) ++i;
  Add(PartKind::Spacing, pos_, i);
  pos_ = i;
}

// The length of the newline (in the convention that the start settings chose) at I; 0 for none.
std::size_t Parser::NewlineAt(std::size_t I) const {
  const char c = At(I);
  switch (newline_) {
    case 'n':
      return c == '\n' ? 1 : 0;
    case 'r':
      return c == '\r' ? 1 : 0;
    case 'c':
      return c == '\r' && At(I + 1) == '\n' ? 2 : 0;
    case 'a':
      return c == '\r' ? (At(I + 1) == '\n' ? 2 : 1) : c == '\n' ? 1 : 0;
    default:
      if (c == '\r') return At(I + 1) == '\n' ? 2 : 1;
      return c == '\n' || c == '\v' || c == '\f' || c == '\x85' ? 1 : 0;
  }
}

// The end of a counted repeat «{n}», «{n,}», «{n,m}» at I; 0 when the brace is plain text there.
std::size_t CountedRepeatEnd(std::string_view Text, std::size_t I, std::size_t Stop) {
  std::size_t j = I + 1;
  const auto digits = [&] {
    const std::size_t from = j;
    while (j < Stop && IsDigit(Text[j])) ++j;
    return j > from;
  };
  if (!digits()) return 0;
  if (j < Stop && Text[j] == '}') return j + 1;
  if (j >= Stop || Text[j] != ',') return 0;
  ++j;
  digits();
  return j < Stop && Text[j] == '}' ? j + 1 : 0;
}

// A repeat after the item before it: «*», «+», «?», «{n,m}», each perhaps followed by «?» (lazy)
// or «+» (possessive). False when there is none at the position.
bool Parser::ReadQuantifier() {
  const char c = text_[pos_];
  std::size_t end = 0;
  if (c == '*' || c == '+' || c == '?')
    end = pos_ + 1;
  else if (c == '{')
    end = CountedRepeatEnd(text_, pos_, stop_);
  if (end == 0) return false;
  // The start settings and a conditional's condition (the group's head) are not repeated.
  const Frame& frame = frames_.back();
  const std::vector<int>& items = tree_.Parts[frame.Items].Children;
  const std::size_t head = frame.Items == frame.Group ? std::min(frame.Head, items.size()) : 0;
  const bool operand = std::any_of(items.begin() + static_cast<long>(head), items.end(),
                                   [&](int Child) { return !Ignorable(Child); });
  if (!operand) return false;  // nothing to repeat: PCRE refuses it, the parser reads it as text
  if (At(end) == '?' || At(end) == '+') ++end;
  WrapLast(end);
  pos_ = end;
  return true;
}

// Makes the last item of the current branch (and the ignored parts after it) the operand of a
// new Quantifier part that ends at End. A run of plain characters gives up only its last one,
// and so do braces read as text.
void Parser::WrapLast(std::size_t End) {
  const int itemsPart = frames_.back().Items;
  std::vector<int>& children = tree_.Parts[itemsPart].Children;
  std::size_t first = children.size();
  while (first > 0 && Ignorable(children[first - 1])) --first;
  --first;
  Part& operand = tree_.Parts[children[first]];
  if ((operand.Kind == PartKind::Literal || operand.Kind == PartKind::LiteralBraces) &&
      operand.End - operand.Start > 1 && text_[operand.Start] != '\\') {
    const std::size_t last = operand.End - 1;
    operand.End = last;
    const int single = NewPart(PartKind::Literal, last, last + 1);
    tree_.Parts[single].Parent = itemsPart;
    std::vector<int>& again = tree_.Parts[itemsPart].Children;
    again.insert(again.begin() + static_cast<long>(first) + 1, single);
    ++first;
  }
  // NewPart may move every part: the list of children is taken again after it.
  std::vector<int> operands(tree_.Parts[itemsPart].Children.begin() + static_cast<long>(first),
                            tree_.Parts[itemsPart].Children.end());
  const int quantifier = NewPart(PartKind::Quantifier, tree_.Parts[operands[0]].Start, End);
  tree_.Parts[itemsPart].Children.resize(first);
  for (int child : operands) Attach(quantifier, child);
  Attach(itemsPart, quantifier);
}

// A brace that does not begin a counted repeat is plain text; up to its closing brace, the text
// is one LiteralBraces part («{,3}», «{a}»), so that the tree can say so.
void Parser::ReadBrace() {
  std::size_t i = pos_ + 1;
  while (i < stop_ && std::strchr("\\^$.[|()?*+{}", text_[i]) == nullptr &&
         !(extended_ && (IsSpace(text_[i]) || text_[i] == '#')))
    ++i;
  if (At(i) != '}') return ReadLiteral(1);
  Add(PartKind::LiteralBraces, pos_, i + 1);
  pos_ = i + 1;
}

// The end of the name, number or text between Open's partner and Close, Close included; the
// end of the text read when Close does not come.
std::size_t Parser::Scan(std::size_t I, char Close) const {
  while (I < stop_ && text_[I] != Close) ++I;
  return I < stop_ ? I + 1 : stop_;
}

// The end of the escape sequence that begins with the backslash at I, and its kind. Quoting
// («\Q», «\E») is the caller's.
std::size_t Parser::Escaped(std::size_t I, bool InClass, PartKind& Kind) const {
  Kind = PartKind::Escape;
  const char c = At(I + 1);
  if (I + 1 >= stop_) return stop_;
  if (c == 'x') {
    if (At(I + 2) == '{') return Scan(I + 3, '}');
    std::size_t j = I + 2;
    while (j < I + 4 && std::isxdigit(static_cast<unsigned char>(At(j)))) ++j;
    return j;
  }
  if (c == 'o' && At(I + 2) == '{') return Scan(I + 3, '}');
  if (c == 'c') return std::min(I + 3, stop_);
  if (c == 'p' || c == 'P') {
    Kind = PartKind::CharacterType;
    return At(I + 2) == '{' ? Scan(I + 3, '}') : std::min(I + 3, stop_);
  }
  if (std::strchr("dDwWsShHvVRNXC", c) != nullptr) Kind = PartKind::CharacterType;
  if (InClass) {
    if (IsOctal(c)) {
      std::size_t j = I + 2;
      while (j < I + 4 && IsOctal(At(j))) ++j;
      return j;
    }
    return I + 2;
  }
  if (std::strchr("AZzG", c) != nullptr) Kind = PartKind::Anchor;
  if (c == 'b' || c == 'B') Kind = PartKind::WordBoundary;
  if (c == 'K') Kind = PartKind::ResetStart;
  return I + 2;
}

// «\Q...\E» from I: the end of the quoted text and of its «\E» (or of the text read).
std::size_t QuoteEnd(std::string_view Text, std::size_t I, std::size_t Stop) {
  const std::size_t close = Text.substr(0, Stop).find("\\E", I + 2);
  return close == std::string_view::npos ? Stop : close + 2;
}

// A backslash outside a character class.
void Parser::ReadBackslash() {
  const char c = At(pos_ + 1);
  std::size_t end = pos_ + 2;
  PartKind kind = PartKind::Escape;
  if (c == 'Q' || c == 'E') {
    end = c == 'Q' ? QuoteEnd(text_, pos_, stop_) : pos_ + 2;
    kind = PartKind::Quoted;
  } else if (IsDigit(c) && c != '0') {
    // A number that is below 8, or that groups opened so far reach, is a back reference; else
    // up to three octal digits (\8 and \9 stand for themselves).
    std::size_t j = pos_ + 1;
    long number = 0;
    while (IsDigit(At(j)) && number < 100000) number = number * 10 + (text_[j++] - '0');
    if (number < 8 || number <= captures_) {
      kind = PartKind::BackReference;
      end = j;
    } else {
      end = Escaped(pos_, true, kind);
    }
  } else if (c == '0') {
    end = Escaped(pos_, true, kind);
  } else if (c == 'g') {
    const char open = At(pos_ + 2);
    kind = open == '<' || open == '\'' ? PartKind::SubroutineCall : PartKind::BackReference;
    if (open == '{' || open == '<' || open == '\'') {
      end = Scan(pos_ + 3, open == '{' ? '}' : open == '<' ? '>' : '\'');
    } else {
      end = pos_ + 2 + (At(pos_ + 2) == '-' || At(pos_ + 2) == '+' ? 1 : 0);
      while (IsDigit(At(end))) ++end;
    }
  } else if (c == 'k') {
    const char open = At(pos_ + 2);
    kind = PartKind::BackReference;
    if (open == '{' || open == '<' || open == '\'')
      end = Scan(pos_ + 3, open == '{' ? '}' : open == '<' ? '>' : '\'');
  } else {
    end = Escaped(pos_, false, kind);
  }
  end = std::min(end, stop_);
  Add(kind, pos_, end);
  pos_ = end;
}

// «[...]»: a class with its members as parts, ranges with their ends.
void Parser::ReadClass() {
  const int cls = Add(PartKind::CharacterClass, pos_, stop_);
  std::size_t i = pos_ + 1;
  if (At(i) == '^') ++i;
  bool first = true;
  while (i < stop_) {
    if (text_[i] == ']' && !first) {
      ++i;
      break;
    }
    pos_ = i;
    PartKind kind;
    std::size_t end = ReadClassMember(cls, kind);
    const bool single = kind == PartKind::Literal || kind == PartKind::Escape;
    if (single && At(end) == '-' && end + 1 < stop_ && text_[end + 1] != ']') {
      pos_ = end + 1;
      PartKind to;
      const int rangeEnd = static_cast<int>(tree_.Parts[cls].Children.size());
      const std::size_t toEnd = ReadClassMember(cls, to);
      if (to == PartKind::Literal || to == PartKind::Escape) {
        std::vector<int>& members = tree_.Parts[cls].Children;
        const int a = members[rangeEnd - 1], b = members[rangeEnd];
        members.resize(rangeEnd - 1);
        const int range = NewPart(PartKind::ClassRange, tree_.Parts[a].Start, toEnd);
        Attach(range, a);
        Attach(range, b);
        Attach(cls, range);
      } else {
        // «[a-\d]»: the hyphen stands for itself; it goes between the two members.
        const int hyphen = NewPart(PartKind::Literal, end, end + 1);
        tree_.Parts[hyphen].Parent = cls;
        std::vector<int>& members = tree_.Parts[cls].Children;
        members.insert(members.end() - 1, hyphen);
      }
      end = toEnd;
    }
    i = end;
    first = false;
  }
  tree_.Parts[cls].End = i;
  pos_ = i;
}

// One member of a class at pos_, attached to Class; returns its end and gives its kind.
std::size_t Parser::ReadClassMember(int Class, PartKind& Kind) {
  std::size_t end = pos_ + 1;
  Kind = PartKind::Literal;
  const char c = text_[pos_];
  if (c == '[' && (At(pos_ + 1) == ':' || At(pos_ + 1) == '.' || At(pos_ + 1) == '=')) {
    const std::size_t posix = ReadPosix(pos_);
    if (posix != 0) {
      end = posix;
      Kind = PartKind::PosixClass;
    }
  } else if (c == '\\') {
    const char e = At(pos_ + 1);
    if (e == 'Q' || e == 'E') {
      end = e == 'Q' ? QuoteEnd(text_, pos_, stop_) : pos_ + 2;
      Kind = PartKind::Quoted;
    } else {
      end = std::min(Escaped(pos_, true, Kind), stop_);
    }
  }
  const int member = NewPart(Kind, pos_, end);
  Attach(Class, member);
  return end;
}

// The end of «[:name:]» (or «[.x.]», «[=x=]», which PCRE refuses) at I, as PCRE recognises the
// form; 0 when the bracket is a plain member.
std::size_t Parser::ReadPosix(std::size_t I) const {
  const char terminator = text_[I + 1];
  for (std::size_t j = I + 2; j < stop_; ++j) {
    const char c = text_[j];
    if (c == '\\' && (At(j + 1) == ']' || At(j + 1) == '\\')) {
      ++j;
    } else if ((c == '[' && At(j + 1) == terminator) || c == ']') {
      return 0;
    } else if (c == terminator && At(j + 1) == ']') {
      return j + 2;
    }
  }
  return 0;
}

void Parser::ReadOpen() {
  if (At(pos_ + 1) == '*' && (IsAlpha(At(pos_ + 2)) || At(pos_ + 2) == ':')) return ReadVerb();
  if (At(pos_ + 1) == '?' && ReadQuestionGroup()) return;
  OpenGroup(PartKind::CapturingGroup, pos_, pos_ + 1);
}

// The group forms that begin «(?»; false when none fits (PCRE refuses the group).
bool Parser::ReadQuestionGroup() {
  const std::size_t i = pos_ + 2;
  const char c = At(i);
  if (c == '#') {
    const std::size_t end = Scan(i, ')');
    Add(PartKind::Comment, pos_, end);
    pos_ = end;
    return true;
  }
  static const struct {
    const char* Opening;
    PartKind Kind;
  } kPlain[] = {{":", PartKind::NonCapturingGroup},  {"|", PartKind::BranchReset},
                {">", PartKind::AtomicGroup},        {"=", PartKind::Lookahead},
                {"!", PartKind::NegativeLookahead},  {"<=", PartKind::Lookbehind},
                {"<!", PartKind::NegativeLookbehind}};
  for (const auto& form : kPlain)
    if (Has(i, form.Opening)) {
      OpenGroup(form.Kind, pos_, i + std::strlen(form.Opening));
      return true;
    }
  if (c == '(') {
    ReadConditional();
    return true;
  }
  return ReadNamedForms(i) || ReadCallForms(i) || ReadOptions(i);
}

// «(?<name>», «(?'name'», «(?P<name>», «(?P=name)», «(?P>name)».
bool Parser::ReadNamedForms(std::size_t I) {
  const char c = At(I);
  if (c == '<' || c == '\'' || Has(I, "P<")) {
    const std::size_t nameStart = c == 'P' ? I + 2 : I + 1;
    const char close = c == '\'' ? '\'' : '>';
    std::size_t nameEnd = nameStart;
    while (nameEnd < stop_ && IsNameChar(text_[nameEnd])) ++nameEnd;
    const std::size_t content = At(nameEnd) == close ? nameEnd + 1 : nameEnd;
    OpenGroup(PartKind::CapturingGroup, pos_, content);
    // PCRE takes an empty name between its brackets («(?''...)») as a name.
    if (content > nameEnd || nameEnd > nameStart)
      NameGroup(frames_.back().Group, nameStart, nameEnd);
    return true;
  }
  if (Has(I, "P=") || Has(I, "P>")) {
    const std::size_t end = Scan(I + 2, ')');
    Add(c == 'P' && At(I + 1) == '=' ? PartKind::BackReference : PartKind::SubroutineCall, pos_,
        end);
    pos_ = end;
    return true;
  }
  return false;
}

// «(?R)», «(?1)», «(?-1)», «(?+1)», «(?&name)», and callouts «(?C)», «(?C1)».
bool Parser::ReadCallForms(std::size_t I) {
  const char c = At(I);
  PartKind kind;
  if (c == 'R' || c == '0') {
    kind = PartKind::Recursion;
  } else if (IsDigit(c) || ((c == '-' || c == '+') && IsDigit(At(I + 1))) || c == '&') {
    kind = PartKind::SubroutineCall;
  } else if (c == 'C') {
    kind = PartKind::Callout;
  } else {
    return false;
  }
  const std::size_t end = Scan(I, ')');
  Add(kind, pos_, end);
  pos_ = end;
  return true;
}

// «(?i)», «(?x-s)» (OptionSetting) and «(?i-s:...)» (OptionGroup). Free spacing («x») is what
// changes how the parser reads on.
bool Parser::ReadOptions(std::size_t I) {
  std::size_t j = I;
  bool on = true, extended = extended_;
  for (; j < stop_ && (IsOptionLetter(text_[j]) || text_[j] == '-'); ++j) {
    if (text_[j] == '-') on = false;
    if (text_[j] == 'x') extended = on;
  }
  const char c = At(j);
  if (c == ')') {
    Add(PartKind::OptionSetting, pos_, j + 1);
    pos_ = j + 1;
    extended_ = extended;
    return true;
  }
  if (c != ':') return false;
  OpenGroup(PartKind::OptionGroup, pos_, j + 1);
  extended_ = extended;
  return true;
}

// «(?(condition)yes|no)»: the condition is a part of its own, or the assertion that follows.
void Parser::ReadConditional() {
  const std::size_t condition = pos_ + 2;
  const bool assertion = At(condition + 1) == '?' && std::strchr("=!<C", At(condition + 2)) &&
                         At(condition + 2) != '\0';
  OpenGroup(PartKind::Conditional, pos_, condition);
  if (assertion) {
    frames_.back().AwaitingCondition = true;
    return;
  }
  const std::size_t end = Scan(condition, ')');
  Add(PartKind::Condition, condition, end);
  frames_.back().ContentStart = end;
  frames_.back().Head = 1;
  pos_ = end;
}

// «(*ACCEPT)», «(*FAIL)», «(*MARK:NAME)», «(*:NAME)», ...
void Parser::ReadVerb() {
  const std::size_t end = Scan(pos_ + 2, ')');
  Add(PartKind::Verb, pos_, end);
  pos_ = end;
}

void Parser::OpenGroup(PartKind Kind, std::size_t Start, std::size_t ContentStart) {
  const int group = Add(Kind, Start, stop_);
  Frame frame;
  frame.Group = frame.Items = group;
  frame.ContentStart = ContentStart;
  frame.ExtendedOutside = extended_;
  if (Kind == PartKind::CapturingGroup) {
    tree_.Parts[group].Group = ++captures_;
    tree_.GroupCount = std::max(tree_.GroupCount, captures_);
  }
  if (Kind == PartKind::BranchReset) {
    frame.BranchReset = true;
    frame.CapturesAtOpen = frame.CapturesMax = captures_;
  }
  frames_.push_back(frame);
  pos_ = ContentStart;
}

void Parser::NameGroup(int Part, std::size_t NameStart, std::size_t NameEnd) {
  Explain::Part& group = tree_.Parts[Part];
  group.Name.assign(text_.substr(NameStart, NameEnd - NameStart));
  names_.emplace_back(group.Name, group.Group);
}

// «|»: the group's items so far become its first branch, under an Alternation part.
void Parser::ReadBar() {
  Frame& frame = frames_.back();
  if (frame.Alternation < 0) {
    const std::vector<int>& items = tree_.Parts[frame.Items].Children;
    const std::vector<int> moved(items.begin() + static_cast<long>(frame.Head), items.end());
    const int alternation = NewPart(PartKind::Alternation, frame.ContentStart, stop_);
    const int branch = NewPart(PartKind::Branch, frame.ContentStart, pos_);
    tree_.Parts[frame.Group].Children.resize(frame.Head);
    for (int child : moved) Attach(branch, child);
    Attach(alternation, branch);
    Attach(frame.Group, alternation);
    frame.Alternation = alternation;
  } else {
    tree_.Parts[frame.Items].End = pos_;
  }
  ++pos_;
  const int next = NewPart(PartKind::Branch, pos_, stop_);
  Attach(frame.Alternation, next);
  frame.Items = next;
  if (frame.BranchReset) {
    frame.CapturesMax = std::max(frame.CapturesMax, captures_);
    captures_ = frame.CapturesAtOpen;
  }
}

// Closes the innermost group (the whole expression last) at End: just after its «)» when Closed,
// else where the text read ends.
void Parser::CloseGroup(std::size_t End, bool Closed) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  const std::size_t contentEnd = Closed ? std::max(frame.ContentStart, End - 1) : End;
  if (frame.Alternation >= 0) {
    tree_.Parts[frame.Items].End = std::max(tree_.Parts[frame.Items].Start, contentEnd);
    tree_.Parts[frame.Alternation].End = contentEnd;
  }
  tree_.Parts[frame.Group].End = End;
  extended_ = frame.ExtendedOutside;
  if (frame.BranchReset) captures_ = std::max(frame.CapturesMax, captures_);
  if (frames_.empty()) return;
  Frame& outer = frames_.back();
  if (outer.AwaitingCondition) {
    outer.AwaitingCondition = false;
    outer.Head = tree_.Parts[outer.Group].Children.size();
    outer.ContentStart = End;
  }
}

}  // namespace

}  // namespace Explain

namespace Explain {

namespace {

// The parts renumbered so that every parent comes before its parts, in the order of the
// expression (a walk with a stack of its own, not a recursion).
void Renumber(Tree& TheTree) {
  std::vector<Part>& parts = TheTree.Parts;
  std::vector<int> order;
  order.reserve(parts.size());
  std::vector<int> pending{0};
  while (!pending.empty()) {
    const int part = pending.back();
    pending.pop_back();
    order.push_back(part);
    const std::vector<int>& children = parts[part].Children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  std::vector<int> index(parts.size(), -1);
  for (std::size_t i = 0; i < order.size(); ++i) index[order[i]] = static_cast<int>(i);
  std::vector<Part> sorted;
  sorted.reserve(order.size());
  for (int old : order) {
    Part part = std::move(parts[old]);
    if (part.Parent >= 0) part.Parent = index[part.Parent];
    for (int& child : part.Children) child = index[child];
    sorted.push_back(std::move(part));
  }
  parts = std::move(sorted);
}

// PCRE's verdict on the expression, with the compile options that the tester uses.
bool PcreRefuses(const std::string& Text, ParseError& Error) {
  std::unique_ptr<const unsigned char, Pcre::TRelease> tables(pcre_maketables());
  const char* message = nullptr;
  int offset = 0;
  std::unique_ptr<real_pcre, Pcre::TRelease> compiled(
      pcre_compile(Text.c_str(), 0, &message, &offset, tables.get()));
  if (compiled) return false;
  Error.Offset = static_cast<std::size_t>(std::max(offset, 0));
  Error.Message = message ? message : "";
  return true;
}

}  // namespace

Tree Parse(std::string_view Expression) {
  Tree tree;
  const std::string text(Expression.substr(0, Expression.find('\0')));
  tree.Length = text.size();
  tree.Failed = PcreRefuses(text, tree.Error);
  std::size_t read = tree.Length;
  if (tree.Failed) read = tree.Error.Offset = std::min(tree.Error.Offset, tree.Length);
  Parser(text, tree).Run(read);
  if (tree.Failed) {
    Part error;
    error.Kind = PartKind::Error;
    error.Start = read;
    error.End = tree.Length;
    error.Parent = 0;
    tree.Parts.push_back(std::move(error));
    tree.Parts[0].Children.push_back(static_cast<int>(tree.Parts.size()) - 1);
    tree.Parts[0].End = tree.Length;
  }
  Renumber(tree);
  Detail::Describe(tree, text);
  return tree;
}

}  // namespace Explain
