// The administration client mode of tavrix-server.
#include "tools/tavrix-server/admin_command.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/lib/dates.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/little_endian.h"
#include "engine/server/admin_client.h"
#include "engine/server/server_log_record.h"

namespace tavrix {

namespace {

const char kAdminUsage[] =
    "usage: tavrix-server admin [--user NAME] [--password-file FILE] HOST:PORT COMMAND [ARGUMENTS]\n"
    "Runs one command on the administration port of a Tavrix database server.\n"
    "\n"
    "The administrator's password comes from --password-file (its first line) or from the\n"
    "environment variable TAVRIX_ADMIN_PASSWORD, never from the command line; a new password\n"
    "for a user from --new-password-file FILE or TAVRIX_NEW_PASSWORD. TAVRIX_SERVER_PASSWORD is\n"
    "the server's message encryption password (the built-in default without it).\n"
    "\n"
    "Commands:\n"
    "  users | user NAME | user-add NAME [--description T] [--admin] [--max N]\n"
    "  user-change NAME [--description T] [--admin | --no-admin] [--max N]  (new password optional)\n"
    "  user-delete NAME\n"
    "  databases | database NAME | database-add NAME DIR [--description T]\n"
    "  database-change NAME DIR [--description T] | database-delete NAME\n"
    "  database-users DB | database-user-add DB USER RIGHTS | database-user-change DB USER RIGHTS\n"
    "  database-user-delete DB USER                      (RIGHTS: a number, 0x.. or \"all\")\n"
    "  procedures | procedure NAME | procedure-add NAME [--description T]\n"
    "  procedure-change NAME [--description T] | procedure-delete NAME\n"
    "  procedure-users P | procedure-user-add P USER RIGHTS | procedure-user-change P USER RIGHTS\n"
    "  procedure-user-delete P USER\n"
    "  events | event NAME | event-delete NAME\n"
    "  event-add NAME | event-change NAME  with [--description T] [--kind 0-4] [--interval N]\n"
    "      [--start-date YYYY-MM-DD] [--end-date YYYY-MM-DD] [--start-time HH:MM] [--end-time HH:MM]\n"
    "      [--weekdays SMTWTFS as 0/1, Sunday first] [--months 12 digits 0/1] [--day-rule N]\n"
    "      [--rule-weekday 1-7]\n"
    "  config | config-set [--logins-refused 0/1] [--max-connections N] [--receive-wait S]\n"
    "      [--sweep-interval S] [--expiry S] [--max-dead N] [--temp DIR] [--allow A,B] [--block A,B]\n"
    "  sessions | session-disconnect ID | session-remove ID\n"
    "  log [COUNT] | status | start | stop\n";

class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The words after the command: positional ones, and --name value / --flag options.
struct TArguments {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Options;
  bool Has(const std::string& name) const { return Options.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    const auto it = Options.find(name);
    return it == Options.end() ? fallback : it->second;
  }
  const std::string& At(size_t index) const {
    if (index >= Positional.size()) throw EUsage("missing argument");
    return Positional[index];
  }
};

const char* const kFlags[] = {"--admin", "--no-admin"};

TArguments ParseArguments(const std::vector<std::string>& words) {
  TArguments arguments;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.rfind("--", 0) != 0) {
      arguments.Positional.push_back(word);
      continue;
    }
    bool flag = false;
    for (const char* f : kFlags) flag = flag || word == f;
    if (flag) {
      arguments.Options[word] = "1";
    } else {
      if (i + 1 >= words.size()) throw EUsage(word + " needs a value");
      arguments.Options[word] = words[++i];
    }
  }
  return arguments;
}

long Number(const std::string& text, long low, long high) {
  try {
    size_t used = 0;
    const long value = std::stol(text, &used, 0);
    if (used == text.size() && value >= low && value <= high) return value;
  } catch (...) {
  }
  throw EUsage("bad number: " + text);
}

uint32_t Rights(const std::string& text) {
  if (text == "all") return 0xFFFFFFFFu;
  try {
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used == text.size() && value <= 0xFFFFFFFFul) return static_cast<uint32_t>(value);
  } catch (...) {
  }
  throw EUsage("bad rights: " + text);
}

std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw EUsage("cannot read " + file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The password from the file option, else the environment variable; empty for none.
std::string Password(const std::string& file, const char* variable) {
  if (!file.empty()) return FirstLine(file);
  const char* value = std::getenv(variable);
  return value ? value : "";
}

TDateTime ParseDate(const std::string& text) {
  int year = 0, month = 0, day = 0;
  TDateTime date = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) != 3 || !TryEncodeDate(year, month, day, date))
    throw EUsage("bad date: " + text);
  return date;
}

TDateTime ParseTime(const std::string& text) {
  int hour = 0, minute = 0, second = 0;
  TDateTime time = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d", &hour, &minute, &second) < 2 ||
      !TryEncodeTime(hour, minute, second, 0, time))
    throw EUsage("bad time: " + text);
  return time;
}

// "never" for 0.
std::string DateTimeText(TDateTime value) {
  if (value == 0) return "never";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

std::string TimeText(TDateTime value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(value, hour, minute, second, msec);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour, minute, second);
  return text;
}

template <size_t N>
void ParseFlags(const std::string& text, std::array<uint8_t, N>& flags) {
  if (text.size() != N) throw EUsage("expected " + std::to_string(N) + " digits: " + text);
  for (size_t i = 0; i < N; ++i) {
    if (text[i] != '0' && text[i] != '1') throw EUsage("expected 0 or 1: " + text);
    flags[i] = text[i] == '1';
  }
}

template <size_t N>
std::string FlagsText(const std::array<uint8_t, N>& flags) {
  std::string text;
  for (const uint8_t flag : flags) text += flag ? '1' : '0';
  return text;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

void PrintNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) std::cout << name << "\n";
}

void Field(const std::string& name, const std::string& value) { std::cout << name << ": " << value << "\n"; }

class TAdminCommand {
 public:
  TAdminCommand(TAdminClient& client, const TArguments& arguments) : client_(client), a_(arguments) {}

  void Run(const std::string& command) {
    using TCall = void (TAdminCommand::*)();
    static const std::map<std::string, TCall> commands = {
        {"users", &TAdminCommand::Users},
        {"user", &TAdminCommand::ShowUser},
        {"user-add", &TAdminCommand::AddUser},
        {"user-change", &TAdminCommand::ChangeUser},
        {"user-delete", &TAdminCommand::DeleteUser},
        {"databases", &TAdminCommand::Databases},
        {"database", &TAdminCommand::ShowDatabase},
        {"database-add", &TAdminCommand::AddDatabase},
        {"database-change", &TAdminCommand::ChangeDatabase},
        {"database-delete", &TAdminCommand::DeleteDatabase},
        {"database-users", &TAdminCommand::DatabaseUsers},
        {"database-user-add", &TAdminCommand::AddDatabaseUser},
        {"database-user-change", &TAdminCommand::ChangeDatabaseUser},
        {"database-user-delete", &TAdminCommand::DeleteDatabaseUser},
        {"procedures", &TAdminCommand::Procedures},
        {"procedure", &TAdminCommand::ShowProcedure},
        {"procedure-add", &TAdminCommand::AddProcedure},
        {"procedure-change", &TAdminCommand::ChangeProcedure},
        {"procedure-delete", &TAdminCommand::DeleteProcedure},
        {"procedure-users", &TAdminCommand::ProcedureUsers},
        {"procedure-user-add", &TAdminCommand::AddProcedureUser},
        {"procedure-user-change", &TAdminCommand::ChangeProcedureUser},
        {"procedure-user-delete", &TAdminCommand::DeleteProcedureUser},
        {"events", &TAdminCommand::Events},
        {"event", &TAdminCommand::ShowEvent},
        {"event-add", &TAdminCommand::AddEvent},
        {"event-change", &TAdminCommand::ChangeEvent},
        {"event-delete", &TAdminCommand::DeleteEvent},
        {"config", &TAdminCommand::ShowConfig},
        {"config-set", &TAdminCommand::SetConfig},
        {"sessions", &TAdminCommand::Sessions},
        {"session-disconnect", &TAdminCommand::DisconnectSession},
        {"session-remove", &TAdminCommand::RemoveSession},
        {"log", &TAdminCommand::ShowLog},
        {"status", &TAdminCommand::Status},
        {"start", &TAdminCommand::Start},
        {"stop", &TAdminCommand::Stop},
    };
    const auto found = commands.find(command);
    if (found == commands.end()) throw EUsage("unknown command " + command);
    (this->*found->second)();
  }

 private:
  // ---- users ----
  void Users() { PrintNames(client_.Names(REQUEST_GETUSERNAMES)); }
  struct TUser {
    std::string Description;
    bool Administrator = false;
    uint16_t MaxConnections = 0;
  };
  TUser GetUser(const std::string& name) {
    TRemoteMessage& reply = client_.CallWith(REQUEST_GETUSER, name);
    reply.ReadText();  // the password item: always empty
    TUser user;
    user.Description = reply.ReadText();
    user.Administrator = reply.ReadByte() != 0;
    user.MaxConnections = static_cast<uint16_t>(reply.ReadInt16());
    return user;
  }
  void ShowUser() {
    const TUser user = GetUser(a_.At(0));
    Field("name", a_.At(0));
    Field("description", user.Description);
    Field("administrator", user.Administrator ? "yes" : "no");
    Field("max connections", std::to_string(user.MaxConnections));
  }
  void WriteUser(uint16_t code, const std::string& password, const TUser& user) {
    client_.Call(code, [&](TRemoteMessage& m) {
      m.WriteText(a_.At(0));
      m.WriteText(password);
      m.WriteText(user.Description);
      m.WriteByte(user.Administrator ? 1 : 0);
      m.WriteInt16(static_cast<int16_t>(user.MaxConnections));
    });
  }
  std::string NewPassword() { return Password(a_.Get("--new-password-file"), "TAVRIX_NEW_PASSWORD"); }
  void AddUser() {
    const std::string password = NewPassword();
    if (password.empty()) throw EUsage("the new user's password: --new-password-file or TAVRIX_NEW_PASSWORD");
    TUser user;
    user.Description = a_.Get("--description");
    user.Administrator = a_.Has("--admin");
    user.MaxConnections = static_cast<uint16_t>(Number(a_.Get("--max", "100"), 1, 65535));
    WriteUser(REQUEST_ADDUSER, password, user);
  }
  void ChangeUser() {
    TUser user = GetUser(a_.At(0));
    user.Description = a_.Get("--description", user.Description);
    if (a_.Has("--admin")) user.Administrator = true;
    if (a_.Has("--no-admin")) user.Administrator = false;
    if (a_.Has("--max")) user.MaxConnections = static_cast<uint16_t>(Number(a_.Get("--max"), 1, 65535));
    // An empty password keeps the stored one.
    WriteUser(REQUEST_MODIFYUSER, NewPassword(), user);
  }
  void DeleteUser() { client_.CallWith(REQUEST_DELETEUSER, a_.At(0)); }

  // ---- databases and procedures ----
  void Databases() { PrintNames(client_.Names(REQUEST_GETDBNAMES)); }
  void ShowDatabase() {
    TRemoteMessage& reply = client_.CallWith(REQUEST_GETDB, a_.At(0));
    Field("name", a_.At(0));
    Field("description", reply.ReadText());
    Field("directory", reply.ReadText());
  }
  void WriteDatabase(uint16_t code) {
    client_.Call(code, [&](TRemoteMessage& m) {
      m.WriteText(a_.At(0));
      m.WriteText(a_.Get("--description"));
      m.WriteText(a_.At(1));
    });
  }
  void AddDatabase() { WriteDatabase(REQUEST_ADDDB); }
  void ChangeDatabase() { WriteDatabase(REQUEST_MODIFYDB); }
  void DeleteDatabase() { client_.CallWith(REQUEST_DELETEDB, a_.At(0)); }
  void Procedures() { PrintNames(client_.Names(REQUEST_GETPROCNAMES)); }
  void ShowProcedure() {
    Field("name", a_.At(0));
    Field("description", client_.CallWith(REQUEST_GETPROC, a_.At(0)).ReadText());
  }
  void WriteProcedure(uint16_t code) {
    client_.Call(code, [&](TRemoteMessage& m) {
      m.WriteText(a_.At(0));
      m.WriteText(a_.Get("--description"));
    });
  }
  void AddProcedure() { WriteProcedure(REQUEST_ADDPROC); }
  void ChangeProcedure() { WriteProcedure(REQUEST_MODIFYPROC); }
  void DeleteProcedure() { client_.CallWith(REQUEST_DELETEPROC, a_.At(0)); }

  // Entries of users on a database (codes ending in 0) or a procedure (ending in 1).
  void EntryUsers(uint16_t code) {
    for (const std::string& user : client_.Names(code, [&](TRemoteMessage& m) { m.WriteText(a_.At(0)); })) {
      TRemoteMessage& reply = client_.Call(static_cast<uint16_t>(REQUEST_GETDBUSER + code % 10), [&](TRemoteMessage& m) {
        m.WriteText(a_.At(0));
        m.WriteText(user);
      });
      char rights[16];
      std::snprintf(rights, sizeof rights, "0x%08X", static_cast<uint32_t>(reply.ReadInt32()));
      std::cout << user << " " << rights << "\n";
    }
  }
  void WriteEntry(uint16_t code, bool with_rights) {
    client_.Call(code, [&](TRemoteMessage& m) {
      m.WriteText(a_.At(0));
      m.WriteText(a_.At(1));
      if (with_rights) m.WriteInt32(static_cast<int32_t>(Rights(a_.At(2))));
    });
  }
  void DatabaseUsers() { EntryUsers(REQUEST_GETDBUSERNAMES); }
  void AddDatabaseUser() { WriteEntry(REQUEST_ADDDBUSER, true); }
  void ChangeDatabaseUser() { WriteEntry(REQUEST_MODIFYDBUSER, true); }
  void DeleteDatabaseUser() { WriteEntry(REQUEST_DELETEDBUSER, false); }
  void ProcedureUsers() { EntryUsers(REQUEST_GETPROCUSERNAMES); }
  void AddProcedureUser() { WriteEntry(REQUEST_ADDPROCUSER, true); }
  void ChangeProcedureUser() { WriteEntry(REQUEST_MODIFYPROCUSER, true); }
  void DeleteProcedureUser() { WriteEntry(REQUEST_DELETEPROCUSER, false); }

  // ---- events ----
  void Events() { PrintNames(client_.Names(REQUEST_GETEVENTNAMES)); }
  TEventSchedule GetEvent(TDateTime* last_run) {
    TRemoteMessage& reply = client_.CallWith(REQUEST_GETEVENT, a_.At(0));
    TEventSchedule schedule = ReadEventSchedule(reply);
    if (last_run) *last_run = ReadDate(reply);
    return schedule;
  }
  void ShowEvent() {
    TDateTime last_run = 0;
    const TEventSchedule e = GetEvent(&last_run);
    Field("name", a_.At(0));
    Field("description", e.Description);
    Field("kind", std::to_string(e.Kind));
    Field("interval", std::to_string(e.Interval));
    Field("start date", DateTimeText(e.StartDate));
    Field("end date", DateTimeText(e.EndDate));
    Field("start time", TimeText(e.StartTime));
    Field("end time", TimeText(e.EndTime));
    Field("weekdays", FlagsText(e.Weekdays));
    Field("months", FlagsText(e.Months));
    Field("day rule", std::to_string(e.DayRule));
    Field("rule weekday", std::to_string(e.RuleWeekday));
    Field("last run", DateTimeText(last_run));
  }
  void ApplyEventOptions(TEventSchedule& e) {
    e.Description = a_.Get("--description", e.Description);
    if (a_.Has("--kind")) e.Kind = static_cast<uint8_t>(Number(a_.Get("--kind"), 0, 255));
    if (a_.Has("--interval")) e.Interval = static_cast<uint16_t>(Number(a_.Get("--interval"), 0, 65535));
    if (a_.Has("--start-date")) e.StartDate = ParseDate(a_.Get("--start-date"));
    if (a_.Has("--end-date")) e.EndDate = ParseDate(a_.Get("--end-date"));
    if (a_.Has("--start-time")) e.StartTime = ParseTime(a_.Get("--start-time"));
    if (a_.Has("--end-time")) e.EndTime = ParseTime(a_.Get("--end-time"));
    if (a_.Has("--weekdays")) ParseFlags(a_.Get("--weekdays"), e.Weekdays);
    if (a_.Has("--months")) ParseFlags(a_.Get("--months"), e.Months);
    if (a_.Has("--day-rule")) e.DayRule = static_cast<uint8_t>(Number(a_.Get("--day-rule"), 0, 255));
    if (a_.Has("--rule-weekday")) e.RuleWeekday = static_cast<uint8_t>(Number(a_.Get("--rule-weekday"), 0, 7));
  }
  void WriteEvent(uint16_t code, TEventSchedule e) {
    ApplyEventOptions(e);
    client_.Call(code, [&](TRemoteMessage& m) {
      m.WriteText(a_.At(0));
      WriteEventSchedule(m, e);
    });
  }
  void AddEvent() {
    // Every day and month, all day, from today for ten years, unless told otherwise.
    TEventSchedule e;
    e.StartDate = static_cast<double>(static_cast<int64_t>(Now()));
    e.EndDate = e.StartDate + 3652;
    e.EndTime = ParseTime("23:59:59");
    e.Interval = 1;
    e.Weekdays.fill(1);
    e.Months.fill(1);
    WriteEvent(REQUEST_ADDEVENT, e);
  }
  void ChangeEvent() { WriteEvent(REQUEST_MODIFYEVENT, GetEvent(nullptr)); }
  void DeleteEvent() { client_.CallWith(REQUEST_DELETEEVENT, a_.At(0)); }

  // ---- settings, sessions, log, server ----
  void ShowConfig() {
    const TServerSettings s = ReadServerSettings(client_.Call(REQUEST_GETCONFIG));
    Field("logins refused", s.LoginsRefused ? "yes" : "no");
    Field("max connections", std::to_string(s.MaxConnections));
    Field("receive wait", std::to_string(s.ReceiveWait));
    Field("sweep interval", std::to_string(s.SweepInterval));
    Field("dead session expiry", std::to_string(s.DeadSessionExpiry));
    Field("max dead sessions", std::to_string(s.MaxDeadSessions));
    Field("temporary directory", s.TempDirectory);
    std::string allowed, blocked;
    for (const auto& a : s.AllowedAddresses) allowed += (allowed.empty() ? "" : ",") + a;
    for (const auto& b : s.BlockedAddresses) blocked += (blocked.empty() ? "" : ",") + b;
    Field("allowed addresses", allowed);
    Field("blocked addresses", blocked);
  }
  void SetConfig() {
    TServerSettings s = ReadServerSettings(client_.Call(REQUEST_GETCONFIG));
    if (a_.Has("--logins-refused")) s.LoginsRefused = Number(a_.Get("--logins-refused"), 0, 1) != 0;
    const std::pair<const char*, uint16_t*> numbers[] = {
        {"--max-connections", &s.MaxConnections}, {"--receive-wait", &s.ReceiveWait},
        {"--sweep-interval", &s.SweepInterval},   {"--expiry", &s.DeadSessionExpiry},
        {"--max-dead", &s.MaxDeadSessions}};
    for (const auto& [option, value] : numbers)
      if (a_.Has(option)) *value = static_cast<uint16_t>(Number(a_.Get(option), 0, 65535));
    s.TempDirectory = a_.Get("--temp", s.TempDirectory);
    if (a_.Has("--allow")) s.AllowedAddresses = SplitList(a_.Get("--allow"));
    if (a_.Has("--block")) s.BlockedAddresses = SplitList(a_.Get("--block"));
    client_.Call(REQUEST_MODIFYCONFIG, [&](TRemoteMessage& m) { WriteServerSettings(m, s); });
  }
  void Sessions() {
    const int32_t count = client_.Call(REQUEST_GETSESSIONS).ReadInt32();
    for (int32_t n = 1; n <= count; ++n) {
      TRemoteMessage& r = client_.Call(REQUEST_GETSESSIONINFO, [&](TRemoteMessage& m) { m.WriteInt32(n); });
      if (r.ReadByte() == 0) break;
      const auto id = static_cast<uint32_t>(r.ReadInt32());
      const std::string created = DateTimeText(ReadDate(r));
      const std::string last_access = DateTimeText(ReadDate(r));
      const std::string user = r.ReadText();
      const std::string address = r.ReadText();
      const bool encrypted = r.ReadByte() != 0;
      const std::string last_address = r.ReadText();
      std::cout << id << " user=" << user << " address=" << (address.empty() ? "-" : address)
                << " last-address=" << last_address << " encrypted=" << (encrypted ? "yes" : "no")
                << " created=" << created << " last-access=" << last_access << "\n";
    }
  }
  void SessionCall(uint16_t code) {
    const auto id = static_cast<int32_t>(static_cast<uint32_t>(Number(a_.At(0), 0, 0xFFFFFFFFl)));
    if (client_.Call(code, [&](TRemoteMessage& m) { m.WriteInt32(id); }).ReadByte() == 0)
      throw std::runtime_error("no session " + a_.At(0));
  }
  void DisconnectSession() { SessionCall(REQUEST_DISCONNECTSESSION); }
  void RemoveSession() { SessionCall(REQUEST_REMOVESESSION); }
  void ShowLog() {
    const int32_t count = client_.Call(REQUEST_GETLOGCOUNT).ReadInt32();
    const long wanted = a_.Positional.empty() ? 50 : Number(a_.At(0), 1, 1000000);
    for (int32_t n = std::max<int32_t>(1, count - static_cast<int32_t>(wanted) + 1); n <= count; ++n) {
      TServerLogRecord record{};
      client_.Call(REQUEST_GETLOGRECORD, [&](TRemoteMessage& m) { m.WriteInt32(n); }).ReadItem(record.data(),
                                                                                             record.size());
      std::cout << DateTimeText(LoadLEDouble(record.data() + log_record::kTime)) << " "
                << LogRecordText(record) << "\n";
    }
  }
  void Status() {
    Field("name", client_.Call(REQUEST_GETSERVERNAME).ReadText());
    Field("description", client_.Call(REQUEST_GETSERVERDESC).ReadText());
    const int64_t up = client_.Call(REQUEST_GETUPTIME).ReadInt64();
    Field("main server", up < 0 ? "stopped" : "running, up " + std::to_string(up) + " s");
    Field("main port", std::to_string(client_.Call(REQUEST_GETMAINPORT).ReadInt32()));
    Field("admin port", std::to_string(client_.Call(REQUEST_GETADMINPORT).ReadInt32()));
    Field("sessions", std::to_string(client_.Call(REQUEST_GETSESSIONS).ReadInt32()));
    Field("connected sessions", std::to_string(client_.Call(REQUEST_GETCONNECTEDSESSIONS).ReadInt32()));
  }
  void Start() { client_.Call(REQUEST_STARTSERVER); }
  void Stop() { client_.Call(REQUEST_STOPSERVER); }

  TAdminClient& client_;
  const TArguments& a_;
};

}  // namespace

int RunAdminCommand(int argc, char** argv) {
  std::string user = "Admin";
  std::string password_file;
  std::vector<std::string> rest;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::cout << kAdminUsage;
      return 0;
    }
    if (rest.empty() && (word == "--user" || word == "--password-file")) {
      if (i + 1 >= argc) {
        std::cerr << "tavrix-server admin: " << word << " needs a value\n";
        return 2;
      }
      (word == "--user" ? user : password_file) = argv[++i];
      continue;
    }
    if (rest.empty() && word == "--password") {
      std::cerr << "tavrix-server admin: passwords are not taken from the command line; use --password-file or "
                   "TAVRIX_ADMIN_PASSWORD\n";
      return 2;
    }
    rest.push_back(word);
  }
  try {
    if (rest.size() < 2) throw EUsage("HOST:PORT and COMMAND are needed");
    const std::string& where = rest[0];
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0) throw EUsage("bad address " + where + " (HOST:PORT)");
    TRemoteSettings settings;
    settings.Host = where.substr(0, colon);
    if (settings.Host.size() > 2 && settings.Host.front() == '[' && settings.Host.back() == ']')
      settings.Host = settings.Host.substr(1, settings.Host.size() - 2);
    settings.Port = static_cast<int32_t>(Number(where.substr(colon + 1), 1, 65535));
    settings.Timeout = 30;
    settings.Encryption = true;
    if (const char* cipher = std::getenv("TAVRIX_SERVER_PASSWORD"); cipher && *cipher)
      settings.EncryptionPassword = TSecretText(cipher);
    const TArguments arguments = ParseArguments(std::vector<std::string>(rest.begin() + 2, rest.end()));
    const std::string password = Password(password_file, "TAVRIX_ADMIN_PASSWORD");
    if (password.empty()) throw EUsage("the administrator's password: --password-file or TAVRIX_ADMIN_PASSWORD");

    TDataEngine engine;
    TAdminClient client(engine, settings);
    client.Login(user, TSecretText(password));
    try {
      TAdminCommand(client, arguments).Run(rest[1]);
    } catch (...) {
      client.Logout();
      throw;
    }
    client.Logout();
    return 0;
  } catch (const EUsage& e) {
    std::cerr << "tavrix-server admin: " << e.what() << "\nTry 'tavrix-server admin --help'.\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "tavrix-server admin: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tavrix
