/*
 * Turns error codes, request codes and table version bytes into text, using constant tables. For
 * an error message, a binary search finds the code's row, the row's placeholders are filled from
 * the caller's error context, and the result is cut to the maximum length. The name lookups return
 * views of constant strings and answer an unknown code with an empty one. Nothing here changes
 * after start-up, so calls need no order and no lock. The searches depend on the tables staying
 * sorted, and the list of message codes is derived from the message table.
 */
#include "engine/core/engine_messages.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/lib/error_codes.h"

namespace tavrix {

namespace {

// The context field that fills a placeholder.
enum class F : uint8_t { Server, User, Database, Table, Field, Index, Message, Procedure, Event, Line, Column, OsCode };

// One row of the message table. Text and Fields are tied by position: the first '%s' or '%u' takes
// Fields[0], the next one Fields[1], and so on. Rewording a text so that its placeholders change
// places therefore means reordering its fields too. In 11047 the system error number comes first
// in the sentence, so OsCode stands before Table.
struct TMessageEntry {
  // The search key. A row placed out of order can make the binary search miss it or its
  // neighbours, and their codes would then read as unknown.
  uint16_t Code;
  const char* Name;  // nullptr: the code has no symbolic name
  // May hold '%s', '%u' and '%%' only; widths, precisions and other printf forms are not
  // understood and would appear in the message as written.
  const char* Text;
  // Room for the longest case: 10051 uses all four slots, for table, message, line and column.
  std::array<F, 4> Fields;
  // Separates used slots from spare ones. Spare slots are zero, which is also the value of
  // F::Server, so their content alone cannot show that they are unused.
  uint8_t FieldCount;

  // Takes the fields as a braced list so that a row names only those it needs, down to an empty
  // list as in 15001. The table is constexpr, so this runs during compilation: a row with five
  // fields would index past the array there, and the compiler would reject it.
  constexpr TMessageEntry(uint16_t code, const char* name, const char* text, std::initializer_list<F> fields)
      : Code(code), Name(name), Text(text), Fields{}, FieldCount(uint8_t(fields.size())) {
    size_t i = 0;
    for (F f : fields) Fields[i++] = f;
  }
};

// Sorted by code.
constexpr TMessageEntry kMessages[] = {
    {8705, "TAVRIX_BOF", "Beginning of table '%s' unexpectedly encountered", {F::Table}},
    {8706, "TAVRIX_EOF", "End of table '%s' unexpectedly encountered", {F::Table}},
    {8708, "TAVRIX_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {F::Table}},
    {8709, "TAVRIX_NOCURRREC", "No current record in the table '%s'", {F::Table}},
    {8710, "TAVRIX_RECNOTFOUND", "Record not found in the table '%s'", {F::Table}},
    {8711, "TAVRIX_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {F::Table}},
    {8961, "TAVRIX_HEADERCORRUPT", "Header information corrupt in the table '%s'", {F::Table}},
    {8962, "TAVRIX_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {F::Table}},
    {8963, "TAVRIX_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {F::Table}},
    {8965, "TAVRIX_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {F::Table}},
    {9217, "TAVRIX_READERR", "Error reading from the table or backup file '%s'", {F::Table}},
    {9218, "TAVRIX_WRITEERR", "Error writing to the table or backup file '%s'", {F::Table}},
    {9477, "TAVRIX_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {F::Table}},
    {9479, "TAVRIX_TABLEFULL", "The table '%s' is full and cannot contain any more data", {F::Table}},
    {9480, "TAVRIX_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {F::Database}},
    {9482, "TAVRIX_INTERNALLIMIT", "Too many filters defined for the table '%s'", {F::Table}},
    {9487, "TAVRIX_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {F::Table}},
    {9492, "TAVRIX_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {F::Table}},
    {9494, "TAVRIX_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {F::Table}},
    {9498, "TAVRIX_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {F::Table}},
    {9729, "TAVRIX_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {F::Index, F::Table}},
    {9730, "TAVRIX_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {F::Field, F::Table}},
    {9731, "TAVRIX_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {F::Field, F::Table}},
    {9732, "TAVRIX_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {9985, "TAVRIX_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {9993, "TAVRIX_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {F::Table}},
    {9998, "TAVRIX_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {F::Table}},
    {10000, "TAVRIX_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10006, "TAVRIX_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {F::Field, F::Table}},
    {10010, "TAVRIX_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {F::Table}},
    {10015, "TAVRIX_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {F::Table}},
    {10022, "TAVRIX_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {F::Index, F::Table}},
    {10023, "TAVRIX_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {F::Field, F::Index, F::Table}},
    {10026, "TAVRIX_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {F::Index, F::Table}},
    {10027, "TAVRIX_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {F::Index, F::Table}},
    {10029, "TAVRIX_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {F::Table}},
    {10030, "TAVRIX_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {F::Table}},
    {10031, "TAVRIX_TABLEOPEN", "The table '%s' is already in use", {F::Table}},
    {10038, "TAVRIX_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {F::Field, F::Table}},
    {10050, "TAVRIX_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {F::Table}},
    {10051, "TAVRIX_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {F::Table, F::Message, F::Line, F::Column}},
    {10221, "TAVRIX_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {F::Database}},
    {10222, "TAVRIX_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {F::Database}},
    {10223, "TAVRIX_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {F::Database}},
    {10224, "TAVRIX_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {F::Database}},
    {10225, "TAVRIX_READLOCK", "Cannot read lock the table '%s'", {F::Table}},
    {10226, "TAVRIX_READUNLOCK", "Cannot read unlock the table '%s'", {F::Table}},
    {10227, "TAVRIX_WRITELOCK", "Cannot write lock the table '%s'", {F::Table}},
    {10228, "TAVRIX_WRITEUNLOCK", "Cannot write unlock the table '%s'", {F::Table}},
    {10229, "TAVRIX_TRANSLOCK", "Transaction cannot lock the database '%s'", {F::Database}},
    {10230, "TAVRIX_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {F::Database}},
    {10241, "TAVRIX_LOCKED", "Cannot lock the table '%s'", {F::Table}},
    {10242, "TAVRIX_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {F::Table}},
    {10253, "TAVRIX_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {F::Table}},
    {10258, "TAVRIX_RECLOCKFAILED", "Cannot lock record in the table '%s'", {F::Table}},
    {10498, "TAVRIX_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {F::Table}},
    {10753, "TAVRIX_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {F::Field, F::Table}},
    {11010, "TAVRIX_OSENOENT", "Table or backup file '%s' does not exist", {F::Table}},
    {11012, "TAVRIX_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {F::Table}},
    {11013, "TAVRIX_OSEACCES", "Access denied to table or backup file '%s'", {F::Table}},
    {11014, "TAVRIX_OSEBADF", "Invalid operating system file handle for the table '%s'", {F::Table}},
    {11016, "TAVRIX_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "TAVRIX_OSENODEV", "Access denied to logical operating system device for the table '%s'", {F::Table}},
    {11025, "TAVRIX_OSENOTSAM", "The table or backup file '%s' has been moved", {F::Table}},
    {11047, "TAVRIX_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {F::OsCode, F::Table}},
    {11276, "TAVRIX_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {F::Server}},
    {11277, "TAVRIX_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {F::Server}},
    {11279, "TAVRIX_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {F::Message, F::Server}},
    {11280, "TAVRIX_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {F::Server}},
    {11281, "TAVRIX_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {F::Server}},
    {11282, "TAVRIX_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {F::Server}},
    {11283, "TAVRIX_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {F::Server}},
    {11285, "TAVRIX_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {F::Server}},
    {11286, "TAVRIX_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {F::Server}},
    {11287, "TAVRIX_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {F::Server}},
    {11288, "TAVRIX_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11289, "TAVRIX_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {F::User, F::Server}},
    {11290, "TAVRIX_REMOTEINVUSER", "The user name is either invalid or blank", {F::Server}},
    {11291, "TAVRIX_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {F::User, F::Server}},
    {11292, "TAVRIX_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {F::User, F::Server}},
    {11293, "TAVRIX_REMOTEINVDB", "The database name or directory is either invalid or blank", {F::Server}},
    {11294, "TAVRIX_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {F::Database, F::Server}},
    {11295, "TAVRIX_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {F::Database, F::Server}},
    {11296, "TAVRIX_REMOTEINVDBUSER", "The database user name is either invalid or blank", {F::Server}},
    {11297, "TAVRIX_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11298, "TAVRIX_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Database, F::Server}},
    {11299, nullptr, "The procedure name is either invalid or blank", {F::Server}},
    {11300, nullptr, "The procedure '%s' does not exist on the database server at '%s'", {F::Procedure, F::Server}},
    {11301, nullptr, "The procedure '%s' already exists on the database server at '%s'", {F::Procedure, F::Server}},
    {11302, nullptr, "The procedure user name is either invalid or blank", {F::Server}},
    {11303, nullptr, "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Server}},
    {11304, nullptr, "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {F::User, F::Procedure, F::Server}},
    {11305, nullptr, "The event name is either invalid or blank", {F::Server}},
    {11306, nullptr, "The event '%s' does not exist on the database server at '%s'", {F::Event, F::Server}},
    {11307, nullptr, "The event '%s' already exists on the database server at '%s'", {F::Event, F::Server}},
    {11308, "TAVRIX_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {F::Server}},
    {11309, "TAVRIX_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {F::Table, F::Message}},
    {11310, "TAVRIX_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {F::Table, F::Message}},
    {11312, "TAVRIX_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {F::Table, F::Message}},
    {11313, "TAVRIX_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {F::Table, F::Message}},
    {11314, "TAVRIX_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {F::Table, F::Message}},
    {11949, "TAVRIX_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {F::Message, F::Line, F::Column}},
    {11950, "TAVRIX_SQLEXEC", "SQL execution error - %s", {F::Message}},
    {12035, "TAVRIX_OLDVERSION", "The table '%s' is not the correct version", {F::Table}},
    {12036, "TAVRIX_BADSIGNATURE", "The table or backup file '%s' is not valid", {F::Table}},
    {12292, "TAVRIX_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {F::Field, F::Index, F::Table}},
    {13060, "TAVRIX_TABLEEXISTS", "The table '%s' already exists", {F::Table}},
    {15001, "TAVRIX_COMPRESS", "Error compressing data", {}},
    {15002, "TAVRIX_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "TAVRIX_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {F::Table}},
};

// Counted from the table itself, so a new row also lengthens kMessageCodeList and there is no
// second number to keep in step.
constexpr size_t kMessageCount = sizeof kMessages / sizeof kMessages[0];

// Codes with a name and no message of their own.
constexpr struct {
  // ErrorCodeName scans these from first to last, so unlike the other code tables this one needs
  // no order.
  uint16_t Code;
  const char* Name;
} kNameOnlyCodes[] = {
    {TAVRIX_NONE, "TAVRIX_NONE"},
    {TAVRIX_REMOTECALLBACK, "TAVRIX_REMOTECALLBACK"},
};

// Sorted by code.
constexpr struct TRequestName {
  // The struct has a type name because the comparison in RequestCodeName takes one as a parameter.
  // The codes have gaps, for example from 451 to 470, so a code cannot be used as an index and has
  // to be searched for.
  uint16_t Code;
  const char* Name;
} kRequestNames[] = {
    {0, "REQUEST_CONNECTPARAMS"}, {1, "REQUEST_PING"}, {10, "REQUEST_RECONNECT"},
    {20, "REQUEST_LOGIN"}, {30, "REQUEST_LOGOUT"}, {40, "REQUEST_SESSIONPARAMS"},
    {41, "REQUEST_DELALLMEMTABLES"}, {50, "REQUEST_GETTABLENAMES"}, {60, "REQUEST_OPENDATADIR"},
    {70, "REQUEST_CLOSEDATADIR"}, {80, "REQUEST_ADDPASSWORD"}, {90, "REQUEST_DELPASSWORD"},
    {100, "REQUEST_DELALLPASSWORDS"}, {110, "REQUEST_STARTTRANS"}, {120, "REQUEST_COMMITTRANS"},
    {130, "REQUEST_ROLLBACKTRANS"}, {131, "REQUEST_BACKUP"}, {132, "REQUEST_BACKUPINFO"},
    {133, "REQUEST_RESTORE"}, {140, "REQUEST_CREATECURSOR"}, {150, "REQUEST_OPENCURSOR"},
    {160, "REQUEST_CLOSECURSOR"}, {170, "REQUEST_FREECURSOR"}, {180, "REQUEST_SETINDEXNAME"},
    {190, "REQUEST_SETTOBEGIN"}, {200, "REQUEST_SETTOEND"}, {210, "REQUEST_SETTORECNO"},
    {220, "REQUEST_SETTOCURSOR"}, {230, "REQUEST_GETCURRECORD"}, {240, "REQUEST_CLONECURRECORD"},
    {250, "REQUEST_GETNEXTRECORD"}, {260, "REQUEST_GETPRIORRECORD"}, {270, "REQUEST_APPENDRECORD"},
    {280, "REQUEST_MODIFYRECORD"}, {290, "REQUEST_DELETERECORD"}, {300, "REQUEST_CANCELRECORD"},
    {310, "REQUEST_FLUSHBUFFERS"}, {320, "REQUEST_FLUSHOSBUFFERS"}, {330, "REQUEST_REFRESH"},
    {340, "REQUEST_SETTOBOOKMARK"}, {350, "REQUEST_FIND"}, {360, "REQUEST_LOCATE"},
    {370, "REQUEST_SETRANGE"}, {380, "REQUEST_RESETRANGE"}, {390, "REQUEST_LOCKTABLE"},
    {400, "REQUEST_UNLOCKTABLE"}, {410, "REQUEST_UNLOCKRECORD"}, {420, "REQUEST_LOCKSEMAPHORE"},
    {430, "REQUEST_UNLOCKSEMAPHORE"}, {440, "REQUEST_GETDATAHEADER"}, {450, "REQUEST_TABLEEXISTS"},
    {451, "REQUEST_TABLESIZE"}, {470, "REQUEST_CREATETABLE"}, {480, "REQUEST_ALTERTABLE"},
    {490, "REQUEST_REPAIRTABLE"}, {500, "REQUEST_UPGRADETABLE"}, {510, "REQUEST_EMPTYTABLE"},
    {520, "REQUEST_DELETETABLE"}, {530, "REQUEST_RENAMETABLE"}, {540, "REQUEST_OPTIMIZETABLE"},
    {550, "REQUEST_COPYTABLE"}, {560, "REQUEST_IMPORTTABLE"}, {570, "REQUEST_EXPORTTABLE"},
    {580, "REQUEST_LOADFROMSTREAM"}, {590, "REQUEST_SAVETOSTREAM"}, {600, "REQUEST_ADDPRIMARYINDEX"},
    {610, "REQUEST_ADDSECONDARYINDEX"}, {620, "REQUEST_DELETEINDEX"}, {630, "REQUEST_DELETEALLINDEXES"},
    {640, "REQUEST_OPENBLOB"}, {650, "REQUEST_FREEBLOB"}, {660, "REQUEST_FREEALLBLOBS"},
    {670, "REQUEST_GETBLOB"}, {680, "REQUEST_PUTBLOB"}, {690, "REQUEST_TRUNCATEBLOB"},
    {700, "REQUEST_GETBLOBSIZE"}, {710, "REQUEST_TEXTINDEXPARAMS"}, {720, "REQUEST_ADDEXPRFILTER"},
    {730, "REQUEST_ADDCALLBACKFILTER"}, {740, "REQUEST_DROPFILTER"}, {750, "REQUEST_ACTIVATEFILTER"},
    {760, "REQUEST_DEACTIVATEFILTER"}, {770, "REQUEST_GETFILTEROPTIMIZELEVEL"}, {780, "REQUEST_CALLBACKRESPONSE"},
    {790, "REQUEST_CREATESTMT"}, {800, "REQUEST_PREPARESTMT"}, {810, "REQUEST_EXECUTESTMT"},
    {820, "REQUEST_FREESTMT"}, {830, "REQUEST_SAVERESULT"}, {850, "REQUEST_GETUSERNAMES"},
    {860, "REQUEST_ADDUSER"}, {870, "REQUEST_MODIFYUSER"}, {880, "REQUEST_DELETEUSER"},
    {890, "REQUEST_GETUSER"}, {900, "REQUEST_GETDBNAMES"}, {901, "REQUEST_GETPROCNAMES"},
    {910, "REQUEST_ADDDB"}, {911, "REQUEST_ADDPROC"}, {920, "REQUEST_MODIFYDB"},
    {921, "REQUEST_MODIFYPROC"}, {930, "REQUEST_DELETEDB"}, {931, "REQUEST_DELETEPROC"},
    {940, "REQUEST_GETDB"}, {941, "REQUEST_GETPROC"}, {950, "REQUEST_GETDBUSERNAMES"},
    {951, "REQUEST_GETPROCUSERNAMES"}, {960, "REQUEST_ADDDBUSER"}, {961, "REQUEST_ADDPROCUSER"},
    {970, "REQUEST_MODIFYDBUSER"}, {971, "REQUEST_MODIFYPROCUSER"}, {980, "REQUEST_DELETEDBUSER"},
    {981, "REQUEST_DELETEPROCUSER"}, {990, "REQUEST_GETDBUSER"}, {991, "REQUEST_GETPROCUSER"},
    {1000, "REQUEST_GETEVENTNAMES"}, {1010, "REQUEST_ADDEVENT"}, {1020, "REQUEST_MODIFYEVENT"},
    {1030, "REQUEST_DELETEEVENT"}, {1040, "REQUEST_GETEVENT"}, {1050, "REQUEST_MODIFYCONFIG"},
    {1060, "REQUEST_GETCONFIG"}, {1070, "REQUEST_GETLOGCOUNT"}, {1080, "REQUEST_GETLOGRECORD"},
    {1090, "REQUEST_GETSERVERNAME"}, {1100, "REQUEST_GETSERVERDESC"}, {1110, "REQUEST_STARTSERVER"},
    {1120, "REQUEST_STOPSERVER"}, {1130, "REQUEST_GETUPTIME"}, {1140, "REQUEST_GETMEMORYUSAGE"},
    {1150, "REQUEST_GETMAINPORT"}, {1160, "REQUEST_GETADMINPORT"}, {1170, "REQUEST_GETMAINADDRESS"},
    {1171, "REQUEST_GETMAINTHREADCACHESIZE"}, {1180, "REQUEST_GETADMINADDRESS"}, {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
    {1190, "REQUEST_GETSESSIONS"}, {1200, "REQUEST_GETCONNECTEDSESSIONS"}, {1210, "REQUEST_GETSESSIONINFO"},
    {1220, "REQUEST_DISCONNECTSESSION"}, {1230, "REQUEST_REMOVESESSION"}, {1240, "REQUEST_GETDATETIME"},
    {1250, "REQUEST_GETUTCDATETIME"}, {1251, "REQUEST_PROCEDURE"}, {1270, "REQUEST_READNEXTRECORDBLOCK"},
    {1280, "REQUEST_READPRIORRECORDBLOCK"}, {1290, "REQUEST_READFIRSTRECORDBLOCK"}, {1300, "REQUEST_READLASTRECORDBLOCK"},
    {1310, "REQUEST_READABSOLUTERECORDBLOCK"}, {1320, "REQUEST_READBOOKMARKRECORDBLOCK"}, {1330, "REQUEST_REFRESHRECORDBLOCK"},
    {1340, "REQUEST_ADDRECORDBLOCK"}, {1350, "REQUEST_UPDATERECORDBLOCK"}, {1360, "REQUEST_DELETERECORDBLOCK"},
};

// Indexed by the version byte, so position is meaning: byte 0 is "1.00" and byte 4 is "2.00". A
// new version goes at the end. kCurrentTableVersion must stay below the number of texts, because
// it is the bound the lookup checks.
constexpr const char* kTableVersionTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

// The one search behind messages, names and the existence test, so all three agree on which codes
// are known. The pointer returned leads into the constant table and stays valid; nullptr means
// that the code has no row.
const TMessageEntry* FindMessage(uint16_t code) {
  const auto* end = kMessages + kMessageCount;
  // Gives the first row whose code is not below the one sought, which need not be a match. The
  // comparison takes a row and a bare code, so no dummy row has to be built for the search.
  const auto* it = std::lower_bound(kMessages, end, code, [](const TMessageEntry& e, uint16_t c) { return e.Code < c; });
  // Code 8707 has no row and the search stops at 8708, so equality must be tested. A code above
  // 15878 stops at the end, which must be ruled out first because there is no row there to read.
  return it != end && it->Code == code ? it : nullptr;
}

// Brings every field to text, numbers included, so that the filling code can treat '%s' and '%u'
// alike. A name that the caller left empty gives an empty string, and the message then shows empty
// quotes.
std::string TextField(const TEngineErrorContext& c, F field) {
  switch (field) {
    case F::Server: return c.ErrorRemoteName;
    case F::User: return c.ErrorUserName;
    case F::Database: return c.ErrorDatabaseName;
    case F::Table: return c.ErrorTableName;
    case F::Field: return c.ErrorFieldName;
    case F::Index: return c.ErrorIndexName;
    case F::Message: return c.ErrorMessage;
    case F::Procedure: return c.ErrorProcedureName;
    case F::Event: return c.ErrorEventName;
    // The cast makes the number print without a sign, in keeping with the '%u' in the texts; a
    // value of -1 would appear as 4294967295.
    case F::Line: return std::to_string(uint32_t(c.ErrorLine));
    case F::Column: return std::to_string(uint32_t(c.ErrorColumn));
    case F::OsCode: return std::to_string(c.ErrorOsCode);
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration.
  // With no default case, compilers that check switches can warn when a new enumerator has been
  // left out.
  return {};
}

// Fills "%s" and "%u" in order from the entry's fields; "%%" is a percent sign.
std::string FillPlaceholders(const TMessageEntry& entry, const TEngineErrorContext& context) {
  // For 9729 with the index ByName and the table orders, the first '%s' takes Fields[0] and the
  // second takes Fields[1], giving: Duplicate key found in the index 'ByName' of the table
  // 'orders'.
  std::string out;
  size_t next_field = 0;
  for (const char* p = entry.Text; *p; ++p) {
    // Looking at p[1] stays inside the string: p[0] is not the terminator, so the next character
    // is at worst the terminator itself, which matches neither letter.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      // The value goes straight to the output and is not scanned again, so a table name that
      // contains '%s' appears as it is and uses up no field. A placeholder beyond the last field
      // leaves nothing in the text. The reverse is allowed too: 11290 lists Server but has no
      // placeholder, and the field goes unread.
      if (next_field < entry.FieldCount) out += TextField(context, entry.Fields[next_field++]);
      // Steps over the letter; the loop's own increment has covered only the percent sign, and
      // without this the letter would follow the value in the message.
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      // Also takes a percent sign that starts none of the known pairs, so it is kept as ordinary
      // text.
      out += *p;
    }
  }
  return out;
}

// The codes alone, side by side, because the rows of kMessages keep them apart with names and
// texts between, while MessageCodes hands out a plain pointer and length. Filled once, in table
// order, and therefore ascending like the table.
const std::array<uint16_t, kMessageCount> kMessageCodeList = [] {
  std::array<uint16_t, kMessageCount> codes{};
  for (size_t i = 0; i < kMessageCount; ++i) codes[i] = kMessages[i].Code;
  return codes;
}();

}  // namespace

// Does not fail on an unknown code but answers with a general text, so a caller that must tell the
// two apart asks HasErrorMessage. A context with unset fields is accepted as well; the values are
// missing from the sentence, which otherwise stays whole.
std::string FormatErrorMessage(uint16_t code, const TEngineErrorContext& context) {
  const TMessageEntry* entry = FindMessage(code);
  std::string text = entry ? FillPlaceholders(*entry, context) : "An unknown error occurred";
  // The limit counts bytes and applies after filling, so long names or a long ErrorMessage cost
  // the end of the sentence. The size test is needed because resize would pad a shorter text with
  // zero bytes up to the limit.
  if (text.size() > kMaxErrorMessageLength) text.resize(kMaxErrorMessageLength);
  return text;
}

// True exactly when FormatErrorMessage would use a text of the code's own in place of the general
// one.
bool HasErrorMessage(uint16_t code) { return FindMessage(code) != nullptr; }

// Returns the symbolic name as a view of a string literal, so the caller may keep it without
// copying. An empty view covers two cases: a code that is not known, and one that has a message
// but no name, such as 11299 to 11307.
std::string_view ErrorCodeName(uint16_t code) {
  for (const auto& entry : kNameOnlyCodes)
    if (entry.Code == code) return entry.Name;
  const TMessageEntry* entry = FindMessage(code);
  // The null test on Name guards those unnamed rows; building a string_view from a null pointer is
  // undefined.
  return entry && entry->Name ? entry->Name : "";
}

// Independent of the error codes: the two number ranges have separate tables, and a request code
// is not looked up among the messages.
std::string_view RequestCodeName(uint16_t code) {
  const auto* end = std::end(kRequestNames);
  const auto* it = std::lower_bound(std::begin(kRequestNames), end, code,
                                    [](const TRequestName& e, uint16_t c) { return e.Code < c; });
  // Code 460 is absent and the search stops at 470, so without the equality test it would be given
  // the name of another request. Codes above 1360 stop at the end and give an empty view.
  return it != end && it->Code == code ? it->Name : "";
}

// The comparison includes the current version, so this is true for kCurrentTableVersion itself as
// well as for the bytes below it, and false only above it. It accepts the same bytes that
// TableVersionName can name.
bool IsOlderTableVersionByte(uint8_t version) { return version <= kCurrentTableVersion; }

std::string_view TableVersionName(uint8_t version) {
  // The bound is tested before the index is used, since a byte can run to 255 and the array holds
  // only a few texts. A byte above the current version gives an empty view; byte 3, when within
  // the bound, gives "1.08".
  return version <= kCurrentTableVersion ? kTableVersionTexts[version] : "";
}

// Passes a pointer to the constant list and its length, so the codes stay available for the life
// of the program. The list follows the message table and leaves out the codes that have only a
// name.
TErrorCodeList MessageCodes() { return {kMessageCodeList.data(), kMessageCodeList.size()}; }

}  // namespace tavrix
