// tavrix-server's command line and run.
#include "tools/tavrix-server/server_host.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/remote_params.h"
#include "engine/lib/dates.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/text_utils.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/little_endian.h"
#include "engine/os/system_info.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// Turns the command line into a TOptions, sets up a TDataEngine from it and from the environment's
// passwords, and blocks until a stop signal arrives. The stop signals are blocked before the
// engine exists, and the callbacks are registered before it is activated. The server's limits and
// databases are set between activation and the opening of the ports. The log, ECHO and
// scheduled-event functions are handed to the engine as callbacks, and the event one keeps a
// pointer into the options, which therefore have to outlive the engine.
const char kUsage[] =
    "usage: tavrix-server [OPTIONS]\n"
    "       tavrix-server admin HOST:PORT COMMAND ...   (see tavrix-server admin --help)\n"
    "Runs the Tavrix database server in the foreground; its log goes to standard error.\n"
    "SIGTERM or SIGINT (Ctrl+C) stops it cleanly.\n"
    "\n"
    "  --config FILE          configuration file (default tvxsrvr.scf in the current folder;\n"
    "                         \".scf\" is added to another extension)\n"
    "  --database NAME=DIR    publish the database folder DIR as NAME (repeatable; kept in\n"
    "                         the configuration)\n"
    "  --address ADDR         address of the main port (default: all addresses)\n"
    "  --port N               main port (default 12005; 0 picks a free one)\n"
    "  --admin-address ADDR   address of the administration port (default: all addresses)\n"
    "  --admin-port N         administration port (default 12006; 0 picks a free one)\n"
    "  --threads N            idle connection threads kept per port (default 10)\n"
    "  --receive-wait SECONDS close connections idle that long (kept in the configuration)\n"
    "  --max-message MIB      largest request accepted, in MiB (default 64)\n"
    "  --lock-retries N       how often a session tries a table or transaction lock\n"
    "                         before it gives up with the lock error (default 32768)\n"
    "  --lock-wait MS         milliseconds between those tries (default 3)\n"
    "  --encrypted-only       refuse clients that do not encrypt\n"
    "  --name TEXT            server name reported to administrators\n"
    "  --event-command PROG   runs PROG with the event's name as its one argument for each\n"
    "                         run of a scheduled event; exit status 0 means it completed\n"
    "                         (without it no run completes)\n"
    "  --event-check-seconds N  how often the scheduled events are checked (default 60)\n"
    "  --transfer-folder DIR  a folder where, besides a database's own folder, clients may\n"
    "                         name the server's files for import, export, backup and\n"
    "                         restore (default: none, the database's folder only); names\n"
    "                         that lead elsewhere, also through links, are refused\n"
    "  --help                 this text\n"
    "\n"
    "Server procedure ECHO (run by the users the configuration gives right 0 on a procedure\n"
    "named ECHO): answers its input parameters, reporting each as progress; stopped by the\n"
    "client, it answers those it got to.\n"
    "\n"
    "Passwords come from the environment, never from the command line:\n"
    "  TAVRIX_SERVER_PASSWORD   the message encryption password\n"
    "  TAVRIX_CONFIG_PASSWORD   the configuration file's password\n"
    "  TAVRIX_ADMIN_INITIAL_PASSWORD  the password of the administrator \"Admin\" that a new\n"
    "                           configuration file gets\n"
    "Without them the built-in defaults are used, and the log warns about it. With the built-in\n"
    "administrator password, \"Admin\" may log in from this machine only until it is changed.\n"
    "Once both ports listen, the line \"ready main=PORT admin=PORT pid=PID\" is written to\n"
    "standard output.\n";

constexpr const char* kEchoProcedure = "ECHO";

// Any value above 1 reads as "error", so an unknown kind is shown as the gravest one.
const char* KindName(uint8_t kind) { return kind == 0 ? "info" : kind == 1 ? "warning" : "error"; }

// Decodes one fixed-layout record: the time is a little-endian double, the texts are
// length-prefixed. The line is assembled first and written with a single fprintf, so that lines
// logged by different threads do not mix.
void WriteLogLine(void*, const TServerLogRecord& record) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  const TDateTime time = LoadLEDouble(record.data() + log_record::kTime);
  DecodeDate(time, year, month, day);
  DecodeTime(time, hour, minute, second, msec);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  // The byte at the offset is the length and the text follows it: 3, 'a', 'b', 'c' gives "abc",
  // and a length of 0 gives an empty string.
  const auto short_string = [&](size_t offset) {
    return std::string(reinterpret_cast<const char*>(record.data() + offset + 1), record[offset]);
  };
  std::string line = std::string(stamp) + " UTC " + KindName(record[log_record::kKind]) + " [" +
                     std::to_string(record[log_record::kCategory]) + "] " + LogRecordText(record);
  const std::string address = short_string(log_record::kAddress);
  if (!address.empty()) line += " (client " + address;
  const std::string user = short_string(log_record::kUser);
  if (!address.empty() && !user.empty()) line += ", user " + user;
  const std::string request = short_string(log_record::kRequestName);
  if (!address.empty() && !request.empty()) line += ", " + request;
  if (!address.empty()) line += ")";
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Accepts a decimal number within low and high, both included. On failure value keeps what it
// held, so a default survives.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  try {
    size_t used = 0;
    const long parsed = std::stol(text, &used);
    // stol stops at the first character it cannot use: for "80x" used is 2 while the size is 3, so
    // the text is refused. Empty, non-numeric and overflowing texts make stol throw and end in the
    // catch.
    if (used != text.size() || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
  } catch (...) {
    return false;
  }
}

// What the command line asked for. -1 marks a number that was not given; the parser's ranges start
// at 0 or 1, so no accepted value can be mistaken for it.
struct TOptions {
  TEngineActivation Activation;
  std::vector<std::pair<std::string, std::string>> Databases;
  int ReceiveWait = -1;
  int MaxMessageMiB = 64;
  // Empty means that no scheduled-event callback is registered. Otherwise the engine holds this
  // string's address, so it must not move or be destroyed while events can run.
  std::string EventCommand;
  int EventCheckSeconds = 60;
  int LockRetries = -1;  // -1: the engine's default
  int LockWait = -1;
};

extern "C" char** environ;

// The scheduled-event hook: the event command, run without a shell, with the name as argv[1].
void RunEventCommand(void* owner, const std::string& event_name, bool& completed) {
  // The owner is the address of TOptions::EventCommand, as registered in RunServerHost.
  const std::string& program = *static_cast<const std::string*>(owner);
  // A local, writable copy, because the argument array takes char* and the text must stay alive
  // until the spawn call returns.
  std::string name = Win1254ToUtf8(event_name);
  char* arguments[] = {const_cast<char*>(program.c_str()), name.data(), nullptr};
  // The child gets the signals this process blocks or ignores back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the command would inherit the
  // host's SIG_IGN for SIGPIPE. The empty mask likewise unblocks SIGTERM and SIGINT, which the
  // command could otherwise not receive.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and the default set take effect only if their flags are set here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  // posix_spawn does not search PATH, so a name without a folder is looked up in the current one.
  // It returns the error number instead of setting errno, hence strerror(failed) below.
  const int failed = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(failed));
  int status = 0;
  // Holds the calling thread until the command ends and reaps the child; a wait interrupted by a
  // signal handler is repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A command ended by a signal counts as not completed, just like one with a non-zero exit
  // status.
  completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The built-in server procedure ECHO: answers its input parameters, telling the client of each
// one as progress (call-back kind 7); stopped by the client, it answers those it got to.
void RunBuiltInProcedure(void*, TEventHandlerFlag* session, const std::string& procedure_name,
                         const TProcedureParams& input, TProcedureParams& output) {
  // For any other name output is left untouched.
  if (!SameTextAscii(procedure_name, kEchoProcedure)) return;
  const TParamBlock in = FromProcedureParams(input, TAVRIX_REMOTEINVREQUEST);
  TParamBlock out;
  auto* data_session = static_cast<TDataSession*>(session);
  bool abort = false;
  // abort is tested before the next parameter, so the one being reported when the client stops is
  // already part of the answer.
  for (size_t i = 0; i < in.Definitions.size() && !abort; ++i) {
    const TFieldDefinition& definition = in.Definitions[i];
    const std::optional<std::string> value = ParamValue(in, i);
    // A blob goes with its string, which carries the length; other values go as a bare pointer,
    // and a missing value of either sort as null.
    if (definition.Type() == FLD_BLOB && value)
      AddBlobParam(out, definition, *value);
    else
      AddParam(out, definition, value ? value->data() : nullptr);
    // Counting from i + 1 makes the last parameter report 100: three parameters give 33, 66 and
    // 100. The division cannot be by zero, as the loop body does not run for an empty list.
    const auto percent = int32_t((i + 1) * 100 / in.Definitions.size());
    data_session->SendProcedureProgress(definition.Name(), percent, abort);
  }
  output = ToProcedureParams(std::move(out));
}

// 0 to run, 1 for a usage error, 2 for --help.
int ParseOptions(int argc, char** argv, TOptions& options) {
  // Defaults go in first so that the options below overwrite them.
  TEngineActivation& a = options.Activation;
  a.MainPort = 12005;
  a.AdminPort = 12006;
  a.MainThreadCacheSize = 10;
  a.AdminThreadCacheSize = 10;
  a.ServerName = "tavrix-server";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") return 2;
    if (option == "--encrypted-only") {
      a.EncryptedOnly = true;
      continue;
    }
    // Checked before the value is fetched, so an unknown option at the end is reported as unknown
    // and not as lacking a value. A new option with a value needs an entry here and a branch
    // below; with the entry alone it would be accepted and ignored.
    static const char* const kValueOptions[] = {"--config",       "--database",     "--address",
                                                "--port",         "--admin-address", "--admin-port",
                                                "--threads",      "--receive-wait",  "--max-message",
                                                "--name",         "--event-command", "--event-check-seconds",
                                                "--transfer-folder", "--lock-retries", "--lock-wait"};
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), option) == std::end(kValueOptions)) {
      std::cerr << "tavrix-server: unknown option " << option << "\n";
      return 1;
    }
    if (i + 1 >= argc) {
      std::cerr << "tavrix-server: " << option << " needs a value\n";
      return 1;
    }
    // Takes the next argument whatever it looks like, even if it starts with "--".
    const std::string value = argv[++i];
    bool ok = true;
    if (option == "--config") {
      a.ConfigFileName = value;
    } else if (option == "--database") {
      const size_t equals = value.find('=');
      // Splits at the first '=', so a folder may contain more of them: "FIRMA=/srv/a=b" gives
      // FIRMA and /srv/a=b. An empty name or folder is refused.
      ok = equals != std::string::npos && equals > 0 && equals + 1 < value.size();
      if (ok) options.Databases.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (option == "--address") {
      a.MainAddress = value;
    } else if (option == "--port") {
      ok = ParseInt(value, 0, 65535, a.MainPort);
    } else if (option == "--admin-address") {
      a.AdminAddress = value;
    } else if (option == "--admin-port") {
      ok = ParseInt(value, 0, 65535, a.AdminPort);
    } else if (option == "--threads") {
      ok = ParseInt(value, 0, 1000, a.MainThreadCacheSize);
      a.AdminThreadCacheSize = a.MainThreadCacheSize;
    } else if (option == "--receive-wait") {
      // The upper bound is what the uint16_t cast in PublishDatabases can hold; the lower one
      // keeps 0 out, which that function would treat as not given.
      ok = ParseInt(value, 1, 65535, options.ReceiveWait);
    } else if (option == "--max-message") {
      ok = ParseInt(value, 1, 2047, options.MaxMessageMiB);
    } else if (option == "--name") {
      a.ServerName = value;
    } else if (option == "--event-command") {
      options.EventCommand = value;
    } else if (option == "--transfer-folder") {
      ok = !value.empty();
      // Made absolute against the folder the server was started in. Normalizing works on the text
      // alone and does not resolve links: "data/../in" started in /srv becomes /srv/in.
      if (ok) a.TransferFolder = std::filesystem::absolute(value).lexically_normal().string();
    } else if (option == "--lock-retries") {
      ok = ParseInt(value, 0, 65535, options.LockRetries);
    } else if (option == "--lock-wait") {
      ok = ParseInt(value, 0, 65535, options.LockWait);
    } else if (option == "--event-check-seconds") {
      ok = ParseInt(value, 1, 86400, options.EventCheckSeconds);
    }
    if (!ok) {
      std::cerr << "tavrix-server: bad value for " << option << ": " << value << "\n";
      return 1;
    }
  }
  return 0;
}

// Writes the command line's databases and receive wait into the server's configuration. A failure
// throws, which RunServerHost turns into exit code 1; entries handled before it are not rolled
// back.
void PublishDatabases(TConfiguration& configuration, const TOptions& options) {
  for (const auto& [name, directory] : options.Databases) {
    bool directory_failed = false;
    std::string description, current;
    const bool known = configuration.GetDatabase(name, description, current);
    // The description just read is passed back, so that a new folder does not wipe it.
    const bool done = known ? configuration.ModifyDatabase(name, description, directory, directory_failed)
                            : configuration.AddDatabase(name, "", directory, directory_failed);
    if (!done || directory_failed) throw std::runtime_error("cannot publish database " + name + " at " + directory);
  }
  if (options.ReceiveWait > 0) {
    TServerSettings settings;
    configuration.GetConfig(settings);
    // Leaves the configuration alone when the value is already the wanted one.
    if (settings.ReceiveWait != options.ReceiveWait) {
      settings.ReceiveWait = static_cast<uint16_t>(options.ReceiveWait);
      configuration.ModifyConfig(settings);
    }
  }
}

}  // namespace

int RunServerHost(int argc, char** argv, TDataServer::TThreadFactory factory) {
  TOptions options;
  switch (ParseOptions(argc, argv, options)) {
    case 1:
      std::cerr << "Try 'tavrix-server --help'.\n";
      // The parser's codes are not exit codes: its 1 becomes exit code 2, since 1 stands for a
      // server that failed to start.
      return 2;
    case 2:
      std::cout << kUsage;
      return 0;
    default:
      break;
  }
  // The signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // sigwait needs the signals blocked in all threads; in one that left them open, the default
  // action would end the process without Deactivate.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the peer has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Declared after options, so it is destroyed before the strings it points to, and outside the
  // try block, so the handler can still deactivate it.
  TDataEngine engine;
  try {
    engine.IsServerEngine = true;
    // 0 is a valid choice, so the test is for -1. One option sets the read, write and transaction
    // counts alike.
    if (options.LockRetries >= 0)
      engine.TableReadLockRetryCount = engine.TableWriteLockRetryCount = engine.TableTransLockRetryCount =
          static_cast<uint16_t>(options.LockRetries);
    if (options.LockWait >= 0)
      engine.TableReadLockWaitTime = engine.TableWriteLockWaitTime = engine.TableTransLockWaitTime =
          static_cast<uint16_t>(options.LockWait);
    // A variable that is set but empty counts as not set, here and for the two below.
    if (const char* password = std::getenv("TAVRIX_SERVER_PASSWORD"); password && *password)
      engine.SetServerEncryptionPassword(TSecretText(password));
    if (const char* password = std::getenv("TAVRIX_CONFIG_PASSWORD"); password && *password)
      engine.SetServerConfigPassword(TSecretText(password));
    if (const char* password = std::getenv("TAVRIX_ADMIN_INITIAL_PASSWORD"); password && *password)
      engine.SetServerAdminPassword(TSecretText(password));
    engine.SetServerLogEventCallback(nullptr, &WriteLogLine);
    engine.SetServerProcedureCallback(nullptr, &RunBuiltInProcedure);
    if (!options.EventCommand.empty())
      engine.SetServerScheduledEventCallback(&options.EventCommand, &RunEventCommand);
    RegisterDataServer();
    engine.Activate(options.Activation);
    auto* server = dynamic_cast<TDataServer*>(engine.Server());
    if (!server) throw std::runtime_error("the server could not be created");
    if (factory) server->SetMainThreadFactory(factory);
    server->Scheduler().StartTimer(options.EventCheckSeconds * 1000);
    // 2048 MiB would be 2^31 and overflow an int, so the parser stops at 2047, which stands for
    // the largest int; 2046 gives 2145386496 bytes.
    server->SetMaxMessageSize(options.MaxMessageMiB >= 2047 ? 0x7FFFFFFF : options.MaxMessageMiB * 1024 * 1024);
    // Done before the ports open, so the first client already finds the databases.
    PublishDatabases(server->Configuration(), options);
    engine.StartAdminServer();
    engine.StartMainServer();
    // The ports are asked of the server because 0 lets it pick one. endl flushes, so a parent
    // process reading through a pipe gets the line at once.
    std::cout << "ready main=" << server->MainPort() << " admin=" << server->AdminPort()
              << " pid=" << CurrentProcessId() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tavrix-server: " << e.what() << "\n";
    engine.Deactivate();
    return 1;
  }
  int signal_number = 0;
  // A stop signal that came during start-up has stayed pending and is taken here at once.
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  std::cerr << "tavrix-server: stopping (signal " << signal_number << ")\n";
  // The signals are still blocked, so a second Ctrl+C does not cut the shutdown short.
  engine.Deactivate();
  std::cerr << "tavrix-server: stopped\n";
  return 0;
}

}  // namespace tavrix
