#include "ReferenceExpansion.h"

#include <optional>
#include <stdexcept>

#include "Components/TDuzeZavId/DuzeZavId.h"
#include "Platform/CodePage.h"

namespace KelmoReference {

namespace {

bool Digit(char c) {
  return c >= '0' && c <= '9';
}
bool Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool NameStart(char c) {
  return Letter(c) || c == '_';
}
bool NameChar(char c) {
  return NameStart(c) || Digit(c);
}
bool CaseLetter(char c) {
  // Loops over a std::string because the bare literal's range would include its closing zero byte
  // and accept '\0' as a case letter.
  for (char l : std::string("FILUfilu"))
    if (c == l) return true;
  return false;
}

enum TMode { Dollar, Backslash, Case };

class TExpansion {
 public:
  TExpansion(const std::string& Template, const TMatch& Match) : w_(Template), m_(Match) {}

  std::string Run() {
    I = 1;
    // A construct needs two characters, so the last one cannot start any: a lone "$" at the end
    // stays as text, and J = I + 1 is inside the copy.
    while (I < Len()) {
      const char c = At(I);
      if (c != '$' && c != '\\') {
        I += 1;
        continue;
      }
      J = I + 1;
      if (J > Len()) throw std::logic_error("J beyond the end of the working copy");
      if (c == '$') {
        if (At(J) == '$') {
          Delete(J, 1);
          I += 1;
        } else {
          pending_ = 0;
          ReadReference(Dollar);
        }
      } else {
        const char d = At(J);
        if (d == '$' || d == '\\') {
          Delete(I, 1);
          I += 1;
        } else if (CaseLetter(d)) {
          pending_ = d;
          // J may now be one past the end ("\U" closing the template); ReadReference tests
          // Within(J) first, and its Case branch reads nothing there.
          J += 1;
          ReadReference(Case);
        } else if (d == 'g') {
          ReadNamed();
        } else {
          pending_ = 0;
          ReadReference(Backslash);
        }
      }
    }
    return w_;
  }

 private:
  // 1-based access to the working copy.
  std::size_t Len() const { return w_.size(); }
  char At(std::size_t k) const { return w_.at(k - 1); }
  bool Within(std::size_t k) const { return k >= 1 && k <= Len(); }
  void Delete(std::size_t From, std::size_t Count) { w_.erase(From - 1, Count); }
  void Insert(std::size_t At1, const std::string& Text) { w_.insert(At1 - 1, Text); }
  std::string Text(std::size_t From, std::size_t To) const {  // positions From..To inclusive
    return To < From ? std::string() : w_.substr(From - 1, To - From + 1);
  }

  // A negative number means an unknown name. ReadReference leaves such a construct in the text,
  // while ReadNamed deletes it.
  int Index(const std::string& Name) const {
    if (m_.Lookup) return m_.Lookup(Name);
    auto it = m_.Names.find(Name);
    return it == m_.Names.end() ? -7 : it->second;
  }
  // With Offset 5 and Length 3, this is the first 4 bytes and After starts at index 7.
  std::string Before() const {
    return m_.Subject.substr(0, static_cast<std::size_t>(m_.Offset - 1));
  }
  std::string After() const {
    return m_.Subject.substr(static_cast<std::size_t>(m_.Offset - 1 + m_.Length));
  }

  // The two characters at I and J give way to Text.
  void ReplacePair(const std::string& Text) {
    Delete(I, 2);
    Insert(I, Text);
    I += Text.size();
  }

  // After the number or name of a braced reference: ":", "0", then digits of a value of 1 or
  // more, then "}". When all of it is there, it is the width and J moves to the "}".
  void ReadWidth() {
    if (!(Within(J + 2) && At(J) == ':' && At(J + 1) == '0' && Digit(At(J + 2)))) return;
    std::size_t k = J + 2;
    long long w = 0;
    while (Within(k) && Digit(At(k))) {
      w = w * 10 + (At(k) - '0');
      // The cap keeps the next w * 10 within long long however many digits follow.
      if (w > 1000000000000000) w = 1000000000000000;
      k += 1;
    }
    // For "${1:05}" the width is 5. For ":00}" w is 0, J stays on the ":", and the caller, finding
    // no "}" there, drops the reference.
    if (w >= 1 && Within(k) && At(k) == '}') {
      width_ = w;
      J = k;
    }
  }

  void ReadReference(TMode Mode) {
    std::optional<long long> n;
    width_ = 0;
    if (Within(J) && Digit(At(J))) {
      n = At(J) - '0';
      J += 1;
      // A second digit counts only when that group exists: with 12 groups "$12" is group 12, with
      // 5 it is group 1 followed by the text "2".
      if (Within(J) && Digit(At(J)) && 10 * *n + (At(J) - '0') <= m_.Count()) {
        n = 10 * *n + (At(J) - '0');
        J += 1;
      }
    } else if (Mode == Case) {
      // only a digit may follow a case letter
    } else if (Mode == Dollar && J < Len() && At(J) == '{') {
      J += 1;
      if (Digit(At(J))) {
        long long v = 0;
        while (Within(J) && Digit(At(J))) {
          v = v * 10 + (At(J) - '0');
          if (v > 1000000000) v = 1000000000;  // far above any group number
          J += 1;
        }
        n = v;
        ReadWidth();
      } else if (NameStart(At(J))) {
        while (Within(J) && NameChar(At(J))) J += 1;
        // Marks the end of the name before ReadWidth may move J on to the "}".
        const std::size_t nameEnd = J;
        ReadWidth();
        if (Within(J) && At(J) == '}') n = Index(Text(I + 2, nameEnd - 1));
      }
      if (Within(J) && At(J) == '}')
        J += 1;
      else
        n.reset();
    } else if (Mode == Dollar && At(J) == '_') {
      ReplacePair(m_.Subject);
      return;
    } else if (At(J) == '&') {
      n = 0;
      J += 1;
    } else if (At(J) == '+') {
      n = m_.Count();
      J += 1;
    } else if (At(J) == '`') {
      ReplacePair(Before());
      return;
    } else if (At(J) == '\'') {
      ReplacePair(After());
      return;
    }
    if (!n || *n < 0) {
      I += 1;
      return;
    }
    InsertGroup(*n);
  }

  void ReadNamed() {
    if (!(Len() >= I + 3 && At(I + 2) == '<' && NameStart(At(I + 3)))) {
      I += 2;
      return;
    }
    J = I + 4;
    while (Within(J) && NameChar(At(J))) J += 1;
    if (!Within(J) || At(J) != '>') {
      // Without the ">" the text stays, and scanning goes on at the character that ended the name,
      // which may itself start a construct.
      I = J;
      return;
    }
    const int n = Index(Text(I + 3, J - 1));
    J += 1;
    pending_ = 0;
    width_ = 0;
    if (n >= 1)
      InsertGroup(n);
    else
      Delete(I, J - I);
  }

  void InsertGroup(long long n) {
    // The construct goes before the checks, so a reference to a group above the count or to an
    // empty one leaves nothing behind.
    Delete(I, J - I);
    if (n > m_.Count()) return;
    std::string t = m_.Groups[static_cast<std::size_t>(n)];
    if (t.empty()) return;
    if (width_ > 0 && t.find_first_not_of("0123456789") == std::string::npos) {
      // Old zeros go first so that the width counts the number itself: "002" at width 5 becomes
      // "2", then "00002"; at width 2 it becomes "02".
      t.erase(0, t.find_first_not_of('0'));  // all of it when all are zeros
      long long zeros = width_ - static_cast<long long>(t.size());
      if (zeros > m_.MaxSubjectLength + 1) zeros = m_.MaxSubjectLength + 1;
      if (zeros > 0) t.insert(0, static_cast<std::size_t>(zeros), '0');
    }
    switch (pending_) {
      case 'F':
      case 'f':
        t = FirstCapital(t);
        break;
      case 'I':
      case 'i':
        t = InitialCapitals(t);
        break;
      case 'L':
      case 'l':
        t = Platform::AnsiLowerCase(t);
        break;
      case 'U':
      case 'u':
        t = Platform::AnsiUpperCase(t);
        break;
      default:
        break;
    }
    Insert(I, t);
    I += t.size();
  }

  std::string w_;
  const TMatch& m_;
  std::size_t I = 1;
  std::size_t J = 1;
  // Keeps its value between references, so the paths to InsertGroup set it beforehand, to 0 where
  // no case letter was given.
  char pending_ = 0;
  long long width_ = 0;  // of the braced reference being read; 0 for none
};

}  // namespace

std::string Expand(const std::string& Template, const TMatch& Match) {
  return TExpansion(Template, Match).Run();
}

}  // namespace KelmoReference
