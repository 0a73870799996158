// The statements that work on a whole table (EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR,
// UPGRADE, DROP TABLE, RENAME, DROP INDEX) and the transaction statements.

#include "engine/expr/expr_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace tavrix {

// The pair is optional, but IF without EXISTS is an error. When it is missing, no token is
// consumed and IfExists keeps its value.
void TDataQuery::ParseIfExists() {
  TExpressionParser& p = P();
  if (!p.IsKeyword("IF")) return;
  p.NextToken();
  p.ExpectKeyword("EXISTS");
  p.NextToken();
  IfExists = true;
}

// The first character of a string constant (DELIMITER, DECIMAL).
char TDataQuery::ParseCharacterConstant() {
  // A null constant is treated as an empty string, and both are refused, so text[0] is a real
  // character. Longer strings are accepted and cut: ';' gives ; and 'ab' gives a.
  TExpTreePtr node = P().ParsePrimary(0);
  V().ExpectConstant(node.get());
  V().CheckStringOrMemo(node.get(), false);
  const std::string text = node->NullFlag != 0 ? std::string() : node->StringValue();
  if (text.empty()) V().ErrorExpected(node.get(), "String");
  return text[0];
}

// Every option may be left out, but those present must come in the order tested here, as in
// DELIMITER ';' WITH HEADERS COLUMNS (a, b). One written too early or twice is not consumed and is
// left for ParseStatementEnd to meet.
void TDataQuery::ParseTransferOptions() {
  TExpressionParser& p = P();
  if (p.IsKeyword("DELIMITER")) {
    p.NextToken();
    Delimiter = ParseCharacterConstant();
  }
  if (p.IsKeyword("WITH")) {
    p.NextToken();
    p.ExpectKeyword("HEADERS");
    p.NextToken();
    WithHeaders = true;
  }
  if (p.IsKeyword("COLUMNS")) {
    p.NextToken();
    p.NeedTokenType('(');
    do {
      if (!p.IsNameToken()) p.ErrorExpected("column name");
      // Checked before the name is added, so the list cannot pass the limit. Names are kept in
      // written order, repeated ones included, each with its position in the text.
      CheckRoom(ColumnNames.size(), kMaxStatementColumns, "columns");
      ColumnNames.push_back({p.TokenValue(), {static_cast<int32_t>(p.Line()), p.TokenColumn()}});
      p.NextToken();
    } while (p.SkipTokenType(','));
    p.NeedTokenType(')');
  }
  if (p.IsKeyword("DATE")) {
    p.NextToken();
    // The format must be a plain string token; unlike the delimiter, it is not parsed as an
    // expression.
    if (!p.IsStringToken()) p.ErrorExpected("date format string");
    DateFormat = p.TokenValue();
    p.NextToken();
  }
  if (p.IsKeyword("TIME")) {
    p.NextToken();
    if (!p.IsStringToken()) p.ErrorExpected("time format string");
    TimeFormat = p.TokenValue();
    p.NextToken();
  }
  if (p.IsKeyword("DECIMAL")) {
    p.NextToken();
    DecimalSeparator = ParseCharacterConstant();
  }
}

// Kind must be set before the call, since it alone selects the grammar after the table name. Kinds
// without a case of their own, such as EMPTY or DROP TABLE, end right after that name.
void TDataQuery::ParseMaintenance() {
  TExpressionParser& p = P();
  // These two name no table, so they have to leave before ParseTableName asks for one. WORK is
  // accepted and ignored, and FLUSH is taken for COMMIT only: COMMIT WORK FLUSH is valid.
  if (Kind == skRollback || Kind == skCommit) {
    if (p.IsKeyword("WORK")) p.NextToken();
    if (Kind == skCommit && p.IsKeyword("FLUSH")) {
      Flush = true;
      p.NextToken();
    }
    ParseStatementEnd();
    return;
  }
  ParseIfExists();
  TableName = ParseTableName(&TableNamePosition);
  switch (Kind) {
    case skOptimizeTable:
      // The index is optional here; without ON, IndexName stays as it was.
      if (p.IsKeyword("ON")) {
        p.NextToken();
        if (!p.IsNameToken()) p.ErrorExpected("index name");
        IndexName = p.TokenValue();
        p.NextToken();
      }
      if (SkipKeyword("NOBACKUP")) NoBackup = true;
      break;
    case skExportTable:
    case skImportTable:
      if (SkipKeyword("EXCLUSIVE")) Exclusive = true;
      // Both directions share one grammar and differ in this word: EXPORT TABLE t TO f, but IMPORT
      // TABLE t FROM f.
      p.ExpectKeyword(Kind == skExportTable ? "TO" : "FROM");
      p.NextToken();
      if (!p.IsNameToken()) p.ErrorExpected("file name");
      FileName = p.TokenValue();
      p.NextToken();
      ParseTransferOptions();
      break;
    case skRepairTable:
      if (SkipKeyword("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
      break;
    case skRenameTable:
      p.ExpectKeyword("TO");
      p.NextToken();
      SecondName = ParseTableName();
      break;
    case skDropIndex:
      // The index is always named: DROP INDEX t.PRIMARY drops the primary index, so a
      // forgotten name never does.
      if (!p.IsTokenType('.')) p.ErrorExpected(". and index name");
      // ParseTableName has left the dot unread, so for t.PRIMARY the table name is t and the token
      // after the dot names the index.
      p.NextToken();
      if (!p.IsNameToken()) p.ErrorExpected("index name");
      IndexName = p.TokenValue();
      p.NextToken();
      break;
    default:
      break;
  }
  ParseStatementEnd();
}

// WITH must be followed by at least one table. Without it TransactionTables gets no entry;
// otherwise the names stand in written order, duplicates included.
void TDataQuery::ParseStartTransaction() {
  TExpressionParser& p = P();
  if (p.IsKeyword("WITH")) {
    p.NextToken();
    do {
      TransactionTables.push_back(ParseTableName());
    } while (p.SkipTokenType(','));
  }
  ParseStatementEnd();
}

}  // namespace tavrix
