// The command line of tvx: `tvx COMMAND DIR [TABLE] [ARGS...] [OPTIONS]`, with long options
// whose number of values each command declares. Text arrives in UTF-8 and is turned into the
// engine's Windows-1254 here; a character the code page cannot hold is a usage error.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrix {
class ETavrixEngineError;
}

namespace tavrix::tvx {

// Bad usage: tvx prints the text and exits with 2.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error in the work that tvx words itself (exit 1): printed as `error: MESSAGE`, or as
// `error CODE: MESSAGE` when it passes on an engine error; `After` (lines) follows it.
class EWork : public std::runtime_error {
 public:
  explicit EWork(const std::string& message, uint16_t code = 0, std::string after = {})
      : std::runtime_error(message), Code(code), After(std::move(after)) {}
  uint16_t Code;
  std::string After;
};

// Options a command takes, with the number of values each one has.
using TOptionArity = std::map<std::string, int>;

struct TCommandLine {
  std::string Command;
  // Every word that is not an option or an option's value, in order (DIR first).
  std::vector<std::string> Positional;
  // Each option given, with its values.
  std::map<std::string, std::vector<std::string>> Options;

  bool Has(const std::string& option) const { return Options.count(option) != 0; }
  // The option's first value; EUsage when it was not given.
  const std::string& Value(const std::string& option) const;
  // EUsage showing `form` unless exactly `count` positional words were given (DIR counts).
  void RequirePositionals(size_t count, const std::string& form) const;
};

// Splits the words after the command. Options not in `arity` and options without enough
// values raise EUsage. "--" ends the options.
TCommandLine ParseCommandLine(const std::string& command, const std::vector<std::string>& words,
                              const TOptionArity& arity);

// UTF-8 from the command line into engine text; EUsage naming `what` when a character has no
// Windows-1254 form or the text is not UTF-8.
std::string EngineText(const std::string& utf8, const std::string& what);
// The same into `text`, whose room is reused.
void EngineText(const std::string& utf8, const std::string& what, std::string& text);
// UTF-8 from a file or a value into engine text; EWork naming `what` when a character has
// no Windows-1254 form: bad data, not bad usage.
std::string DataText(const std::string& utf8, const std::string& what);
// Every value given for the option, as engine text (none when it was not given).
std::vector<std::string> OptionTexts(const TCommandLine& line, const std::string& option);
// Engine text for people: UTF-8.
std::string PeopleText(const std::string& engine_text);
// An engine error's message for people (UTF-8), without the "Tavrix Engine Error # CODE"
// its text starts with, and with the field it names when the message does not.
std::string EngineErrorText(const ETavrixEngineError& error);

// A date-time as tvx shows it: YYYY-MM-DD HH:MM:SS, then .mmm when there are milliseconds;
// empty when it is no valid moment.
std::string TimestampText(double value);

// The --delimiter character: one character other than a quote or a line end (EUsage else).
char DelimiterOption(const TCommandLine& line);

// A whole number in 0..maximum; EUsage naming `what` otherwise.
long ParseCount(const std::string& text, const std::string& what, long maximum);

}  // namespace tavrix::tvx
