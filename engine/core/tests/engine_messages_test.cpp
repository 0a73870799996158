/*
 * Checks, with GoogleTest, the exact texts and names that the engine's lookups give for numeric
 * codes. A TEngineErrorContext carries the details of a failure, and FormatErrorMessage joins it
 * with a code into one sentence. The first test runs one fully filled context through a table of
 * expected rows, then compares that table with the list from MessageCodes, so the two must change
 * together. The other tests cover sparse contexts, codes without a message, over-long text, and
 * the edges of the request and version numbers. No test passes data to another.
 */
#include "engine/core/engine_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

// A context whose every field is set, so a message that reads the wrong field shows it.
TEngineErrorContext FullContext() {
  // The nine strings all differ, and so do the numbers, so a swapped placeholder changes the
  // resulting text. With "CARI" as table and "ByName" as index, a duplicate-key message that mixed
  // them up would read "index 'CARI' of the table 'ByName'" and fail its row. A new value here
  // must stay unlike the others.
  TEngineErrorContext c;
  c.ErrorRemoteName = "srv.example";
  c.ErrorUserName = "AYSE";
  c.ErrorDatabaseName = "DATA";
  c.ErrorTableName = "CARI";
  c.ErrorFieldName = "BAKIYE";
  c.ErrorIndexName = "ByName";
  c.ErrorMessage = "bozuk ifade";
  c.ErrorProcedureName = "Yedekle";
  c.ErrorEventName = "Gece";
  c.ErrorLine = 3;
  c.ErrorColumn = 7;
  c.ErrorOsCode = 11047;
  // No expected text in the table contains 99, so a message that picked up this field would fail
  // its row.
  c.ErrorSocketCode = 99;
  return c;
}

// Each row is checked through three lookups: the formatted text, the trace name and whether the
// code has a message. The rows are also the expected set of message codes, so adding or removing a
// message in the engine means editing this table as well.
TEST(EngineMessagesTest, EveryCodeGivesItsExactMessageAndName) {
  const struct {
    uint16_t code;
    // An empty name means that the code has a message but no trace name, as in the rows 11299 to
    // 11307. ErrorCodeName must then return an empty text, not a made-up name.
    const char* name;
    // The full text after the placeholders are filled from FullContext(). For 9729 the index name
    // "ByName" and the table name "CARI" go in, giving "Duplicate key found in the index 'ByName'
    // of the table 'CARI'". Some rows, such as 11016 and 15001, take nothing from the context and
    // must come out as plain fixed text.
    const char* message;
  } cases[] = {
      {8705, "TAVRIX_BOF", "Beginning of table 'CARI' unexpectedly encountered"},
      {8706, "TAVRIX_EOF", "End of table 'CARI' unexpectedly encountered"},
      {8708, "TAVRIX_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table 'CARI'"},
      {8709, "TAVRIX_NOCURRREC", "No current record in the table 'CARI'"},
      {8710, "TAVRIX_RECNOTFOUND", "Record not found in the table 'CARI'"},
      {8711, "TAVRIX_ENDOFBLOB", "End of BLOB field in the table 'CARI' reached prematurely"},
      {8961, "TAVRIX_HEADERCORRUPT", "Header information corrupt in the table 'CARI'"},
      {8962, "TAVRIX_FILECORRUPT", "Data record buffers corrupt in the table 'CARI'"},
      {8963, "TAVRIX_MEMOCORRUPT", "BLOB block buffers corrupt in the table 'CARI'"},
      {8965, "TAVRIX_INDEXCORRUPT", "Index page buffers corrupt in the table 'CARI'"},
      {9217, "TAVRIX_READERR", "Error reading from the table or backup file 'CARI'"},
      {9218, "TAVRIX_WRITEERR", "Error writing to the table or backup file 'CARI'"},
      {9477, "TAVRIX_RECTOOBIG", "Maximum record size exceeded in the table 'CARI'"},
      {9479, "TAVRIX_TABLEFULL", "The table 'CARI' is full and cannot contain any more data"},
      {9480, "TAVRIX_DATABASEFULL", "The database 'DATA' is full and cannot contain any more tables"},
      {9482, "TAVRIX_INTERNALLIMIT", "Too many filters defined for the table 'CARI'"},
      {9487, "TAVRIX_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'CARI'"},
      {9492, "TAVRIX_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table 'CARI'"},
      {9494, "TAVRIX_OPENBLOBLIMIT", "Too many BLOBs opened in the table 'CARI'"},
      {9498, "TAVRIX_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table 'CARI'"},
      {9729, "TAVRIX_KEYVIOL", "Duplicate key found in the index 'ByName' of the table 'CARI'"},
      {9730, "TAVRIX_MINVALERR", "The value for the field 'BAKIYE' in the table 'CARI' is below the minimum allowable value"},
      {9731, "TAVRIX_MAXVALERR", "The value for the field 'BAKIYE' in the table 'CARI' is above the maximum allowable value"},
      {9732, "TAVRIX_REQDERR", "A value must be provided for the field 'BAKIYE' in the table 'CARI'"},
      {9985, "TAVRIX_OUTOFRANGE", "Invalid field number or name 'BAKIYE' specified for the table 'CARI'"},
      {9993, "TAVRIX_PRIMARYKEYREDEFINE", "A primary index is already defined for the table 'CARI' and cannot be added again"},
      {9998, "TAVRIX_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table 'CARI' specified"},
      {10000, "TAVRIX_INVALIDFLDTYPE", "Invalid field definition specified for the field 'BAKIYE' in the table 'CARI'"},
      {10006, "TAVRIX_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field 'BAKIYE' in the table 'CARI'"},
      {10010, "TAVRIX_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table 'CARI'"},
      {10015, "TAVRIX_INVALIDPASSWORD", "Password provided for the table 'CARI' is invalid"},
      {10022, "TAVRIX_INVALIDINDEXNAME", "Invalid secondary index name 'ByName' specified for the table 'CARI'"},
      {10023, "TAVRIX_INVALIDIDXDESC", "Invalid field number 'BAKIYE' specified in the index 'ByName' for the table 'CARI'"},
      {10026, "TAVRIX_INVALIDKEY", "Invalid key size specified in the index 'ByName' for the table 'CARI'"},
      {10027, "TAVRIX_INDEXEXISTS", "The secondary index 'ByName' already exists for the table 'CARI'"},
      {10029, "TAVRIX_INVALIDBLOBLEN", "Invalid BLOB length in the table 'CARI'"},
      {10030, "TAVRIX_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table 'CARI' specified"},
      {10031, "TAVRIX_TABLEOPEN", "The table 'CARI' is already in use"},
      {10038, "TAVRIX_INVALIDFIELDNAME", "Invalid or duplicate field name 'BAKIYE' specified for the table 'CARI'"},
      {10050, "TAVRIX_NOSUCHFILTER", "Invalid filter handle specified for the table 'CARI'"},
      {10051, "TAVRIX_INVALIDFILTER", "Filter error for the table 'CARI' - bozuk ifade at line 3, column 7"},
      {10221, "TAVRIX_LOCKREADLOCK", "Cannot read lock the lock file for the database 'DATA'"},
      {10222, "TAVRIX_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database 'DATA'"},
      {10223, "TAVRIX_LOCKWRITELOCK", "Cannot write lock the lock file for the database 'DATA'"},
      {10224, "TAVRIX_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database 'DATA'"},
      {10225, "TAVRIX_READLOCK", "Cannot read lock the table 'CARI'"},
      {10226, "TAVRIX_READUNLOCK", "Cannot read unlock the table 'CARI'"},
      {10227, "TAVRIX_WRITELOCK", "Cannot write lock the table 'CARI'"},
      {10228, "TAVRIX_WRITEUNLOCK", "Cannot write unlock the table 'CARI'"},
      {10229, "TAVRIX_TRANSLOCK", "Transaction cannot lock the database 'DATA'"},
      {10230, "TAVRIX_TRANSUNLOCK", "Transaction cannot unlock the database 'DATA'"},
      {10241, "TAVRIX_LOCKED", "Cannot lock the table 'CARI'"},
      {10242, "TAVRIX_UNLOCKFAILED", "Cannot unlock the table or record in the table 'CARI'"},
      {10253, "TAVRIX_NEEDEXCLACCESS", "The table 'CARI' must be opened exclusively"},
      {10258, "TAVRIX_RECLOCKFAILED", "Cannot lock record in the table 'CARI'"},
      {10498, "TAVRIX_NOTSUFFTABLERIGHTS", "Insufficient rights to the table 'CARI', a password is required"},
      {10753, "TAVRIX_NOTABLOB", "Invalid BLOB field 'BAKIYE' specified for the table 'CARI'"},
      {11010, "TAVRIX_OSENOENT", "Table or backup file 'CARI' does not exist"},
      {11012, "TAVRIX_OSEMFILE", "Too many operating system files open while attempting to open the table 'CARI'"},
      {11013, "TAVRIX_OSEACCES", "Access denied to table or backup file 'CARI'"},
      {11014, "TAVRIX_OSEBADF", "Invalid operating system file handle for the table 'CARI'"},
      {11016, "TAVRIX_OSENOMEM", "There is insufficient operating system memory available for the current operation"},
      {11023, "TAVRIX_OSENODEV", "Access denied to logical operating system device for the table 'CARI'"},
      {11025, "TAVRIX_OSENOTSAM", "The table or backup file 'CARI' has been moved"},
      {11047, "TAVRIX_OSUNKNOWN", "An unknown operating system error 11047 occurred with the table or backup file 'CARI'"},
      {11276, "TAVRIX_REMOTECOMMLOST", "The connection to the database server at 'srv.example' has been lost"},
      {11277, "TAVRIX_REMOTEENCRYPTREQ", "The database server at 'srv.example' requires an encrypted connection"},
      {11279, "TAVRIX_REMOTEUNKNOWN", "An unknown error ('bozuk ifade') occurred with the connection to the database server at 'srv.example', please check the server log"},
      {11280, "TAVRIX_REMOTECONNECT", "A connection to the database server at 'srv.example' cannot be established"},
      {11281, "TAVRIX_REMOTENOLOGIN", "A connection to the database server at 'srv.example' cannot be established, the server is not accepting new logins"},
      {11282, "TAVRIX_REMOTEMAXCONNECT", "A connection to the database server at 'srv.example' cannot be established, the maximum number of server or user connections has been reached"},
      {11283, "TAVRIX_REMOTEADDRESSBLOCK", "A connection to the database server at 'srv.example' cannot be established, the client address is blocked"},
      {11285, "TAVRIX_REMOTECALLBACKERR", "A server callback error occurred for the database server at 'srv.example'"},
      {11286, "TAVRIX_REMOTEVERSION", "A call to the database server at 'srv.example' failed, the client engine version does not match the server"},
      {11287, "TAVRIX_REMOTEINVLOGIN", "A connection to the database server at 'srv.example' cannot be established, the login information provided is invalid"},
      {11288, "TAVRIX_REMOTENOTAUTH", "The user 'AYSE' is not authorized to perform this operation with the database 'DATA' on the database server at 'srv.example'"},
      {11289, "TAVRIX_REMOTENOTADMIN", "The user 'AYSE' is not authorized to perform administration functions on the database server at 'srv.example'"},
      {11290, "TAVRIX_REMOTEINVUSER", "The user name is either invalid or blank"},
      {11291, "TAVRIX_REMOTENOUSER", "The user 'AYSE' does not exist on the database server at 'srv.example'"},
      {11292, "TAVRIX_REMOTEDUPUSER", "The user 'AYSE' already exists on the database server at 'srv.example'"},
      {11293, "TAVRIX_REMOTEINVDB", "The database name or directory is either invalid or blank"},
      {11294, "TAVRIX_REMOTENODB", "The database 'DATA' does not exist on the database server at 'srv.example'"},
      {11295, "TAVRIX_REMOTEDUPDB", "The database 'DATA' already exists on the database server at 'srv.example'"},
      {11296, "TAVRIX_REMOTEINVDBUSER", "The database user name is either invalid or blank"},
      {11297, "TAVRIX_REMOTENODBUSER", "The database user 'AYSE' does not exist for the database 'DATA' on the database server at 'srv.example'"},
      {11298, "TAVRIX_REMOTEDUPDBUSER", "The database user 'AYSE' already exists for the database 'DATA' on the database server at 'srv.example'"},
      {11299, "", "The procedure name is either invalid or blank"},
      {11300, "", "The procedure 'Yedekle' does not exist on the database server at 'srv.example'"},
      {11301, "", "The procedure 'Yedekle' already exists on the database server at 'srv.example'"},
      {11302, "", "The procedure user name is either invalid or blank"},
      {11303, "", "The procedure user 'AYSE' does not exist for the database 'Yedekle' on the database server at 'srv.example'"},
      {11304, "", "The procedure user 'AYSE' already exists for the database 'Yedekle' on the database server at 'srv.example'"},
      {11305, "", "The event name is either invalid or blank"},
      {11306, "", "The event 'Gece' does not exist on the database server at 'srv.example'"},
      {11307, "", "The event 'Gece' already exists on the database server at 'srv.example'"},
      {11308, "TAVRIX_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at 'srv.example'"},
      {11309, "TAVRIX_IMPORTERROR", "An error occurred during the import into the table 'CARI' - bozuk ifade"},
      {11310, "TAVRIX_EXPORTERROR", "An error occurred during the export from the table 'CARI' - bozuk ifade"},
      {11312, "TAVRIX_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table 'CARI' - bozuk ifade"},
      {11313, "TAVRIX_SAVESTREAMERROR", "An error occurred during the saving of the table 'CARI' to a stream - bozuk ifade"},
      {11314, "TAVRIX_TRIGGERERROR", "An error occurred during a trigger on the table 'CARI' - bozuk ifade"},
      {11949, "TAVRIX_SQLPARSE", "SQL parsing error - bozuk ifade at line 3, column 7"},
      {11950, "TAVRIX_SQLEXEC", "SQL execution error - bozuk ifade"},
      {12035, "TAVRIX_OLDVERSION", "The table 'CARI' is not the correct version"},
      {12036, "TAVRIX_BADSIGNATURE", "The table or backup file 'CARI' is not valid"},
      {12292, "TAVRIX_SEARCHCOLREQD", "Invalid field 'BAKIYE' specified for the index 'ByName' in the table 'CARI'"},
      {13060, "TAVRIX_TABLEEXISTS", "The table 'CARI' already exists"},
      {15001, "TAVRIX_COMPRESS", "Error compressing data"},
      {15002, "TAVRIX_UNCOMPRESS", "Error uncompressing data"},
      {15878, "TAVRIX_CANNOTLOADLDDRV", "The locale support for the table 'CARI' is not available or installed"},
  };
  // One const context serves all rows, so the texts differ only through the code.
  const TEngineErrorContext context = FullContext();
  std::set<uint16_t> seen;
  for (const auto& c : cases) {
    // EXPECT lets the loop go on after a mismatch, so one run reports all the wrong rows. The code
    // is streamed into the failure output because the three checks look the same for each row.
    EXPECT_EQ(FormatErrorMessage(c.code, context), c.message) << c.code;
    EXPECT_EQ(ErrorCodeName(c.code), c.name) << c.code;
    EXPECT_TRUE(HasErrorMessage(c.code)) << c.code;
    // Collects the codes for the reverse check below; the loop itself only proves that the rows
    // are known to the engine, not that the engine knows nothing more.
    seen.insert(c.code);
  }
  // The table holds exactly these codes.
  const TErrorCodeList codes = MessageCodes();
  // Equal counts and the membership loop work together. The rows above repeat no code, so when the
  // engine's list repeats none either, equal size plus "each listed code was seen" means both hold
  // the same codes. A message added to the engine alone makes its count one higher and stops the
  // test here, before the loop.
  ASSERT_EQ(codes.Count, std::size(cases));
  // The streamed value names the listed code that has no row in the table.
  for (size_t i = 0; i < codes.Count; ++i) EXPECT_TRUE(seen.count(codes.Codes[i])) << codes.Codes[i];
}

// Uses contexts with just a few fields set, where FullContext() would hide whether a message
// depends on details it does not mention.
TEST(EngineMessagesTest, PlaceholdersTakeOnlyTheirFields) {
  TEngineErrorContext context;
  context.ErrorIndexName = "ByName";
  context.ErrorTableName = "Customer";
  EXPECT_EQ(FormatErrorMessage(TAVRIX_KEYVIOL, context), "Duplicate key found in the index 'ByName' of the table 'Customer'");

  TEngineErrorContext parse;
  parse.ErrorMessage = "Expected FROM but instead found X in SELECT";
  parse.ErrorLine = 3;
  parse.ErrorColumn = 7;
  EXPECT_EQ(FormatErrorMessage(TAVRIX_SQLPARSE, parse),
            "SQL parsing error - Expected FROM but instead found X in SELECT at line 3, column 7");

  // The server name is set, yet this message has no place for it, so the result must be the fixed
  // sentence with nothing appended.
  TEngineErrorContext server;
  server.ErrorRemoteName = "10.0.0.1";
  EXPECT_EQ(FormatErrorMessage(TAVRIX_REMOTEINVUSER, server), "The user name is either invalid or blank");
  // Empty context fields leave empty quotes, not stale text.
  EXPECT_EQ(FormatErrorMessage(TAVRIX_TABLEEXISTS, {}), "The table '' already exists");
}

// Covers the two ways out of the normal path: a code without a message falls back to one general
// sentence, and a text that is too long is cut to a fixed length.
TEST(EngineMessagesTest, UnknownCodesAndLongTexts) {
  EXPECT_EQ(FormatErrorMessage(1, FullContext()), "An unknown error occurred");
  // This code has a trace name, as the last test shows, but no message, so it gets the same
  // fallback as the unknown code 1. HasErrorMessage is what tells such a code from one with its
  // own text.
  EXPECT_EQ(FormatErrorMessage(TAVRIX_REMOTECALLBACK, FullContext()), "An unknown error occurred");
  EXPECT_FALSE(HasErrorMessage(TAVRIX_REMOTECALLBACK));

  TEngineErrorContext context;
  context.ErrorTableName = "CARI";
  // The fixed part with 'CARI' filled in is 60 characters long, so the uncut text would have 60 +
  // 300 = 360. The size check below needs the limit to be no more than that; if
  // kMaxErrorMessageLength grows past 360, this filler must grow too.
  context.ErrorMessage = std::string(300, 'x');
  const std::string text = FormatErrorMessage(TAVRIX_IMPORTERROR, context);
  // The result must fill the limit exactly, and size() does not count a terminating null, so the
  // constant is the number of usable characters.
  EXPECT_EQ(text.size(), kMaxErrorMessageLength);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test: the result is 0 or npos. It shows that the cut removes the end and keeps the opening
  // words and the table name.
  EXPECT_EQ(text.rfind("An error occurred during the import into the table 'CARI' - xxx", 0), 0u);
}

// Codes that have no name give an empty text here, unlike the messages, which fall back to a
// general sentence.
TEST(EngineMessagesTest, TraceNamesAndVersionTexts) {
  EXPECT_EQ(ErrorCodeName(TAVRIX_NONE), "TAVRIX_NONE");
  EXPECT_EQ(ErrorCodeName(TAVRIX_REMOTECALLBACK), "TAVRIX_REMOTECALLBACK");
  EXPECT_EQ(ErrorCodeName(11300), "");  // has a message, no name
  EXPECT_EQ(ErrorCodeName(12), "");

  EXPECT_EQ(RequestCodeName(0), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(RequestCodeName(20), "REQUEST_LOGIN");
  EXPECT_EQ(RequestCodeName(1171), "REQUEST_GETMAINTHREADCACHESIZE");
  EXPECT_EQ(RequestCodeName(1360), "REQUEST_DELETERECORDBLOCK");
  // 840 and 1260 lie between named codes, so the numbering has gaps that must stay empty, and
  // 65535 is the largest value a uint16_t can hold.
  EXPECT_EQ(RequestCodeName(840), "");
  EXPECT_EQ(RequestCodeName(1260), "");
  EXPECT_EQ(RequestCodeName(65535), "");
  int named = 0;
  // The counter is an int because a uint16_t would wrap from 65535 to 0 and the loop would never
  // end. Each named code adds one, as true converts to 1.
  for (int code = 0; code < 65536; ++code) named += !RequestCodeName(uint16_t(code)).empty();
  // The total covers the codes not spelled out above: one name lost or added anywhere in the
  // 16-bit range moves it away from 153. Change it together with the request names.
  EXPECT_EQ(named, 153);

  // The position in this array is the version byte, so byte 0 stands for "1.00", byte 3 for "1.08"
  // and byte 6 for "4.00". The loop bound below must follow the array's length.
  const char* versions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t v = 0; v <= 6; ++v) {
    EXPECT_EQ(TableVersionName(v), versions[v]);
    EXPECT_TRUE(IsOlderTableVersionByte(v));
  }
  // 7 is the first byte past the list. It has no version name and does not count as older, so both
  // lookups must end at the same place.
  EXPECT_EQ(TableVersionName(7), "");
  EXPECT_FALSE(IsOlderTableVersionByte(7));
}

}  // namespace
}  // namespace tavrix
