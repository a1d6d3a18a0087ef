/*
 * Reads, checks, writes and looks up presets: text files that hold regular expression rules and
 * tests for them. Text is read line by line, each value is unescaped and converted from UTF-8 to
 * the ANSI code page, and the result is a Preset; Format turns one back into text that reads the
 * same. Load fills a Library from the user's folder first and the shipped folders after it, and
 * the first file of a name wins, so that order decides which preset is seen. Failures travel as
 * Error with a path and a line, 0 where no line applies; Load stores them as problems instead of
 * stopping.
 */
#include "Tester/Presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/AnsiConversion.h"
#include "Platform/CodePage.h"
#include "Platform/StateFolder.h"
#include "Tester/ExpressionFile.h"
#include "Tester/NameList.h"
#include "Tester/PresetRun.h"

#ifndef KELMO_PRESETS_FROM_PROGRAM
// Appended to the program's own folder by ShippedFolders, so it is relative; a build may define
// its own value.
#define KELMO_PRESETS_FROM_PROGRAM "../../share/kelmo-regex-tester/presets"
#endif
#ifndef KELMO_PRESETS_INSTALLED
#define KELMO_PRESETS_INSTALLED "/usr/local/share/kelmo-regex-tester/presets"
#endif

namespace Presets {

namespace {

constexpr char kPresetFolder[] = "the preset folder";
// The blank at the end is part of the prefix: ReadFormatLine takes what follows it as the version
// number and accepts digits alone there.
constexpr char kFormatPrefix[] = "kelmo-regex-tester preset ";

// A carriage return is not a blank here, so one left over inside a line is not trimmed away and
// ReadValue refuses it in an unquoted value.
bool Blank(char C) {
  return C == ' ' || C == '\t';
}

// The result is a view into the same text, so that text must outlive it. Text of blanks alone
// gives an empty view.
std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && Blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

std::string Quoted(std::string_view Text) {
  return "\"" + std::string(Text) + "\"";
}

// Reads a file line by line, raising errors that name the line.
class Reader {
 public:
  // Keeps a view of the text and a reference to the path, without copying either, so both must
  // outlive the reader.
  Reader(std::string_view Text, const std::string& Path) : text_(Text), path_(Path) {}

  // The next line without its line break; false at the end.
  bool Next(std::string_view& Line) {
    // A line break at the very end gives no extra empty line. For "a\nb" the position goes 0, 2,
    // 4: after a last line without a break it stands one past the size, hence the test for greater
    // or equal.
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    Line = text_.substr(position_, end - position_);
    // Takes off one carriage return, so files with CR LF line ends read like those with LF.
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    position_ = end + 1;
    ++line_;
    return true;
  }
  // Counts from 1 and names the line that Next returned last; it is 0 before the first call.
  int LineNumber() const { return line_; }
  [[noreturn]] void Fail(const std::string& Reason) const { throw Error(path_, line_, Reason); }

 private:
  std::string_view text_;
  const std::string& path_;
  std::size_t position_ = 0;
  int line_ = 0;
};

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A value as written after "FIELD:", in UTF-8: quoted with escapes, or the rest of the line.
std::string ReadValue(std::string_view Written, const Reader& In) {
  Written = TrimBlanks(Written);
  // A quote has meaning only as the first character. Elsewhere in an unquoted value quotes and
  // backslashes stand for themselves, so an expression such as \d+ needs no escaping.
  if (Written.empty() || Written.front() != '"') {
    for (const char c : Written) {
      const auto byte = static_cast<unsigned char>(c);
      // The byte is compared unsigned, so the bytes of UTF-8 characters, 0x80 and up, pass. A tab
      // inside the value is allowed.
      if ((byte < 0x20 && c != '\t') || byte == 0x7f)
        In.Fail("a control character in the value; write it quoted, as \\xHH");
    }
    return std::string(Written);
  }
  std::string value;
  // Starts behind the opening quote. The loop leaves i on the closing quote, and the check for
  // text after it relies on that.
  std::size_t i = 1;
  for (;; ++i) {
    if (i >= Written.size()) In.Fail("the quoted value has no closing quote");
    const char c = Written[i];
    if (c == '"') break;
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) In.Fail("a control character in the value; write it as \\xHH");
    if (c != '\\') {
      value += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, and reading on would pass the end
    // of the view.
    if (++i >= Written.size()) In.Fail("the quoted value has no closing quote");
    switch (Written[i]) {
      case '\\':
        value += '\\';
        break;
      case '"':
        value += '"';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'n':
        value += '\n';
        break;
      case 'x': {
        // Here i stands on the "x". The length is checked for both digits at once, and the second
        // is read only when the first was valid. For \x41 high is 4 and low is 1, giving 4 * 16 +
        // 1 = 65, the letter A; i then moves to the last digit and the loop steps past it.
        const int high = i + 2 < Written.size() ? HexDigit(Written[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(Written[i + 2]) : -1;
        // Values above 7F are refused because a single such byte would not be UTF-8, and the value
        // is still UTF-8 at this point.
        if (low < 0 || high > 7) In.Fail("\\x takes two hexadecimal digits, 00 to 7F");
        value += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        In.Fail("unknown escape \\" + std::string(1, Written[i]) +
                " in the quoted value (\\\\ \\\" \\t \\r \\n \\xHH)");
    }
  }
  // Blanks may follow the closing quote, but nothing else, not even a comment.
  if (!TrimBlanks(Written.substr(i + 1)).empty()) In.Fail("text after the closing quote");
  return value;
}

// A value (UTF-8) in the ANSI code page; text that the code page lacks is refused.
std::string ToAnsi(const std::string& Utf8, const Reader& In) {
  std::u16string unicode;
  Platform::Utf8ToUnicode(Utf8, unicode);  // the line was checked as UTF-8 already
  // The characters that do not fit are gathered first, so that one error lists them together
  // instead of stopping at the first. None is replaced by a substitute.
  const std::u32string lacking = Platform::CharactersAnsiLacks(unicode);
  if (!lacking.empty()) {
    std::string list;
    for (const char32_t c : lacking) {
      if (!list.empty()) list += ", ";
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      list += "'";
      Platform::AppendUtf8(c, list);
      list += std::string("' (") + code + ")";
    }
    In.Fail("code page " + std::to_string(Platform::AnsiCodePage()) + " cannot hold " + list);
  }
  return Platform::UnicodeToAnsi(unicode);
}

// The report row of a group field ("title" ... "episode"), or -1.
int GroupRow(std::string_view Field) {
  // The row number found here is what a test stores for its group; Format turns it back into the
  // field name through the same function.
  for (int row = 0; row < Tester::ReportRowCount; ++row)
    if (Tester::ReportRowGroup(row) == Field) return row;
  return -1;
}

// The first line: the format and its version.
void ReadFormatLine(std::string_view Line, const Reader& In) {
  // Removed on the first line only. The mark is valid UTF-8, so it passes the check made before
  // this call and would otherwise hide the prefix.
  if (Line.substr(0, 3) == "\xEF\xBB\xBF") Line.remove_prefix(3);  // a byte-order mark
  Line = TrimBlanks(Line);
  const std::string_view prefix = kFormatPrefix;
  if (Line.substr(0, prefix.size()) == prefix) {
    const std::string_view number = Line.substr(prefix.size());
    // At most nine digits, so the number is no more than 999999999 and atoi cannot overflow an
    // int. A longer one gets the "not a preset file" message.
    if (!number.empty() && number.size() <= 9 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int version = std::atoi(std::string(number).c_str());
      // A number below FormatVersion matches neither test and falls through to the "not a preset
      // file" message.
      if (version == FormatVersion) return;
      if (version > FormatVersion)
        In.Fail("format version " + std::string(number) + " is newer than this program reads (" +
                std::to_string(FormatVersion) + ")");
    }
  }
  In.Fail(std::string("not a preset file: the first line must be \"") + FormatLine + "\"");
}

// The fields seen so far, for "given twice".
class Seen {
 public:
  void Mark(const std::string& Field, const Reader& In) {
    const auto found = lines_.find(Field);
    // Fail throws, so the line stored for a field stays that of its first appearance.
    if (found != lines_.end())
      In.Fail("\"" + Field + "\" given twice (first on line " + std::to_string(found->second) +
              ")");
    lines_[Field] = In.LineNumber();
  }
  bool Has(const std::string& Field) const { return lines_.count(Field) != 0; }
  void Clear() { lines_.clear(); }

 private:
  std::map<std::string, int> lines_;
};

// The fields of a test may come in any order, so these checks wait until the test is complete: at
// the next "test:" line or at the end of the file. The errors carry the line of the test itself
// because the reader has moved on by then.
void FinishTest(const Test& TheTest, const Seen& Fields, const std::string& Path) {
  if (!Fields.Has("verdict"))
    throw Error(Path, TheTest.Line,
                "the test has no verdict (verdict: match, or verdict: no match)");
  if (!TheTest.Match && (!TheTest.Groups.empty() || TheTest.NewName))
    throw Error(Path, TheTest.Line,
                "a test whose verdict is \"no match\" gives no group values or new name");
}

// Escapes a value for a quoted value.
std::string QuoteValue(std::string_view Value) {
  // The reverse of the quoted branch of ReadValue: each escape written here is one that it
  // accepts, so the two must change together.
  std::string out = "\"";
  for (const char c : Value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Control characters without a short escape become two hexadecimal digits, for example
        // \x07. Bytes from 0x80 up are written as they are, since they belong to UTF-8 characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char code[8];
          std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(c));
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// "FIELD: VALUE" for a value in the ANSI code page; quoted when it would not read back as it is.
std::string FieldLine(std::string_view Indent, std::string_view Field, std::string_view Ansi);

// "FIELD: VALUE" for a value in UTF-8.
std::string Utf8FieldLine(std::string_view Indent, std::string_view Field,
                          const std::string& value) {
  // Blanks at either end would be trimmed on reading, and a leading quote would be taken for the
  // start of a quoted value. Backslashes or quotes further in do not force quoting, so most
  // expressions stay readable.
  bool quote = !value.empty() && (Blank(value.front()) || Blank(value.back()) || value[0] == '"');
  for (const char c : value) quote = quote || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  std::string line = std::string(Indent) + std::string(Field) + ":";
  // An empty value leaves "FIELD:" alone on the line, which reads back as empty.
  if (!value.empty()) line += " " + (quote ? QuoteValue(value) : value);
  return line + "\n";
}

std::string FieldLine(std::string_view Indent, std::string_view Field, std::string_view Ansi) {
  return Utf8FieldLine(Indent, Field, Platform::AnsiToUtf8(Ansi));
}

// Comment lines, one a line. A comment that does not read back as it is (no "#" first, a line
// break inside, a carriage return before blanks at its end) is written as it will read back: the
// file never gains a field that nobody wrote, and writing it again gives the same text.
std::string CommentLines(const std::vector<std::string>& Comments) {
  std::string text;
  for (const std::string& comment : Comments) {
    // A comment "note", line break, "test: x" becomes "# note test: x" on one line; with the break
    // kept, its second half would start a test.
    std::string line = comment.empty() || comment.front() != '#' ? "# " + comment : comment;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    // As the reader reads it back: blanks at the end are not part of a line.
    text += std::string(TrimBlanks(line)) + "\n";
  }
  return text;
}

std::string NameOfFile(const std::string& Path) {
  const std::size_t slash = Path.rfind('/');
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const std::string_view suffix = FileSuffix;
  // The name must be longer than the suffix, so a file called just the suffix keeps its name and
  // the result does not become empty.
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix.data()) == 0)
    name.resize(name.size() - suffix.size());
  return name;
}

// The preset files of a folder, by name. A folder that does not exist has none.
std::vector<std::string> PresetFiles(const std::string& Folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(Folder.c_str());
  // A folder that exists but cannot be opened also gives an empty list without an error. Load
  // makes its own check of the user's folder for that reason.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string_view suffix = FileSuffix;
    // Names that start with a dot are skipped, in line with ValidName, which refuses them for
    // saving.
    if (name.size() > suffix.size() && name[0] != '.' &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix.data()) == 0)
      names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the order of loading and of reported problems
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Compares device and inode instead of the text of the paths, so two spellings of a path, or a
// link and its target, count as one folder. A path that cannot be examined equals nothing.
bool SameFolder(const std::string& A, const std::string& B) {
  struct stat a {
  }, b{};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Reads a preset file's fields into a preset, line after line: the fields of the preset first,
// then each test with its own fields.
class Parser {
 public:
  // Good for one text: Parse moves the finished preset out. The text and path are held by view and
  // reference and must live until then.
  Parser(std::string_view Text, const std::string& Path) : in_(Text, Path), path_(Path) {}

  Preset Parse();

 private:
  void ReadFirstLine();
  void ReadLine(std::string_view Line);
  void PresetField(const std::string& Field, const std::string& Value);
  void RuleField(const std::string& Field, const std::string& Value);
  void StartRule(const std::string& Value);
  void AddThen(const std::string& Value);
  void CheckRules() const;
  bool ReplacesAnywhere() const;
  void StartTest(const std::string& Value);
  void TestField(const std::string& Field, const std::string& Value, int Row);
  void KeepComments();

  // The first rule lives in the preset's own expression, template and mode; the later ones are in
  // MoreRules.
  Preset preset_;
  Reader in_;
  const std::string& path_;
  // Covers the description and the first rule, including its label.
  Seen presetFields_;
  Seen ruleFields_;  // those of the rule after the first being read
  Seen testFields_;
  std::map<std::string, int> testNames_;  // the names of the tests so far, and their lines
  // Stays true once the first test begins. From then on fields of the preset and its rules are
  // refused, so the list of rules is complete before a test is read.
  bool haveTest_ = false;
  std::u16string scratch_;             // for the check that a line is UTF-8
  std::vector<std::string> comments_;  // read since the last field, not placed yet
};

Preset Parser::Parse() {
  preset_.Path = path_;
  preset_.Name = NameOfFile(path_);
  ReadFirstLine();
  std::string_view line;
  while (in_.Next(line)) ReadLine(line);
  // The other tests were finished when the next one began; the last has no successor to do it.
  if (haveTest_) FinishTest(preset_.Tests.back(), testFields_, path_);
  // What is still waiting here had no field after it, so it belongs to the end of the file.
  preset_.EndComments = std::move(comments_);
  if (!presetFields_.Has("expression"))
    throw Error(path_, in_.LineNumber(), "the preset has no expression (expression: ...)");
  // Checks the last rule, which no later "rule:" line has closed.
  CheckRules();
  return std::move(preset_);
}

void Parser::ReadFirstLine() {
  std::string_view line;
  if (!in_.Next(line))
    throw Error(path_, 1,
                "an empty file; a preset begins with the line \"" + std::string(FormatLine) + "\"");
  if (!Platform::Utf8ToUnicode(line, scratch_)) in_.Fail("not UTF-8 text");
  ReadFormatLine(line, in_);
}

void Parser::ReadLine(std::string_view Line) {
  // Done before the line is looked at, so comments must be UTF-8 too, and ToAnsi can count on
  // valid input later.
  if (!Platform::Utf8ToUnicode(Line, scratch_)) in_.Fail("not UTF-8 text");
  const std::string_view content = TrimBlanks(Line);
  if (content.empty()) return;
  if (content.front() == '#') {
    comments_.emplace_back(content);
    return;
  }
  // The first colon splits the line and later ones belong to the value: "expression: a:b" gives
  // the field expression and the value a:b.
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos)
    in_.Fail("not a field: a line is \"FIELD: VALUE\", a comment (#) or blank");
  const std::string field(TrimBlanks(content.substr(0, colon)));
  // The value is read before the field name is judged, so a quoting mistake is reported ahead of
  // an unknown field.
  const std::string value = ReadValue(content.substr(colon + 1), in_);
  const int row = GroupRow(field);
  // "rule:" after the first rule and "test:" take the comments before them as their own.
  if (field != "rule" && field != "test") KeepComments();

  if (field == "description" || field == "expression" || field == "template" || field == "mode") {
    PresetField(field, value);
  } else if (field == "rule") {
    StartRule(value);
  } else if (field == "then") {
    AddThen(value);
  } else if (field == "test") {
    StartTest(value);
  } else if (field == "verdict" || field == "new name" || row >= 0) {
    TestField(field, value, row);
  } else {
    in_.Fail("unknown field " + Quoted(field));
  }
}

// The mode field's value.
Tester::Mode ReadMode(const std::string& Value, const Reader& In) {
  if (Value == "find") return Tester::Mode::Find;
  if (Value != "replace") In.Fail("the mode is \"find\" or \"replace\", not " + Quoted(Value));
  return Tester::Mode::Replace;
}

void Parser::PresetField(const std::string& Field, const std::string& Value) {
  if (haveTest_) in_.Fail("\"" + Field + "\" belongs before the first test");
  // Once a second rule has begun, expression, template and mode go to the newest rule. The
  // description belongs to the whole preset and may still come, once. Separate records of seen
  // fields let each rule have its own expression.
  if (!preset_.MoreRules.empty() && Field != "description") return RuleField(Field, Value);
  presetFields_.Mark(Field, in_);
  if (Field == "mode") {
    preset_.EvaluationMode = ReadMode(Value, in_);
  } else {
    std::string& target = Field == "description"  ? preset_.Description
                          : Field == "expression" ? preset_.Expression
                                                  : preset_.Template;
    target = ToAnsi(Value, in_);
    // The expression memo holds its line breaks as CR LF.
    if (Field == "expression") target = Tester::NormalizeLineBreaks(target);
  }
}

// A field of a rule after the first.
void Parser::RuleField(const std::string& Field, const std::string& Value) {
  // StartRule empties this record for each new rule, so a repeat is found within one rule only.
  // PresetField calls this method only when MoreRules has an entry, which back() needs.
  ruleFields_.Mark(Field, in_);
  Rule& rule = preset_.MoreRules.back();
  if (Field == "mode") {
    rule.EvaluationMode = ReadMode(Value, in_);
  } else if (Field == "expression") {
    rule.Expression = Tester::NormalizeLineBreaks(ToAnsi(Value, in_));
  } else {
    rule.Template = ToAnsi(Value, in_);
  }
}

// "rule: LABEL": labels the first rule when none of its fields came yet, else begins the next.
void Parser::StartRule(const std::string& Value) {
  if (haveTest_) in_.Fail("\"rule\" belongs before the first test");
  // The description does not count as a field of the first rule, so "description", "rule: A",
  // "expression" labels the first rule, while "expression", "rule: B" begins a second.
  const bool firstStarted =
      presetFields_.Has("expression") || presetFields_.Has("template") || presetFields_.Has("mode");
  if (!firstStarted && preset_.MoreRules.empty()) {
    KeepComments();
    // Two "rule:" lines with no rule field between them both arrive here, and Mark refuses the
    // second as given twice.
    presetFields_.Mark("rule", in_);
    preset_.RuleLabel = ToAnsi(Value, in_);
    return;
  }
  // Closes the rule read so far: it must have its expression before the next takes its place as
  // the last one.
  CheckRules();
  Rule rule;
  rule.Label = ToAnsi(Value, in_);
  rule.Line = in_.LineNumber();
  rule.Comments = std::move(comments_);
  // A vector that was moved from holds an unspecified value, so it is emptied before comments are
  // collected again.
  comments_.clear();
  preset_.MoreRules.push_back(std::move(rule));
  ruleFields_.Clear();
}

// "then: NAME": the next preset the new names pass on to.
void Parser::AddThen(const std::string& Value) {
  if (haveTest_) in_.Fail("\"then\" belongs before the first test");
  if (!ValidName(Value)) in_.Fail("\"then\" names a preset, not " + Quoted(Value));
  // Stays in UTF-8, unlike the other values, because preset names are file names. The field is not
  // marked as seen, so it may be repeated, and the order in the file is kept.
  preset_.Then.push_back(Value);
}

// Every rule read so far has its expression.
void Parser::CheckRules() const {
  // Looking at the newest rule is enough, since StartRule calls this before it adds another. A
  // missing expression in the first rule is reported at the current line, in a later rule at the
  // line where that rule began.
  if (preset_.MoreRules.empty()) {
    if (!presetFields_.Has("expression"))
      in_.Fail("the first rule has no expression (expression: ...)");
    return;
  }
  const Rule& last = preset_.MoreRules.back();
  if (!ruleFields_.Has("expression"))
    throw Error(path_, last.Line, "the rule has no expression (expression: ...)");
}

// Whether a rule of the preset, or a preset it passes its names on to, gives new names.
bool Parser::ReplacesAnywhere() const {
  // A preset named by "then" is not looked up here, so its presence alone counts as a possible
  // source of new names.
  if (preset_.EvaluationMode == Tester::Mode::Replace || !preset_.Then.empty()) return true;
  return std::any_of(preset_.MoreRules.begin(), preset_.MoreRules.end(),
                     [](const Rule& R) { return R.EvaluationMode == Tester::Mode::Replace; });
}

void Parser::StartTest(const std::string& Value) {
  if (haveTest_) {
    FinishTest(preset_.Tests.back(), testFields_, path_);
  } else if (presetFields_.Has("expression")) {
    CheckRules();
  }
  if (Value.empty()) in_.Fail("a test needs a name");
  Test test;
  test.Name = ToAnsi(Value, in_);
  test.Line = in_.LineNumber();
  test.Comments = std::move(comments_);
  comments_.clear();
  // Names are compared as they are after conversion to the ANSI code page, since that is the form
  // the test runs with. The message shows the UTF-8 text as it was written.
  const auto [first, added] = testNames_.emplace(test.Name, test.Line);
  if (!added)
    in_.Fail("test " + Quoted(Value) + " given twice (first on line " +
             std::to_string(first->second) + ")");
  // Added only after all checks have passed; from here TestField writes to this entry through
  // back().
  preset_.Tests.push_back(std::move(test));
  testFields_.Clear();
  haveTest_ = true;
}

// The comments read since the last field go with the part being read: the last test, else the
// last rule after the first, else the preset's own fields.
void Parser::KeepComments() {
  if (comments_.empty()) return;
  std::vector<std::string>& into = haveTest_                    ? preset_.Tests.back().Comments
                                   : !preset_.MoreRules.empty() ? preset_.MoreRules.back().Comments
                                                                : preset_.Comments;
  // The place of a comment among the fields is not recorded: one between a test's verdict and its
  // groups is written above the "test:" line by Format.
  into.insert(into.end(), comments_.begin(), comments_.end());
  comments_.clear();
}

void Parser::TestField(const std::string& Field, const std::string& Value, int Row) {
  if (!haveTest_) in_.Fail("\"" + Field + "\" belongs to a test: give \"test: NAME\" first");
  // Group fields are marked under their own names, so a test can give each group once.
  testFields_.Mark(Field, in_);
  Test& test = preset_.Tests.back();
  if (Field == "verdict") {
    if (Value != "match" && Value != "no match")
      in_.Fail("the verdict is \"match\" or \"no match\", not " + Quoted(Value));
    test.Match = Value == "match";
  } else if (Field == "new name") {
    // Answered reliably here because no rule or "then" may follow the first test.
    if (!ReplacesAnywhere()) in_.Fail("a new name is checked in Replace mode only (mode: replace)");
    test.NewName = ToAnsi(Value, in_);
  } else {
    // Groups keep the order of the file, which Format and CompareGroups follow.
    test.Groups.emplace_back(Row, ToAnsi(Value, in_));
  }
}

}  // namespace

std::string VerdictText(bool Match) {
  return Match ? "match" : "no match";
}

Difference VerdictDifference(bool Expected, const Tester::Outcome& Got) {
  // A failed evaluation shows its reason, so it cannot be mistaken for a plain "no match".
  return {"verdict", VerdictText(Expected),
          Got.Result == Tester::Verdict::Failed
              ? "error: " + Got.Reason
              : VerdictText(Got.Result == Tester::Verdict::Matched)};
}

std::vector<Rule> RulesOf(const Preset& ThePreset) {
  std::vector<Rule> rules;
  rules.push_back({ThePreset.RuleLabel,
                   ThePreset.Expression,
                   ThePreset.Template,
                   ThePreset.EvaluationMode,
                   0,
                   {}});
  rules.insert(rules.end(), ThePreset.MoreRules.begin(), ThePreset.MoreRules.end());
  return rules;
}

bool SingleRule(const Preset& ThePreset) {
  // A label alone is enough to make this false, and CheckTests then takes the route for several
  // rules.
  return ThePreset.MoreRules.empty() && ThePreset.Then.empty() && ThePreset.RuleLabel.empty();
}

Preset Parse(std::string_view Text, const std::string& Path) {
  // The parser refers to Text and Path only during this call; the returned preset holds its own
  // strings.
  return Parser(Text, Path).Parse();
}

std::string Format(const Preset& ThePreset) {
  std::string text = std::string(FormatLine) + "\n";
  text += CommentLines(ThePreset.Comments);
  text += FieldLine("", "description", ThePreset.Description);
  // A preset of one rule is written as the first format wrote it: no "rule:" line.
  bool first = true;
  for (const Rule& rule : RulesOf(ThePreset)) {
    if (!first) text += "\n" + CommentLines(rule.Comments);
    // A later rule needs its "rule:" line even without a label, because that line is what starts
    // it when read back.
    if (!first || !rule.Label.empty()) text += FieldLine("", "rule", rule.Label);
    first = false;
    // Line breaks inside an expression make the value quoted and come out as \r\n escapes, so an
    // expression of several lines takes one line of the file.
    text += FieldLine("", "expression", rule.Expression);
    text += FieldLine("", "template", rule.Template);
    text += FieldLine("", "mode", rule.EvaluationMode == Tester::Mode::Find ? "find" : "replace");
  }
  // The names of presets are the file system's, UTF-8.
  for (const std::string& then : ThePreset.Then) text += Utf8FieldLine("", "then", then);
  for (const Test& test : ThePreset.Tests) {
    text += "\n" + CommentLines(test.Comments) + FieldLine("", "test", test.Name);
    text += FieldLine("  ", "verdict", VerdictText(test.Match));
    for (const auto& [row, value] : test.Groups)
      text += FieldLine("  ", Tester::ReportRowGroup(row), value);
    // Tests whether a new name was given, not whether it is empty: an expected empty name is
    // written as "new name:" and reads back as given.
    if (test.NewName) text += FieldLine("  ", "new name", *test.NewName);
  }
  return text + CommentLines(ThePreset.EndComments);
}

Preset ReadFile(const std::string& Path, Origin From, bool Chosen) {
  std::string text;
  try {
    text = ExpressionFile::Read(
        Path, Chosen ? ExpressionFile::Target::ChosenFile : ExpressionFile::Target::ExpressionFile);
  } catch (const ExpressionFile::Failure& e) {
    throw Error(Path, 0, !e.Reason().empty() ? e.Reason() : e.Message());
  }
  Preset preset = Parse(text, Path);
  preset.From = From;
  return preset;
}

bool ValidName(std::string_view Name) {
  // A slash would lead out of the folder. Refusing a leading dot covers "." and ".." as well as
  // hidden files, which PresetFiles would not list. A zero byte would end the path early in the
  // system calls.
  return !Name.empty() && Name.front() != '.' && Name.find('/') == std::string_view::npos &&
         Name.find('\0') == std::string_view::npos;
}

std::string UserFolder() {
  // Without a configuration folder the result is empty, not a path starting at the root; callers
  // must test for that.
  const std::string config = Platform::UserConfigFolder();
  return config.empty() ? config : config + "/" + Platform::ProgramStateFolderName + "/presets";
}

std::string Save(const Preset& ThePreset, const std::function<void()>& Opened) {
  const std::string folder = UserFolder();
  if (!ValidName(ThePreset.Name))
    throw Error(folder, 0, "a preset's name cannot be " + Quoted(ThePreset.Name));
  if (folder.empty()) throw Error(folder, 0, "there is no home folder for the presets");
  // The folders above the preset folder are the user's configuration; made as the state
  // folder's are, but only the preset folder itself is held to its rules.
  // The folder is opened once and checked on what was opened; the preset is written through it.
  Platform::FileDescriptor opened;
  try {
    opened = Platform::OpenOwnFolder(folder, kPresetFolder, true);
  } catch (const Platform::StateFolderError& e) {
    throw Error(e.Path(), 0, e.Message());
  }
  // Runs between opening the folder and writing into it; an empty function is skipped.
  if (Opened) Opened();
  const std::string path = folder + "/" + ThePreset.Name + FileSuffix;
  try {
    ExpressionFile::WriteInFolder(opened.Get(), path, Format(ThePreset));
  } catch (const ExpressionFile::Failure& e) {
    throw Error(path, 0, !e.Reason().empty() ? e.Reason() : e.Message());
  }
  return path;
}

std::vector<std::string> ShippedFolders(const std::string& ProgramFolder) {
  std::vector<std::string> folders;
  // Comes before the installed folder, so where both have a preset of one name, the one found from
  // the program is used.
  if (!ProgramFolder.empty()) folders.push_back(ProgramFolder + "/" + KELMO_PRESETS_FROM_PROGRAM);
  folders.push_back(KELMO_PRESETS_INSTALLED);
  return folders;
}

const Preset* Library::Find(std::string_view Name) const {
  // The pointer refers to an element of the library and is good only while the library lives and
  // its list is unchanged.
  for (const Preset& preset : Presets)
    if (preset.Name == Name) return &preset;
  return nullptr;
}

Library Load(const std::vector<std::string>& ShippedFolders) {
  Library library;
  // Names already taken, shared by the calls of loadFolder below.
  std::set<std::string> names;
  const auto loadFolder = [&](const std::string& Folder, Origin From) {
    for (const std::string& file : PresetFiles(Folder)) {
      const std::string name = NameOfFile(file);
      if (names.count(name) != 0) continue;  // hidden by a user preset or an earlier folder
      // Taken before the file is read, so a file that fails still hides those of its name in later
      // folders.
      names.insert(name);
      try {
        library.Presets.push_back(ReadFile(Folder + "/" + file, From));
      } catch (const Error& e) {
        library.Problems.push_back(e);
      }
    }
  };
  const std::string user = UserFolder();
  try {
    if (!Platform::CheckOwnFolder(user, kPresetFolder).empty()) {
      // A folder that cannot be listed would hide the user's presets without a word.
      DIR* listing = ::opendir(user.c_str());
      if (listing == nullptr)
        library.Problems.emplace_back(
            user, 0,
            std::string("cannot read the preset folder \"") + user + "\": " + std::strerror(errno));
      else
        ::closedir(listing);
      loadFolder(user, Origin::User);
    }
  } catch (const Platform::StateFolderError& e) {
    library.Problems.emplace_back(e.Path(), 0, e.Message());
  }
  // A preset of the user's that cannot be read still hides the shipped preset of its name: its
  // problem says so, and which file that is.
  for (Error& problem : library.Problems) {
    // A problem with the folder as a whole has no preset name to look up.
    if (problem.Path() == user) continue;
    const std::string shipped = ShippedFile(NameOfFile(problem.Path()), ShippedFolders);
    if (!shipped.empty())
      problem = Error(problem.Path(), problem.Line(),
                      problem.Reason() + " (it hides the shipped preset \"" + shipped + "\")");
  }
  std::vector<std::string> seen;
  for (const std::string& folder : ShippedFolders) {
    // The folder found from the program and the installed one can be the same place; it is then
    // read once.
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const std::string& s) { return SameFolder(s, folder); }))
      continue;
    seen.push_back(folder);
    loadFolder(folder, Origin::Shipped);
  }
  // The names are unique by now, so this gives one fixed order, by byte value.
  std::sort(library.Presets.begin(), library.Presets.end(),
            [](const Preset& A, const Preset& B) { return A.Name < B.Name; });
  return library;
}

bool NamesFile(std::string_view NameOrFile) {
  const std::string_view suffix = FileSuffix;
  // A slash or the file suffix makes the argument a file; all else is looked up as a preset name.
  return NameOrFile.find('/') != std::string_view::npos ||
         (NameOrFile.size() >= suffix.size() &&
          NameOrFile.substr(NameOrFile.size() - suffix.size()) == suffix);
}

Preset Resolve(std::string_view NameOrFile, const Library& TheLibrary) {
  const std::string argument(NameOrFile);
  if (NamesFile(argument)) return ReadFile(argument, Origin::File, true);
  if (const Preset* preset = TheLibrary.Find(argument)) return *preset;
  // A preset whose file could not be read is missing from the list, so the stored problem is
  // thrown to say why instead of "no such preset".
  for (const Error& problem : TheLibrary.Problems)
    if (NameOfFile(problem.Path()) == argument) throw problem;
  throw Error(argument, 0, "no such preset (--list-presets lists them)");
}

TestResult CheckTest(const Tester::PreparedExpression& Find,
                     const Tester::PreparedExpression* Replace, const Test& TheTest) {
  TestResult result;
  // Evaluated even when a replacement decides the verdict, because the group values are taken from
  // this outcome.
  const Tester::Outcome found = Find.Evaluate(TheTest.Name);
  std::optional<Tester::Outcome> replaced;
  if (Replace != nullptr) replaced = Replace->Evaluate(TheTest.Name);
  // With a Replace expression its outcome settles the verdict, otherwise that of Find does.
  const Tester::Outcome& decisive = replaced ? *replaced : found;
  // A wrong verdict or an error is the single difference reported; comparing groups or names after
  // it would add only consequences of the same cause.
  if (decisive.Result == Tester::Verdict::Failed ||
      (decisive.Result == Tester::Verdict::Matched) != TheTest.Match) {
    result.Differences.push_back(VerdictDifference(TheTest.Match, decisive));
    return result;
  }
  if (!TheTest.Match) return result;
  if (!TheTest.Groups.empty())
    CompareGroups(found, Tester::ReportRowsOf(Find.Object().RegEx()), TheTest, result);
  if (TheTest.NewName && replaced && replaced->Rewritten != *TheTest.NewName)
    result.Differences.push_back(
        {"new name", Quoted(*TheTest.NewName), Quoted(replaced->Rewritten)});
  return result;
}

void CompareGroups(const Tester::Outcome& Found, const std::vector<int>& Rows, const Test& TheTest,
                   TestResult& Result) {
  for (const auto& [row, expected] : TheTest.Groups) {
    const std::string what(Tester::ReportRowGroup(row));
    // Possible although the test has passed its verdict: that may have come from the Replace
    // evaluation while Find did not match.
    if (Found.Result != Tester::Verdict::Matched) {
      Result.Differences.push_back({what, Quoted(expected), VerdictText(false) + " in Find mode"});
      continue;
    }
    const auto at = std::find(Rows.begin(), Rows.end(), row);
    // Rows lists which report row each report line shows, so a position in one is the index in the
    // other. With Rows 0, 3, 5 the row 3 is at position 1 and its value is in ReportLines[1].
    const auto line = static_cast<std::size_t>(at - Rows.begin());
    // A row not in the list means the expression lacks that group. The second test keeps the index
    // within the report lines.
    if (at == Rows.end() || line >= Found.ReportLines.size()) {
      Result.Differences.push_back(
          {what, Quoted(expected), "no such group: the expression has no <" + what + ">"});
      continue;
    }
    const std::string got(Tester::ReportLineValue(Found.ReportLines[line], row));
    if (got != expected) Result.Differences.push_back({what, Quoted(expected), Quoted(got)});
  }
}

std::vector<TestResult> CheckTests(TDuzeZavId& Re, const Preset& ThePreset) {
  if (!SingleRule(ThePreset)) return CheckTests(ThePreset, Library());
  Re.SetMaxSubjectLength(Tester::NameCapacity);  // the tests are names
  // Prepared once and used for all tests of the preset.
  const Tester::PreparedExpression find(Re, ThePreset.Expression, Tester::Mode::Find, "");
  std::optional<Tester::PreparedExpression> replace;
  if (ThePreset.EvaluationMode == Tester::Mode::Replace)
    replace.emplace(Re, ThePreset.Expression, Tester::Mode::Replace, ThePreset.Template);
  std::vector<TestResult> results;
  results.reserve(ThePreset.Tests.size());
  // Results are in the order of the tests, so result i belongs to test i.
  for (const Test& test : ThePreset.Tests)
    results.push_back(CheckTest(find, replace ? &*replace : nullptr, test));
  return results;
}

std::string ShippedFile(const std::string& Name, const std::vector<std::string>& ShippedFolders) {
  for (const std::string& folder : ShippedFolders) {
    const std::string path = folder + "/" + Name + FileSuffix;
    struct stat info {};
    // stat follows links, so a link to a regular file counts. The first folder with the file wins,
    // as it does in Load.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return {};
}

std::string RestoreShipped(const std::string& Name,
                           const std::vector<std::string>& ShippedFolders) {
  const std::string folder = UserFolder();
  if (!ValidName(Name)) throw Error(folder, 0, "a preset's name cannot be " + Quoted(Name));
  const std::string file = Name + FileSuffix, path = folder + "/" + file;
  // Checked before anything is removed, so the user's file is not deleted when no shipped preset
  // would take its place. Nothing is copied: removing the user's file is what makes the shipped
  // one visible again.
  if (ShippedFile(Name, ShippedFolders).empty())
    throw Error(path, 0, "there is no shipped preset " + Quoted(Name) + " to put back");
  try {
    if (folder.empty() || Platform::CheckOwnFolder(folder, kPresetFolder).empty())
      throw Error(path, 0, "there is no preset of the user's of that name");
  } catch (const Platform::StateFolderError& e) {
    throw Error(e.Path(), 0, e.Message());
  }
  // The entry itself, reached through the folder opened without following a link: a link, a
  // folder or another user's file is left alone.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) throw Error(folder, 0, std::strerror(errno));
  struct stat info {};
  // Holds the first obstacle found, and unlinkat is reached only when there was none before it.
  // The text of errno is taken at once because close may change it, and the error is thrown after
  // close so that the descriptor is released.
  std::string reason;
  if (::fstatat(dir, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    reason =
        errno == ENOENT ? "there is no preset of the user's of that name" : std::strerror(errno);
  else if (!S_ISREG(info.st_mode))
    reason = "not a regular file: left as it is";
  else if (info.st_uid != ::geteuid())
    reason = "not the user's own file: left as it is";
  else if (::unlinkat(dir, file.c_str(), 0) != 0)
    reason = std::strerror(errno);
  ::close(dir);
  // An empty reason means the file was removed.
  if (!reason.empty()) throw Error(path, 0, reason);
  return path;
}

}  // namespace Presets
