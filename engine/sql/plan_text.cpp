/*
 * Turns the account of a statement's execution into stored lines of text, framed by a header and a
 * footer. Text handed to TPlanText::Add or Heading is wrapped by WrapPlanText before it enters the
 * list, while rules go in as they are, and Joined puts the list together at the end.
 * AddStatementHeader trims the statement and masks its passwords before adding it, so the masking
 * scan meets the text without inserted breaks.
 */
#include "engine/sql/plan_text.h"

#include <cctype>
#include <cstdio>
#include <cstdint>

namespace tavrix {

std::string WrapPlanText(std::string_view text) {
  std::string out;
  size_t line_start = 0;                   // where the current output line starts
  size_t break_after = std::string::npos;  // after the last break place of the current line
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c);
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
    if (c == '\n') {
      // A line break of the text itself starts a new line.
      line_start = out.size();
      break_after = std::string::npos;
      continue;
    }
    const bool can_break = quote == 0 && (c == ' ' || c == ',' || c == '-' || c == '\r');
    // A CR directly before an LF is passed over, since a break there would split the pair.
    if (can_break && !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) break_after = out.size();
    // With a blank as the 78th character, the 81st triggers the break: CR LF goes in at offset 78,
    // line_start becomes 80, and three characters already stand on the new line.
    if (out.size() - line_start > 80 && break_after != std::string::npos) {
      // No break after the text's last character.
      if (break_after == out.size() && i + 1 == text.size()) continue;
      out.insert(break_after, "\r\n");
      line_start = break_after + 2;
      break_after = std::string::npos;
    }
  }
  return out;
}

void TPlanText::Heading(std::string_view text) {
  Add(text);
  Add(std::string(text.size(), '-'));
  Add();
}

std::string TPlanText::Joined() const {
  std::string joined;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i != 0) joined += "\r\n";
    joined += lines_[i];
  }
  return joined;
}

std::string FormatPlanSeconds(double seconds) {
  char buffer[64];
  // Small values come out with an exponent: 0.00001 gives 1e-05.
  std::snprintf(buffer, sizeof buffer, "%.15g", seconds);
  return buffer;
}

namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The word at `at`, compared without case, standing alone.
bool WordAt(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size() || (at > 0 && IsWordCharacter(text[at - 1]))) return false;
  // `word` must be given in capitals, since only the text's side is folded.
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return at + word.size() == text.size() || !IsWordCharacter(text[at + word.size()]);
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

// The end of the quoted text that starts at `at` (past its closing quote; a doubled quote
// stands for one).
size_t QuotedEnd(std::string_view text, size_t at) {
  // In 'it''s' the pair at offsets 3 and 4 is skipped and the result is 7. Without a closing quote
  // the text's size is returned, so callers take all the rest.
  const char quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

}  // namespace

// The statement with every password written after ENCRYPTED WITH masked.
std::string WithoutPasswords(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    // Copied whole, so the words ENCRYPTED WITH inside quoted text start no masking.
    if (c == '\'' || c == '"') {
      const size_t end = QuotedEnd(text, at);
      out.append(text.substr(at, end - at));
      at = end;
      continue;
    }
    if (WordAt(text, at, "ENCRYPTED")) {
      const size_t with = SkipBlanks(text, at + 9);
      // The text's size stands for "no match" and fails the test below.
      const size_t literal = WordAt(text, with, "WITH") ? SkipBlanks(text, with + 4) : text.size();
      if (literal < text.size() && text[literal] == '\'') {
        out.append(text.substr(at, literal - at));
        // The mask has the same length for every password.
        out.append("'*****'");
        at = QuotedEnd(text, literal);
        continue;
      }
    }
    out.push_back(c);
    ++at;
  }
  return out;
}

void AddStatementHeader(TPlanText& plan, std::string_view statement_text) {
  plan.Rule('=');
  plan.Add("SQL statement (Executed with 4.24 Build 1)");
  plan.Rule('=');
  plan.Add();
  // Trailing blanks go first, so one empty line follows the statement whatever it ended with.
  while (!statement_text.empty() &&
         (statement_text.back() == ' ' || statement_text.back() == '\r' || statement_text.back() == '\n' ||
          statement_text.back() == '\t'))
    statement_text.remove_suffix(1);
  plan.Add(WithoutPasswords(statement_text));
  plan.Add();
}

void AddStatementFooter(TPlanText& plan, int32_t rows_affected, double seconds) {
  plan.Rule('=');
  plan.Add(">>>>> " + std::to_string(rows_affected) + " rows affected in " + FormatPlanSeconds(seconds) + " seconds");
  plan.Rule('=');
}

}  // namespace tavrix
