// TSqlScriptCutter: cuts an SQL text into its statements at the semicolons outside quoted
// texts, bracketed names and comments, and turns the named parameters of each (:NAME,
// :"NAME", :[NAME]) into the '?' markers the parser takes. A line feed, a carriage return or
// a carriage return followed by a line feed ends a line; every statement knows the line and
// column where its text starts, so the parser's messages give positions in the whole text.
//
// The processed text keeps every column where it was: a parameter's marker is padded with
// blanks to the length of what it replaces, and comments are kept whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

// One statement cut out of a script.
struct TScriptStatement {
  // The processed text: the statement without its ';', named parameters as '?' markers.
  std::string Text;
  // Where the text starts in the whole script, counted from 1.
  int32_t Line = 1;
  int32_t Column = 1;
  // The names of the parameters in order of appearance; a name used twice stands twice.
  std::vector<std::string> ParamNames;
  // Nothing but blanks and comments.
  bool Blank() const;
};

class TSqlScriptCutter {
 public:
  // Where the cutter stands: the next statement's start and its line and column.
  struct TPosition {
    size_t Offset = 0;
    int32_t Line = 1;
    int32_t Column = 1;
  };

  explicit TSqlScriptCutter(std::string text = {}) : text_(std::move(text)) {}

  const std::string& ScriptText() const { return text_; }
  // Back to the start of the text.
  void Restart() { position_ = {}; }
  bool AtEnd() const { return position_.Offset >= text_.size(); }
  TPosition Position() const { return position_; }
  void SetPosition(const TPosition& position) { position_ = position; }

  // Cuts out the statement at the position, with the blanks and comments after its ';', and
  // moves past them. At the end of the text the statement is empty.
  TScriptStatement Next();
  // The next statement that is not blank (an empty one at the end).
  TScriptStatement NextNonBlank();

 private:
  char At(size_t offset) const { return offset < text_.size() ? text_[offset] : '\0'; }
  // Copies text_[offset] into `out` and counts lines and columns.
  void Take(std::string& out);
  // Copies a run of blanks and comments; false when there was none.
  bool TakeBlanksAndComments(std::string& out);
  // Copies a quoted text or bracketed name up to and including `closing` (a doubled quote
  // stays inside).
  void TakeQuoted(std::string& out, char closing);
  // Reads a parameter name after ':' into `name`, consuming it.
  void ReadParamName(std::string& name, size_t& consumed);

  std::string text_;
  TPosition position_;
};

// Every statement of `text` that is not blank, in order.
std::vector<TScriptStatement> CutSqlScript(std::string_view text);

}  // namespace tavrix
