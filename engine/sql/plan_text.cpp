#include "engine/sql/plan_text.h"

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
    if (can_break && !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) break_after = out.size();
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
  std::snprintf(buffer, sizeof buffer, "%.15g", seconds);
  return buffer;
}

void AddStatementHeader(TPlanText& plan, std::string_view statement_text) {
  plan.Rule('=');
  plan.Add("SQL statement (Executed with 4.24 Build 1)");
  plan.Rule('=');
  plan.Add();
  while (!statement_text.empty() &&
         (statement_text.back() == ' ' || statement_text.back() == '\r' || statement_text.back() == '\n' ||
          statement_text.back() == '\t'))
    statement_text.remove_suffix(1);
  plan.Add(statement_text);
  plan.Add();
}

void AddStatementFooter(TPlanText& plan, int32_t rows_affected, double seconds) {
  plan.Rule('=');
  plan.Add(">>>>> " + std::to_string(rows_affected) + " rows affected in " + FormatPlanSeconds(seconds) + " seconds");
  plan.Rule('=');
}

}  // namespace tavrix
