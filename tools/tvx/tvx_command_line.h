// The command line of tvx: `tvx COMMAND DIR [TABLE] [ARGS...] [OPTIONS]`, with long options
// whose number of values each command declares. Text arrives in UTF-8 and is turned into the
// engine's Windows-1254 here; a character the code page cannot hold is a usage error.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrix::tvx {

// Bad usage: tvx prints the text and exits with 2.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
// Every value given for the option, as engine text (none when it was not given).
std::vector<std::string> OptionTexts(const TCommandLine& line, const std::string& option);
// Engine text for people: UTF-8.
std::string PeopleText(const std::string& engine_text);

// A date-time as tvx shows it: YYYY-MM-DD HH:MM:SS, then .mmm when there are milliseconds;
// empty when it is no valid moment.
std::string TimestampText(double value);

// A whole number in 0..maximum; EUsage naming `what` otherwise.
long ParseCount(const std::string& text, const std::string& what, long maximum);

}  // namespace tavrix::tvx
