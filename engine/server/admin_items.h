// Items of the administration requests that both the server and the administration client
// write and read: dates, name lists, an event's schedule, the server-wide settings.
#pragma once

#include <string>
#include <vector>

#include "engine/core/remote_message.h"
#include "engine/lib/dates.h"
#include "engine/server/configuration.h"

namespace tavrix {

// Administration request codes.
inline constexpr uint16_t REQUEST_GETUSERNAMES = 850;
// The handlers read an added or modified user as name, password, description, administrator byte
// and, depending on the client's version, maximum connections.
inline constexpr uint16_t REQUEST_ADDUSER = 860;
inline constexpr uint16_t REQUEST_MODIFYUSER = 870;
inline constexpr uint16_t REQUEST_DELETEUSER = 880;
// The reply keeps a place for the password as an empty text, so the description is its second
// item.
inline constexpr uint16_t REQUEST_GETUSER = 890;
inline constexpr uint16_t REQUEST_GETDBNAMES = 900;
// In the range 900 to 991 a last digit of 1 means a procedure and 0 a database: 901 lists
// procedures, 900 databases. A new code here must keep to that.
inline constexpr uint16_t REQUEST_GETPROCNAMES = 901;
inline constexpr uint16_t REQUEST_ADDDB = 910;
inline constexpr uint16_t REQUEST_ADDPROC = 911;
inline constexpr uint16_t REQUEST_MODIFYDB = 920;
inline constexpr uint16_t REQUEST_MODIFYPROC = 921;
inline constexpr uint16_t REQUEST_DELETEDB = 930;
inline constexpr uint16_t REQUEST_DELETEPROC = 931;
inline constexpr uint16_t REQUEST_GETDB = 940;
inline constexpr uint16_t REQUEST_GETPROC = 941;
// From here to 991 the requests other than the two user lists carry a second name, the user's,
// after that of the database or procedure.
inline constexpr uint16_t REQUEST_GETDBUSERNAMES = 950;
inline constexpr uint16_t REQUEST_GETPROCUSERNAMES = 951;
inline constexpr uint16_t REQUEST_ADDDBUSER = 960;
inline constexpr uint16_t REQUEST_ADDPROCUSER = 961;
inline constexpr uint16_t REQUEST_MODIFYDBUSER = 970;
inline constexpr uint16_t REQUEST_MODIFYPROCUSER = 971;
inline constexpr uint16_t REQUEST_DELETEDBUSER = 980;
inline constexpr uint16_t REQUEST_DELETEPROCUSER = 981;
inline constexpr uint16_t REQUEST_GETDBUSER = 990;
inline constexpr uint16_t REQUEST_GETPROCUSER = 991;
// DispatchAdminRequest routes by range, with the first and last code of a group as its limits, so
// a code added outside its group's limits is not found.
inline constexpr uint16_t REQUEST_GETEVENTNAMES = 1000;
inline constexpr uint16_t REQUEST_ADDEVENT = 1010;
inline constexpr uint16_t REQUEST_MODIFYEVENT = 1020;
inline constexpr uint16_t REQUEST_DELETEEVENT = 1030;
inline constexpr uint16_t REQUEST_GETEVENT = 1040;
inline constexpr uint16_t REQUEST_MODIFYCONFIG = 1050;
inline constexpr uint16_t REQUEST_GETCONFIG = 1060;
inline constexpr uint16_t REQUEST_GETLOGCOUNT = 1070;
// Takes a 32-bit number and is answered with the whole record as one block of bytes.
inline constexpr uint16_t REQUEST_GETLOGRECORD = 1080;
inline constexpr uint16_t REQUEST_GETSERVERNAME = 1090;
inline constexpr uint16_t REQUEST_GETSERVERDESC = 1100;
inline constexpr uint16_t REQUEST_STARTSERVER = 1110;
inline constexpr uint16_t REQUEST_STOPSERVER = 1120;
inline constexpr uint16_t REQUEST_GETUPTIME = 1130;
inline constexpr uint16_t REQUEST_GETMEMORYUSAGE = 1140;
inline constexpr uint16_t REQUEST_GETMAINPORT = 1150;
inline constexpr uint16_t REQUEST_GETADMINPORT = 1160;
inline constexpr uint16_t REQUEST_GETMAINADDRESS = 1170;
inline constexpr uint16_t REQUEST_GETADMINADDRESS = 1180;
inline constexpr uint16_t REQUEST_GETSESSIONS = 1190;
inline constexpr uint16_t REQUEST_GETCONNECTEDSESSIONS = 1200;
// The reply starts with a byte that is 1 when the session was found; the other items follow only
// then.
inline constexpr uint16_t REQUEST_GETSESSIONINFO = 1210;
// This request and REQUEST_REMOVESESSION take a session id and answer with a byte, 1 for done and
// 0 for not.
inline constexpr uint16_t REQUEST_DISCONNECTSESSION = 1220;
inline constexpr uint16_t REQUEST_REMOVESESSION = 1230;
inline constexpr uint16_t REQUEST_GETDATETIME = 1240;
inline constexpr uint16_t REQUEST_GETUTCDATETIME = 1250;

// Clients of this version or later send and receive a user's maximum connections.
inline constexpr int64_t kUserMaxConnectionsVersion = 40900;
// A receive wait below this many seconds is raised to it.
inline constexpr uint16_t kMinReceiveWait = 60;

void WriteDate(TRemoteMessage& message, TDateTime value);
// Reads exactly the eight bytes that WriteDate stores.
TDateTime ReadDate(TRemoteMessage& message);
void WriteNameList(TRemoteMessage& message, const std::vector<std::string>& names);
// Raises the message error when the message ends before the announced number of names.
std::vector<std::string> ReadNameList(TRemoteMessage& message);
// The event's items from the description on (the name is written by the caller).
void WriteEventSchedule(TRemoteMessage& message, const TEventSchedule& schedule);
// The name must already have been read, since the schedule's items follow it in the request.
TEventSchedule ReadEventSchedule(TRemoteMessage& message);
// The two address lists come last, each with its own count in front.
void WriteServerSettings(TRemoteMessage& message, const TServerSettings& settings);
TServerSettings ReadServerSettings(TRemoteMessage& message);

}  // namespace tavrix
