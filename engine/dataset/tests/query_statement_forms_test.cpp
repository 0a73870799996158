// The statement forms the main program hands the query component, run unchanged against a
// small period-like database with memory tables: memory tables by quoted path, SELECT INTO,
// DDL with IF [NOT] EXISTS and USER MINOR VERSION, INSERT ... SELECT, UPDATE ... FROM joins,
// DELETE with joins and sub-selects, IF, CAST, BETWEEN, TOP (also in UNION ALL halves),
// aggregates, joins, constant columns and named parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/query_component.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/os/win1254.h"

namespace tavrix {
namespace {

// Builds a small set of related tables in the database "Work", then sends SQL text through the
// query component and compares what comes back as flat text. GoogleTest constructs the fixture
// anew for each test, so expected numbers start from the constructor's rows. Statements go through
// a short-lived query that either executes and reports its affected rows or opens and has its rows
// or field names joined into one string. Within a test the statements share the database, so later
// expectations depend on earlier changes and the order of calls matters. The destructor removes
// the memory tables by name.
struct StatementFormsTest : CursorDataSetFixture {
  StatementFormsTest() {
    // The inserts leave out the AUTOINC keys, so rows are numbered 1, 2, 3 in insertion order and
    // the tests rely on that. ISLEM 1 and 2 point to CARI 1 and ISLEM 3 to CARI 2, while CARI 3
    // has none. The third TAKSIT row names ISLEMNO 9, which has no ISLEM row, to give the NOT IN
    // delete something to find. Inserting a row earlier in a list shifts the keys that other
    // tables and the expected strings use.
    Run("CREATE TABLE CARI (KOD AUTOINC, OZELKOD VARCHAR(20), UNVAN VARCHAR(30), ILI VARCHAR(20), "
        "CEPTEL1 VARCHAR(20), CEPTEL2 VARCHAR(20), ACILISBORC MONEY, ACILISALACAK MONEY, ACILISBAKIYE MONEY, "
        "TOPLAMBAKIYE MONEY, CARIDURUMU VARCHAR(10), PARAM1 SMALLINT, PRIMARY KEY (KOD));"
        "INSERT INTO CARI (OZELKOD, UNVAN, ILI, CEPTEL1, CEPTEL2, ACILISBORC, TOPLAMBAKIYE) "
        "VALUES ('A1', 'Ali', 'Ankara', '', '0532', 5, 100);"
        "INSERT INTO CARI (OZELKOD, UNVAN, ILI, CEPTEL1, CEPTEL2, ACILISBORC, TOPLAMBAKIYE) "
        "VALUES ('B2', 'Veli', 'Bursa', '0533', '', 7, -40);"
        "INSERT INTO CARI (OZELKOD, UNVAN, ILI, CEPTEL1, CEPTEL2, ACILISBORC, TOPLAMBAKIYE) "
        "VALUES ('C3', 'Can', 'Ankara', '', '', 0, 0.001);"
        "CREATE TABLE ISLEM (ISNO AUTOINC, CRKOD Integer, ISTUR SMALLINT, ISTARIH DATE, BORC MONEY, ALACAK MONEY, "
        "ODEMETURU SMALLINT, ODEMETUTARI MONEY, POSKODU Integer, KAYITTAMAM BOOLEAN, PRIMARY KEY (ISNO));"
        "INSERT INTO ISLEM (CRKOD, ISTUR, ISTARIH, BORC, ALACAK, ODEMETURU, ODEMETUTARI, POSKODU, KAYITTAMAM) "
        "VALUES (1, 1, '2024-01-05', 100, 0, 1, 0, 1, True);"
        "INSERT INTO ISLEM (CRKOD, ISTUR, ISTARIH, BORC, ALACAK, ODEMETURU, ODEMETUTARI, POSKODU, KAYITTAMAM) "
        "VALUES (1, 5, '2024-02-10', 0, 60, 2, 0, NULL, True);"
        "INSERT INTO ISLEM (CRKOD, ISTUR, ISTARIH, BORC, ALACAK, ODEMETURU, ODEMETUTARI, POSKODU, KAYITTAMAM) "
        "VALUES (2, 10, '2024-03-15', 0, 40, 3, 25, NULL, False);"
        "CREATE TABLE DETAY (DTNO AUTOINC, ISNO Integer, STKOD Integer, DTFIYAT MONEY, DTMIKTAR FLOAT, "
        "DTKDV FLOAT, DTKDVDAHIL BOOLEAN, DTISK FLOAT, DTFIYATKDVHARIC MONEY, DTARATOPLAM MONEY, PRIMARY KEY (DTNO));"
        "INSERT INTO DETAY (ISNO, STKOD, DTFIYAT, DTMIKTAR, DTKDV, DTKDVDAHIL, DTISK) "
        "VALUES (1, 1, 118, 2, 18, True, 0);"
        "INSERT INTO DETAY (ISNO, STKOD, DTFIYAT, DTMIKTAR, DTKDV, DTKDVDAHIL, DTISK) "
        "VALUES (1, 2, 50, 1, 18, False, 10);"
        "CREATE TABLE TAKSIT (KAYITNO AUTOINC, ISLEMNO Integer, TARIHI DATE, TUTARI MONEY, ODENDIMI BOOLEAN, "
        "ODEMEISLEMNO Integer, PRIMARY KEY (KAYITNO));"
        "INSERT INTO TAKSIT (ISLEMNO, TARIHI, TUTARI, ODENDIMI, ODEMEISLEMNO) VALUES (1, '2024-02-01', 50, True, 2);"
        "INSERT INTO TAKSIT (ISLEMNO, TARIHI, TUTARI, ODENDIMI, ODEMEISLEMNO) VALUES (1, '2024-03-01', 50, False, 0);"
        "INSERT INTO TAKSIT (ISLEMNO, TARIHI, TUTARI, ODENDIMI, ODEMEISLEMNO) VALUES (9, '2024-03-01', 5, False, 0);"
        "CREATE TABLE STOK (STKOD AUTOINC, STADI VARCHAR(40), STOZELKOD VARCHAR(20), STBARKOD VARCHAR(15), "
        "PRIMARY KEY (STKOD));"
        "INSERT INTO STOK (STADI, STOZELKOD, STBARKOD) VALUES ('Kalem', 'K', '123');"
        "INSERT INTO STOK (STADI, STOZELKOD, STBARKOD) VALUES ('Defter', 'D', NULL);"
        "INSERT INTO STOK (STADI, STOZELKOD, STBARKOD) VALUES ('Silgi', 'K', NULL);"
        "CREATE TABLE BUTCE (KAYITNO AUTOINC, TARIH DATE, ISTUR Integer, GELIR MONEY, GIDER MONEY, POSKODU Integer, "
        "PRIMARY KEY (KAYITNO));"
        "INSERT INTO BUTCE (TARIH, ISTUR, GELIR, GIDER, POSKODU) VALUES ('2024-01-20', 80, 300, 0, 1);"
        "CREATE TABLE KKART (NO AUTOINC, KARTNO VARCHAR(20), PRIMARY KEY (NO));"
        "INSERT INTO KKART (KARTNO) VALUES ('4444');"
        "CREATE TABLE PIRLEV (ID AUTOINC, FINISH TIMESTAMP, PRIMARY KEY (ID));"
        "INSERT INTO PIRLEV (FINISH) VALUES ('2023-12-31 10:00:00');"
        "INSERT INTO PIRLEV (FINISH) VALUES ('2024-06-01 09:00:00');"
        "CREATE TABLE AYAR (UNVAN VARCHAR(30));"
        "DROP TABLE IF EXISTS \"\\MEMORY\\KEYTABLO\";"
        "CREATE TABLE \"MEMORY\\KEYTABLO\" (KEYFLD Integer, KACTANE Integer);"
        "DROP TABLE IF EXISTS \"\\MEMORY\\KOPYAISLEM\";"
        "CREATE TABLE \"MEMORY\\KOPYAISLEM\" (ISNO Integer, ISTUR SMALLINT);"
        "DROP TABLE IF EXISTS \"\\MEMORY\\KOPYADETAY\";"
        "CREATE TABLE \"MEMORY\\KOPYADETAY\" (DTNO AUTOINC, ISNO Integer, STKOD Integer, DTFIYAT MONEY, "
        "DTMIKTAR FLOAT, PRIMARY KEY (DTNO))");
  }
  // Each drop has its own try, so one failing table does not keep the others from being dropped
  // and no exception leaves the destructor. IF EXISTS covers names that the finished test did not
  // create. A test that makes a new memory table needs its name in this list or must drop it
  // itself.
  ~StatementFormsTest() override {
    for (const char* name : {"KEYTABLO", "KOPYAISLEM", "KOPYADETAY", "EKSTRE", "SENET"}) {
      try {
        Run(std::string("DROP TABLE IF EXISTS \"\\MEMORY\\") + name + "\"");
      } catch (...) {
      }
    }
  }
  // Executes the whole script and returns the affected rows of all its statements together, so a
  // test that checks one statement's count passes that statement alone.
  int Run(const std::string& script) {
    TTavrixQuery query;
    query.SetDatabaseName("Work");
    query.SetSQLText(script);
    query.ExecSQL();
    return query.RowsAffected();
  }
  // The rows of the SELECT script's result, fields joined by "|" and rows by ";".
  std::string Rows(const std::string& script) {
    // The query is local, so its result is released on return and does not stay open over the next
    // statement of the test.
    TTavrixQuery query;
    query.SetDatabaseName("Work");
    query.SetSQLText(script);
    query.Open();
    std::string text;
    for (query.First(); !query.Eof(); query.Next()) {
      if (!text.empty()) text += ";";
      // A NULL field and an empty text both come out as nothing between the separators: STOK row 2
      // with its NULL STBARKOD reads "2|Defter|D||1" once KACTANE is added.
      for (int i = 0; i < query.Fields().Count(); ++i) text += (i ? "|" : "") + query.Fields()[i].AsString();
    }
    return text;
  }
  // Joins the result's field names with "," in column order. It reads them after Open and does not
  // move through the rows, so the data does not matter.
  std::string Names(const std::string& script) {
    TTavrixQuery query;
    query.SetDatabaseName("Work");
    query.SetSQLText(script);
    query.Open();
    std::string text;
    for (int i = 0; i < query.Fields().Count(); ++i) text += (i ? "," : "") + query.Fields()[i].FieldName();
    return text;
  }
};

TEST_F(StatementFormsTest, MemoryTablesByQuotedPathAndSelectInto) {
  EXPECT_EQ(Run("INSERT INTO \"MEMORY\\KOPYAISLEM\" (ISNO, ISTUR) SELECT ISNO, ISTUR FROM ISLEM WHERE CRKOD=1;"), 2);
  // Adds 100 to the ISTUR values 1 and 5 just copied, giving 101 and 105; ISLEM itself keeps its
  // values.
  EXPECT_EQ(Run("UPDATE \"MEMORY\\KOPYAISLEM\" SET ISTUR=ISTUR+100;"), 2);
  EXPECT_EQ(Rows("SELECT ISNO, ISTUR FROM \"MEMORY\\KOPYAISLEM\";"), "1|101;2|105");
  // Auto-increment values are kept when the column is in both lists.
  EXPECT_EQ(Run("INSERT INTO \"MEMORY\\KOPYADETAY\" (DTNO,ISNO,STKOD,DTFIYAT,DTMIKTAR)\r\n"
                "SELECT DTNO,ISNO,STKOD,DTFIYAT,DTMIKTAR FROM DETAY\r\nWHERE DETAY.ISNO=1;"),
            2);
  EXPECT_EQ(Rows("SELECT DTNO, STKOD FROM \"MEMORY\\KOPYADETAY\";"), "1|1;2|2");
  // SELECT INTO a memory table keeps the ORDER BY order as its natural order.
  Run("DROP TABLE IF EXISTS \"\\MEMORY\\EKSTRE\";");
  // The descending date puts ISNO 2 (10 February) before ISNO 1 (5 January). The next SELECT has
  // no ORDER BY, so its "2;1" can only come from the order in which the rows were stored.
  Run("SELECT ISNO, ISTARIH, BORC, ALACAK, ISTUR\r\nINTO \"\\MEMORY\\EKSTRE\"\r\nFROM ISLEM\r\n"
      "WHERE (CRKOD=1)\r\n AND (ISTARIH <= '2024-12-31')\r\nORDER BY ISTARIH DESC,ISNO;");
  EXPECT_EQ(Rows("SELECT ISNO FROM \"MEMORY\\EKSTRE\""), "2;1");
  // A period table beside a memory table, the unqualified ISNO of ORDER BY accepted.
  EXPECT_EQ(Rows("SELECT * FROM DETAY D\r\nINNER JOIN \"\\MEMORY\\EKSTRE\" M ON (D.ISNO=M.ISNO) "
                 "WHERE (M.ISTUR>0) ORDER BY ISNO,DTNO;")
                .substr(0, 4),
            "1|1|");
  Run("DROP TABLE IF EXISTS \"\\MEMORY\\EKSTRE\";");
  // The table is already gone here, so this second drop passes only if IF EXISTS turns it into no
  // action.
  Run("DROP TABLE IF EXISTS \"\\MEMORY\\EKSTRE\";");
}

TEST_F(StatementFormsTest, TableStatementsWithTheirGuards) {
  // Guarded statements come in pairs, and the second of each pair would raise without its guard.
  // The second CREATE TABLE lists only KOD; the index on METIN that follows shows that the first
  // definition stayed in place.
  Run("CREATE TABLE IF NOT EXISTS SABSMS (KOD Integer, METIN VARCHAR(160), UNIQUE PRIMARY KEY (KOD));"
      "CREATE TABLE IF NOT EXISTS SABSMS (KOD Integer, UNIQUE PRIMARY KEY (KOD));"
      "CREATE INDEX IF NOT EXISTS \"IMETIN\" ON SABSMS (METIN DESC, KOD);"
      "CREATE INDEX IF NOT EXISTS IMETIN ON SABSMS (METIN);"
      "DROP INDEX IF EXISTS SABSMS.IMETIN;DROP INDEX IF EXISTS SABSMS.IMETIN;");
  TTavrixTable table;
  table.SetDatabaseName("Work");
  table.SetTableName("CARI");
  // AT counts columns from 1, and the clauses take effect in order: FULLNAME goes in third, then
  // ResourceID fourth, which moves UNVAN to fifth. NOSUCH does not exist, so its DROP COLUMN must
  // be skipped without stopping the rest of the statement.
  Run("ALTER TABLE CARI\r\nADD COLUMN IF NOT EXISTS\r\nFULLNAME VARCHAR(30)\r\nAT 3\r\n,ADD COLUMN ResourceID "
      "Integer AT 4 Default 0\r\n,DROP COLUMN IF EXISTS NOSUCH\r\n,REDEFINE COLUMN IF EXISTS PARAM1 UYARI BOOLEAN,\r\n"
      "USER MINOR VERSION 1;");
  // The table component is not opened by the test; it reads the version of whichever table its
  // name points to, first CARI and later AYAR.
  EXPECT_EQ(table.GetUserMinorVersion(), 1);
  // The first 40 characters end two letters into ILI, which is enough to check the new positions
  // without listing the remaining columns.
  EXPECT_EQ(Names("SELECT * FROM CARI").substr(0, 40), "KOD,OZELKOD,FULLNAME,ResourceID,UNVAN,IL");
  Run("ALTER TABLE IF EXISTS AYAR USER MINOR VERSION 2;ALTER TABLE IF EXISTS NOSUCH USER MINOR VERSION 2;");
  table.SetTableName("AYAR");
  EXPECT_EQ(table.GetUserMinorVersion(), 2);
  // Sets the last used number to 100, so the next insert gets 101; with three rows present it
  // would otherwise get 4.
  Run("ALTER TABLE CARI LAST AUTOINC 100");
  Run("INSERT INTO CARI (UNVAN) VALUES ('Yeni')");
  EXPECT_EQ(Rows("SELECT MAX(KOD) AS MAXKOD FROM CARI;"), "101");
}

TEST_F(StatementFormsTest, UpdatesAndDeletesThroughJoinsAndSubSelects) {
  // This single row limits the joined update to ISLEM 2, whose ISTUR goes from 5 to 6, while ISLEM
  // 1 and 3 find no partner and stay as they are.
  Run("INSERT INTO \"MEMORY\\KOPYAISLEM\" (ISNO, ISTUR) VALUES (2, 6);");
  EXPECT_EQ(Run("UPDATE ISLEM I\r\nSET ISTUR=K.ISTUR\r\nFROM ISLEM I INNER JOIN \"MEMORY\\KOPYAISLEM\" K ON "
                "I.ISNO=K.ISNO;"),
            1);
  EXPECT_EQ(Rows("SELECT ISNO, ISTUR FROM ISLEM ORDER BY ISNO"), "1|1;2|6;3|10");
  Run("INSERT INTO \"MEMORY\\KEYTABLO\" (KEYFLD) VALUES (2);");
  EXPECT_EQ(Run("UPDATE CARI SET ILI='Izmir' FROM CARI INNER JOIN \"MEMORY\\KEYTABLO\" K ON (CARI.KOD=K.KEYFLD);"), 1);
  EXPECT_EQ(Rows("SELECT ILI FROM CARI ORDER BY ILI"), "Ankara;Ankara;Izmir");
  // Without WHERE every row; a later assignment sees the earlier one.
  EXPECT_EQ(Run("UPDATE CARI\r\nSET ACILISBORC=0,ACILISALACAK=0,ACILISBAKIYE=0"), 3);
  // Row 1 includes tax: 118 / 1.18 = 100, times 2 gives 200. Row 2 does not, so 50 times 1 gives
  // 50. DTARATOPLAM depends on the value assigned just before it, because DTFIYATKDVHARIC was NULL
  // until this statement; swapping the assignments would change the result.
  Run("UPDATE DETAY SET DTFIYATKDVHARIC=IF(DTKDVDAHIL=True THEN DTFIYAT/(1+DTKDV/100) ELSE DTFIYAT),"
      "DTARATOPLAM=DTFIYATKDVHARIC*DTMIKTAR");
  EXPECT_EQ(Rows("SELECT DTARATOPLAM, DTNO FROM DETAY ORDER BY DTNO"), "200|1;50|2");
  // The near-zero test has to come first: 0.001 is above zero and would otherwise count as BORÇLU.
  // 100 gives BORÇLU and -40 gives ALACAKLI. The literals with Turkish letters are converted to
  // Windows-1254 for the script, and the check converts the result back to UTF-8 before comparing.
  Run("UPDATE CARI SET CARIDURUMU=IF(ABS(TOPLAMBAKIYE)<0.01 THEN " + Utf8ToWin1254("'NÖTR'") +
      " ELSE IF(TOPLAMBAKIYE>0 THEN " + Utf8ToWin1254("'BORÇLU'") + " ELSE 'ALACAKLI'))");
  EXPECT_EQ(Win1254ToUtf8(Rows("SELECT CARIDURUMU, KOD FROM CARI ORDER BY KOD")), "BORÇLU|1;ALACAKLI|2;NÖTR|3");
  // DELETE through a join with the key table, and with IN and NOT IN sub-selects.
  EXPECT_EQ(Run("DELETE FROM CARI C INNER JOIN \"MEMORY\\KEYTABLO\" K ON (C.KOD=K.KEYFLD);"), 1);
  // Removes only the row with ISLEMNO 9; the other two belong to ISLEM 1.
  EXPECT_EQ(Run("DELETE FROM TAKSIT WHERE TAKSIT.ISLEMNO NOT IN (SELECT ISNO FROM ISLEM);"), 1);
  // The paid TAKSIT row of ISLEM 1 names 2 in ODEMEISLEMNO, so ISLEM 2 is deleted.
  EXPECT_EQ(Run("DELETE FROM ISLEM WHERE (CRKOD=1) AND (ISNO IN (SELECT ODEMEISLEMNO FROM TAKSIT WHERE "
                "(ISLEMNO=1) AND (ODENDIMI=True)));"),
            1);
  // ISLEM 3 is the one row with ISTUR 10, and the unpaid TAKSIT row left names ISLEM 1, so NOT IN
  // holds for 3 and only ISLEM 1 remains.
  EXPECT_EQ(Run("DELETE FROM ISLEM WHERE (ISTUR=10) AND (ISNO NOT IN (SELECT DISTINCT ISLEMNO FROM TAKSIT WHERE "
                "ODENDIMI=False));"),
            1);
  EXPECT_EQ(Rows("SELECT ISNO FROM ISLEM"), "1");
}

TEST_F(StatementFormsTest, ConditionsFunctionsAndSubQueries) {
  EXPECT_EQ(Rows("SELECT KOD FROM CARI WHERE (KOD IN ( SELECT DISTINCT(CRKOD) AS KOD FROM ISLEM WHERE ISTUR<10))"),
            "1");
  // CARI 1 and 2 both occur as CRKOD in ISLEM, which leaves 3.
  EXPECT_EQ(Rows("SELECT KOD FROM CARI WHERE (KOD NOT IN ( SELECT DISTINCT(CRKOD) AS KOD FROM ISLEM)) ORDER BY KOD"),
            "3");
  Run("INSERT INTO \"MEMORY\\KEYTABLO\" (KEYFLD) VALUES (3);");
  EXPECT_EQ(Rows("SELECT KOD FROM CARI WHERE (KOD>0) AND (KOD IN (SELECT KEYFLD as KOD FROM \"\\MEMORY\\KEYTABLO\"))"),
            "3");
  // Row 1 has an empty CEPTEL1 and falls back to CEPTEL2. Row 3 has both empty, hence the last row
  // starting with "|".
  EXPECT_EQ(Rows("SELECT IF(CEPTEL1='' THEN CEPTEL2 ELSE CEPTEL1) AS TEL, KOD FROM CARI ORDER BY KOD"), "0532|1;0533|2;|3");
  // IF also takes commas in place of THEN and ELSE. ISLEM 3 has ISTUR 10 and adds its ODEMETUTARI
  // of 25; the others add BORC 100 and 0, so the sum is 125.
  EXPECT_EQ(Rows("SELECT SUM(IF((ISTUR BETWEEN 10 AND 13),ODEMETUTARI,BORC)) AS T FROM ISLEM"), "125");
  EXPECT_EQ(Rows("SELECT ISNO FROM ISLEM WHERE (ISTUR NOT BETWEEN 9 AND 13) AND (ISTARIH BETWEEN '2024-01-01' AND "
                 "'2024-01-31')"),
            "1");
  EXPECT_EQ(Rows("SELECT ISNO FROM ISLEM WHERE (ODEMETURU IN (2,3)) AND (POSKODU IS NULL) ORDER BY ISNO DESC;"),
            "3;2");
  // The cast drops the time of day, so 2023-12-31 10:00 compares as a plain date and is the only
  // one before 2024.
  EXPECT_EQ(Rows("SELECT ID FROM PIRLEV WHERE (CAST(FINISH AS DATE) < '2024-01-01');"), "1");
  EXPECT_EQ(Rows("SELECT ISNO FROM ISLEM WHERE ISTARIH='2024-02-10' AND KAYITTAMAM=TRUE"), "2");
  // A text with a line break in the quoted-string form.
  Run("UPDATE STOK SET STADI='Kalem'+#13+#10+'Mavi' WHERE STKOD=1");
  EXPECT_EQ(Rows("SELECT STADI FROM STOK WHERE STKOD=1"), "Kalem\r\nMavi");
  // A grid's filter text as the WHERE clause.
  EXPECT_EQ(Rows("SELECT STKOD FROM STOK WHERE ((STOZELKOD = 'K') OR (STKOD > 2)) AND (STBARKOD IS NULL)"), "3");
}

TEST_F(StatementFormsTest, TopUnionAggregatesJoinsAndConstantColumns) {
  // TOP stands at the end of the statement here. Rows 1 and 3 both match 'K', and the limit keeps
  // the first.
  EXPECT_EQ(Rows("SELECT STKOD FROM STOK WHERE STOZELKOD='K'\r\nTOP 1"), "1");
  // Each TOP limits its own half, while the closing ORDER BY sorts the combined rows. ISLEM 1 and
  // 2 both pass ISTUR<10, but TOP 1 lets one through; BUTCE adds its single row, where ISTUR 80
  // turns into 1.
  EXPECT_EQ(Rows("SELECT ISNO AS KAYITNO, ISTARIH AS TARIH, CRKOD, 0 AS BUTCETURU FROM ISLEM WHERE ISTUR<10 TOP 1\r\n"
                 "UNION ALL\r\nSELECT KAYITNO, TARIH, 0 AS CRKOD, IF(ISTUR=80,1,2) AS BUTCETURU FROM BUTCE TOP 3\r\n"
                 "ORDER BY TARIH"),
            "1|2024-01-05|1|0;1|2024-01-20|0|1");
  // The first SELECT names the columns of the union, so the unnamed 'x' appears under CRUNVAN.
  EXPECT_EQ(Names("SELECT ISNO AS KAYITNO, '' AS CRUNVAN FROM ISLEM UNION ALL SELECT KAYITNO, 'x' FROM BUTCE"),
            "KAYITNO,CRUNVAN");
  EXPECT_EQ(Rows("SELECT ISTUR, COUNT(*) AS SAYI, SUM(BORC) AS TB, MAX(ISNO) AS M FROM ISLEM GROUP BY ISTUR "
                 "ORDER BY ISTUR"),
            "1|1|100|1;5|1|0|2;10|1|0|3");
  // GROUP BY accepts the alias of a computed column. There is no ORDER BY, so the expected text
  // also fixes the order in which the groups come out.
  EXPECT_EQ(Rows("SELECT IF(ISTUR=1,1,2) AS BUTCETURU, ISTUR, ODEMETURU FROM ISLEM GROUP BY BUTCETURU,ISTUR,ODEMETURU"),
            "1|1|1;2|5|2;2|10|3");
  EXPECT_EQ(Rows("SELECT DTKDV AS KDVORANI, SUM(DTFIYAT) AS M FROM DETAY GROUP BY KDVORANI\r\nORDER BY KDVORANI;"),
            "18|168");
  // The first 30 characters are exactly the first row with its ";". Its ODEMEISLEMNO of 2 joins
  // ISLEM 2, which supplies BORC 0 and ALACAK 60.
  EXPECT_EQ(Rows("SELECT TAKSIT.*, I.BORC,I.ALACAK FROM TAKSIT LEFT OUTER JOIN ISLEM I ON (ODEMEISLEMNO=I.ISNO) "
                 "ORDER BY KAYITNO")
                .substr(0, 30),
            "1|1|2024-02-01|50|True|2|0|60;");
  EXPECT_EQ(Rows("SELECT KAYITNO, K.KARTNO FROM BUTCE LEFT OUTER JOIN KKART AS K ON (POSKODU=K.NO)"), "1|4444");
  EXPECT_EQ(Rows("SELECT DETAY.DTNO, ISLEM.CRKOD FROM DETAY, ISLEM WHERE ISLEM.ISNO=DETAY.ISNO ORDER BY DTNO"),
            "1|1;2|1");
  // CRKOD is selected without being grouped or aggregated, and the engine must accept that. The
  // quantities 2 and 1 of ISLEM 1 add up to 3.
  EXPECT_EQ(Rows("SELECT I.ISNO, I.CRKOD, SUM(D.DTMIKTAR) AS Q FROM ISLEM I INNER JOIN DETAY D ON (D.ISNO=I.ISNO) "
                 "GROUP BY I.ISNO"),
            "1|1|3");
  EXPECT_EQ(Names("SELECT '     ' AS EKSISLEMNO, 0.0 AS BAKIYE, 1 AS EKSGURUBU, 0 AS EKSBASLIKTURU, 1 as \"NO\" "
                  "FROM CARI"),
            "EKSISLEMNO,BAKIYE,EKSGURUBU,EKSBASLIKTURU,NO");
  EXPECT_EQ(Rows("SELECT STOK.*,1 AS KACTANE FROM STOK WHERE STKOD=2"), "2|Defter|D||1");
  EXPECT_EQ(Rows("SELECT DISTINCT STOZELKOD AS ADI FROM STOK ORDER BY ADI;"), "D;K");
  EXPECT_EQ(Rows("SELECT DISTINCT ILI AS ADI FROM CARI ORDER BY ADI DESC;"), "Bursa;Ankara");
  // KEYTABLO has two columns and the SELECT supplies one, so an INSERT without a column list must
  // accept fewer values than columns. ISLEM holds the CRKOD values 1 and 2, hence two rows.
  EXPECT_EQ(Run("INSERT INTO \"MEMORY\\KEYTABLO\" SELECT DISTINCT CRKOD FROM ISLEM;"), 2);
  EXPECT_EQ(Run("INSERT INTO \"MEMORY\\KOPYAISLEM\" (ISNO) SELECT ISNO FROM ISLEM ORDER BY ISNO DESC TOP 1;"), 1);
  // A named parameter.
  TTavrixQuery query;
  query.SetDatabaseName("Work");
  query.SetSQLText("SELECT * FROM DETAY WHERE DETAY.ISNO = :isno");
  // The parameter exists only once the SQL text is set, so the value is given after SetSQLText and
  // before Open. Both DETAY rows belong to ISLEM 1.
  query.ParamByName("isno").SetAsInteger(1);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 2);
}

}  // namespace
}  // namespace tavrix
