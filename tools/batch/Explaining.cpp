/*
 * Writes explanations of expressions for the user: ExplainRules() prints the parts of each rule,
 * and AppendWhy() adds to a batch record where the expression stopped. Both handle ANSI and UTF-8
 * text side by side, so each piece is converted from the encoding it has to the one its output
 * needs: UTF-8 for JSON, the locale's charset for text.
 */
#include "tools/batch/Explaining.h"

#include "Platform/AnsiConversion.h"
#include "Tester/Evaluation.h"

namespace Batch {

namespace {

// UTF-8 text into a JSON string's body.
void AppendJsonUtf8(std::string_view Utf8, std::string& Out) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : Utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      Out += '\\';
      Out += c;
    } else if (byte < 32) {
      Out += "\\u00";
      Out += kHex[byte >> 4];
      Out += kHex[byte & 15];
    } else {
      Out += c;
    }
  }
}

// UTF-8 text as a field in the user's charset, backslash, tab, CR, LF and NUL escaped.
void AppendUtf8Field(std::string_view Utf8, CommandLine::LocaleCharset& Charset, std::string& Out) {
  // AppendField() takes ANSI text. In a UTF-8 locale that detour would lose characters the code
  // page lacks, so the loop below copies the bytes directly.
  if (!Charset.IsUtf8()) return Charset.AppendField(Platform::Utf8ToAnsi(Utf8), Out);
  for (const char c : Utf8) {
    switch (c) {
      case '\\':
        Out += "\\\\";
        break;
      case '\t':
        Out += "\\t";
        break;
      case '\r':
        Out += "\\r";
        break;
      case '\n':
        Out += "\\n";
        break;
      case '\0':
        Out += "\\0";
        break;
      default:
        Out += c;
    }
  }
}

}  // namespace

std::string ExplainRules(const std::vector<std::pair<std::string, std::string>>& Rules,
                         OutputFormat Format, CommandLine::LocaleCharset& Charset, bool& Refused) {
  std::string out;
  Refused = false;
  for (std::size_t i = 0; i < Rules.size(); ++i) {
    const std::string expression = Tester::TrimExpression(Rules[i].second);
    const Explain::Tree tree = Explain::Parse(expression);
    // One rule that does not parse, or is empty after trimming, sets the flag for the whole call;
    // the remaining rules are still written.
    Refused |= tree.Failed || expression.empty();
    if (Format == OutputFormat::Json) {
      // JSON is UTF-8 whatever the locale.
      out += Platform::AnsiToUtf8(Explain::JsonForm(tree, expression)) + "\n";
      continue;
    }
    if (Rules.size() > 1) {
      std::string label;
      Charset.FromAnsi(Rules[i].first, label);
      out += "rule " + std::to_string(i + 1) + ": " + label + "\n";
    }
    std::string text;
    Charset.FromAnsi(Explain::TextForm(tree, expression), text);
    out += text;
  }
  return out;
}

void AppendWhy(const Explain::Stop& Stop, std::string_view Expression, const std::string& Subject,
               OutputFormat Format, CommandLine::LocaleCharset& Charset, std::string& Out) {
  // With neither a place nor a reason to tell, the record gets no "why" field at all.
  if (!Stop.Found && Stop.Reason.empty()) return;
  // Stop.Text is UTF-8 already, whereas Stop.Reason is still in the code page.
  const std::string text = Stop.Found ? Stop.Text : Platform::AnsiToUtf8(Stop.Reason);
  if (Format == OutputFormat::Text) {
    Out += "\twhy: ";
    AppendUtf8Field(text, Charset, Out);
    return;
  }
  Out += ",\"why\":{";
  if (Stop.Found) {
    Out += "\"part\":\"";
    // The two offsets count bytes in the expression that was searched, so Expression must be that
    // same string.
    Charset.AppendJsonString(Expression.substr(Stop.FailedStart, Stop.FailedEnd - Stop.FailedStart),
                             Out);
    Out += "\",";
    if (Stop.Group > 0) Out += "\"group\":" + std::to_string(Stop.Group) + ",";
    if (!Stop.Name.empty()) {
      Out += "\"name\":\"";
      Charset.AppendJsonString(Stop.Name, Out);
      Out += "\",";
    }
    // The offset in the line as given: the bytes of what comes before it, in the user's charset.
    std::string before;
    Charset.FromAnsi(std::string_view(Subject).substr(0, Stop.Position), before);
    // A letter that is one byte in the code page but two in UTF-8, standing before Position 1,
    // gives offset 2.
    Out += "\"offset\":" + std::to_string(before.size()) + ",";
  }
  Out += "\"text\":\"";
  AppendJsonUtf8(text, Out);
  Out += "\"}";
}

}  // namespace Batch
