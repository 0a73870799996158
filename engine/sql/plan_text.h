// The plan text: a readable account of how a statement was carried out, kept as lines that
// the statement joins with line breaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrix {

// The text broken into lines of at most 80 characters where it can be: a line that grows past
// 80 breaks after the last blank, comma, hyphen, CR or LF seen in it (or, when there is none
// yet, after the next one that comes); quoted text is never broken; a CR LF already in the text
// starts a new line. The inserted breaks are CR LF.
std::string WrapPlanText(std::string_view text);

class TPlanText {
 public:
  // An empty text adds an empty line.
  void Add(std::string_view text = {}) { lines_.push_back(WrapPlanText(text)); }
  // A line already wrapped.
  void AddWrapped(std::string line) { lines_.push_back(std::move(line)); }
  // A heading with its underline and an empty line.
  void Heading(std::string_view text);
  // A rule of 80 `c` characters.
  void Rule(char c) { lines_.emplace_back(80, c); }
  void Clear() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // The lines joined with CR LF.
  std::string Joined() const;

 private:
  std::vector<std::string> lines_;
};

// The statement's own header and footer.
// The statement with every password written after ENCRYPTED WITH masked.
std::string WithoutPasswords(std::string_view text);
void AddStatementHeader(TPlanText& plan, std::string_view statement_text);
void AddStatementFooter(TPlanText& plan, int32_t rows_affected, double seconds);
// Seconds in the general floating-point form: up to 15 significant digits.
std::string FormatPlanSeconds(double seconds);

}  // namespace tavrix
