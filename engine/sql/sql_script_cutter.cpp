/*
 * Walks the script once from left to right, copying it into the text of the statement being cut.
 * Next looks at the current character and lets helpers swallow blanks, comments and quoted parts
 * whole, so a semicolon or colon inside them is not acted on. Most movement goes through Take,
 * which keeps offset, line and column in step; code that moves the offset by hand must correct the
 * column itself. Blank lets NextNonBlank and CutSqlScript pass over statements without content.
 */
#include "engine/sql/sql_script_cutter.h"

namespace tavrix {
namespace {

// The cast keeps bytes from 128 up from turning negative where char is signed, which would make
// them blanks.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }

bool IsParamNameChar(char c) {
  const auto b = static_cast<uint8_t>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (b >= 128 && b <= 254) || c == '!' || c == '$' || c == '@';
}

}  // namespace

bool TScriptStatement::Blank() const {
  size_t i = 0;
  while (i < Text.size()) {
    if (IsBlank(Text[i])) {
      ++i;
    } else if (Text.compare(i, 2, "--") == 0) {
      while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n') ++i;
    } else if (Text.compare(i, 2, "/*") == 0) {
      const size_t end = Text.find("*/", i + 2);
      // An unclosed comment counts as content, so CutSqlScript keeps the statement instead of
      // dropping it.
      if (end == std::string::npos) return false;
      i = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

void TSqlScriptCutter::Take(std::string& out) {
  const char c = text_[position_.Offset++];
  out += c;
  if (c == '\n' || (c == '\r' && At(position_.Offset) != '\n')) {
    ++position_.Line;
    position_.Column = 1;
  } else if (c != '\r') {
    ++position_.Column;
  }
}

bool TSqlScriptCutter::TakeBlanksAndComments(std::string& out) {
  const size_t start = position_.Offset;
  while (!AtEnd()) {
    const char c = At(position_.Offset);
    if (IsBlank(c)) {
      Take(out);
    } else if (c == '-' && At(position_.Offset + 1) == '-') {
      while (!AtEnd() && At(position_.Offset) != '\r' && At(position_.Offset) != '\n') Take(out);
    } else if (c == '/' && At(position_.Offset + 1) == '*') {
      Take(out);
      Take(out);
      while (!AtEnd() && !(At(position_.Offset) == '*' && At(position_.Offset + 1) == '/')) Take(out);
      if (!AtEnd()) {
        Take(out);
        Take(out);
      }
    } else {
      break;
    }
  }
  return position_.Offset != start;
}

void TSqlScriptCutter::TakeQuoted(std::string& out, char closing) {
  Take(out);
  while (!AtEnd()) {
    const char c = At(position_.Offset);
    Take(out);
    if (c != closing) continue;
    // A doubled quote stays part of the text; a bracket closes at once.
    if (closing != ']' && At(position_.Offset) == closing) {
      Take(out);
      continue;
    }
    return;
  }
}

// Only looks ahead: position_ stays put, and consumed tells Next how many characters to move,
// quotes included. For :"a""b" the name is a"b and consumed is 6. An unclosed name runs to the end
// of the text.
void TSqlScriptCutter::ReadParamName(std::string& name, size_t& consumed) {
  size_t i = position_.Offset;
  const char first = At(i);
  if (first == '"' || first == '[') {
    const char closing = first == '"' ? '"' : ']';
    ++i;
    while (i < text_.size()) {
      if (text_[i] == closing) {
        if (closing == '"' && At(i + 1) == '"') {
          name += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      name += text_[i++];
    }
  } else {
    while (i < text_.size() && IsParamNameChar(text_[i])) name += text_[i++];
  }
  consumed = i - position_.Offset;
}

TScriptStatement TSqlScriptCutter::Next() {
  TScriptStatement statement;
  statement.Line = position_.Line;
  statement.Column = position_.Column;
  std::string& out = statement.Text;
  while (!AtEnd()) {
    if (TakeBlanksAndComments(out)) continue;
    const char c = At(position_.Offset);
    if (c == ';') {
      ++position_.Offset;
      ++position_.Column;
      // What follows the ';' goes with this statement, so the next one's Line and Column point at
      // its first real character.
      TakeBlanksAndComments(out);
      break;
    }
    if (c == '\'' || c == '"') {
      TakeQuoted(out, c);
    } else if (c == '[') {
      TakeQuoted(out, ']');
    } else if (c == ':' && At(position_.Offset + 1) == ':') {
      // '::' names no parameter: both stay for the parser to judge.
      Take(out);
      Take(out);
    } else if (c == ':') {
      ++position_.Offset;
      std::string name;
      size_t consumed = 0;
      ReadParamName(name, consumed);
      if (name.empty()) {
        // A colon without a name is no parameter: a '?' there would run with no value.
        --position_.Offset;
        Take(out);
        continue;
      }
      // The marker and blanks take the place of the colon and the name; a quoted name
      // never spans lines here, as its line breaks would then count twice.
      std::string skipped;
      for (size_t i = 0; i < consumed; ++i) Take(skipped);
      out += '?';
      for (char each : skipped) out += (each == '\r' || each == '\n') ? each : ' ';
      // The colon was passed without Take, so its column is added here: :ab becomes '?' and two
      // blanks, and the column moves on by 3.
      ++position_.Column;
      statement.ParamNames.push_back(name);
    } else {
      Take(out);
    }
  }
  return statement;
}

TScriptStatement TSqlScriptCutter::NextNonBlank() {
  for (;;) {
    TScriptStatement statement = Next();
    // A blank last statement is returned too, or the loop would never end; its text can still hold
    // comments.
    if (!statement.Blank() || AtEnd()) return statement;
  }
}

std::vector<TScriptStatement> CutSqlScript(std::string_view text) {
  std::vector<TScriptStatement> statements;
  TSqlScriptCutter cutter{std::string(text)};
  while (!cutter.AtEnd()) {
    TScriptStatement statement = cutter.Next();
    if (!statement.Blank()) statements.push_back(std::move(statement));
  }
  return statements;
}

}  // namespace tavrix
