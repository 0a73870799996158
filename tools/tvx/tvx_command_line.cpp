/*
 * Sorts the words of a command into positionals and options, and checks and converts the values
 * taken from them. ParseCommandLine fills a TCommandLine without changing the encoding; commands
 * then fetch values through Value, OptionTexts, ParseCount or DelimiterOption. Text going to the
 * engine passes through EngineText, which raises EUsage, or DataText, which raises EWork, and text
 * for people returns through PeopleText.
 */
#include "tools/tvx/tvx_command_line.h"

#include <charconv>
#include <cstdio>

#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/os/win1254.h"

namespace tavrix::tvx {

// When an option is repeated the first value wins. An option that takes no values satisfies Has
// but still raises EUsage here, because its list is empty.
const std::string& TCommandLine::Value(const std::string& option) const {
  const auto found = Options.find(option);
  if (found == Options.end() || found->second.empty()) throw EUsage("missing option " + option);
  return found->second.front();
}

// With --index taking one value, the words `DIR T --index A --index B` give the positionals DIR
// and T and the values A and B under --index.
TCommandLine ParseCommandLine(const std::string& command, const std::vector<std::string>& words,
                              const TOptionArity& arity) {
  TCommandLine line;
  line.Command = command;
  bool options_over = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!options_over && word == "--") {
      options_over = true;
      continue;
    }
    // A word with a single dash, such as `-5`, is positional, and so is everything after `--`,
    // even a second `--`.
    if (options_over || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      line.Positional.push_back(word);
      continue;
    }
    const auto known = arity.find(word);
    if (known == arity.end()) throw EUsage("unknown option " + word + " for " + command);
    // With 6 words and one value needed, an option at index 4 fits (4 + 1 < 6) and one at index 5
    // is refused.
    if (known->second > 0 && i + static_cast<size_t>(known->second) >= words.size())
      throw EUsage("option " + word + " needs " + std::to_string(known->second) + " value(s)");
    // Indexing creates the entry even for an option without values, which is what Has looks for.
    std::vector<std::string>& values = line.Options[word];
    // Advancing `i` here takes the next words unexamined, so a value may itself begin with `--`.
    for (int v = 0; v < known->second; ++v) values.push_back(words[++i]);
  }
  return line;
}

void TCommandLine::RequirePositionals(size_t count, const std::string& form) const {
  if (Positional.size() != count) throw EUsage("usage: " + form);
}

std::string EngineText(const std::string& utf8, const std::string& what) {
  std::string text;
  EngineText(utf8, what, text);
  return text;
}

void EngineText(const std::string& utf8, const std::string& what, std::string& text) {
  // Empty input is accepted whatever the conversion returns, so an option can be given an empty
  // text.
  if (!TryUtf8ToWin1254(utf8, text) && !utf8.empty())
    throw EUsage(what + " holds a character that Windows-1254 cannot hold: " + utf8);
}

std::string DataText(const std::string& utf8, const std::string& what) {
  std::string text;
  if (!TryUtf8ToWin1254(utf8, text) && !utf8.empty())
    throw EWork(what + " holds a character that Windows-1254 cannot hold: " + utf8);
  return text;
}

std::string PeopleText(const std::string& engine_text) { return Win1254ToUtf8(engine_text); }

std::string EngineErrorText(const ETavrixEngineError& error) {
  std::string message = error.what();
  const std::string prefix = "Tavrix Engine Error # " + std::to_string(error.ErrorCode());
  // For code 100, "Tavrix Engine Error # 100 No table" becomes "No table"; a message that starts
  // differently keeps its text.
  if (message.compare(0, prefix.size(), prefix) == 0) message.erase(0, prefix.size());
  if (!message.empty() && message[0] == ' ') message.erase(0, 1);
  const std::string& field = error.Context().ErrorFieldName;
  if (!field.empty() && message.find(field) == std::string::npos) message += " (field " + field + ")";
  return PeopleText(message);
}

char DelimiterOption(const TCommandLine& line) {
  const std::string delimiter = EngineText(line.Value("--delimiter"), "the delimiter");
  // The length is tested after conversion, so `§`, two bytes in UTF-8 but one in Windows-1254, is
  // accepted. The test also keeps delimiter[0] from reading an empty text.
  if (delimiter.size() != 1 || delimiter == "\"" || delimiter == "'" || delimiter == "\r" || delimiter == "\n")
    throw EUsage("the delimiter must be one character other than a quote or a line end");
  return delimiter[0];
}

long ParseCount(const std::string& text, const std::string& what, long maximum) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must reach the end of the text, so `12x` is refused, as are an empty text, a leading
  // space or plus sign, and a number too large for long.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > maximum)
    throw EUsage(what + " must be a whole number from 0 to " + std::to_string(maximum) + ": " + text);
  return value;
}

std::string TimestampText(double value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  if (!DecodeDate(value, year, month, day)) return "";
  DecodeTime(value, hour, minute, second, msec);
  char text[40];
  // Milliseconds are padded to three digits: 50 prints as `.050`.
  if (msec != 0)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second, msec);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

std::vector<std::string> OptionTexts(const TCommandLine& line, const std::string& option) {
  std::vector<std::string> texts;
  const auto found = line.Options.find(option);
  if (found == line.Options.end()) return texts;
  for (const std::string& value : found->second) texts.push_back(EngineText(value, option));
  return texts;
}

}  // namespace tavrix::tvx
