/*
 * Prepares SQL text as a statement on an engine's "Memory" directory and flattens a parsed query
 * into a sorted set of short words that a test can look up. The fixture builds engine, session and
 * directory in that order, and a new statement on that directory replaces the old one at each
 * Prepare. The description is a recursive walk: nested queries go through the same code with a
 * longer prefix and write into the same set. Being a set, it merges equal words and loses the
 * order in which clauses were written.
 */
#include "engine/sql/tests/sql_parse_helpers.h"

#include "engine/core/data_session.h"

namespace tavrix {

SqlParseFixture::SqlParseFixture() {
  engine.Activate(TEngineActivation{});
  engine.LoadLocales();
  session = engine.CreateSession();
  directory = session->OpenDirectory("Memory", "", false);
}

SqlParseFixture::~SqlParseFixture() {
  // The statement was built on the directory, so it goes before the sessions are freed. Left to
  // the member's own destruction, it would outlive them, since members die after this body.
  statement.reset();
  engine.FreeSessions();
}

// The returned reference holds until the next call or the end of the fixture. If preparing throws,
// the new statement stays in the member, and the old one is already gone.
TQueryStatement& SqlParseFixture::Prepare(const std::string& text, uint32_t line, int32_t column) {
  statement.reset();
  statement = std::make_unique<TQueryStatement>(*directory);
  statement->Prepare(text, line, column);
  return *statement;
}

namespace {

std::string IndexWord(const TCreateIndex& index) {
  std::string word = "index=" + index.Name + ":";
  for (size_t i = 0; i < index.Fields.size(); ++i) {
    word += (i ? "," : "") + index.Fields[i]->ColumnName + (index.Fields[i]->Descending ? "-" : "");
  }
  if (index.Unique) word += ":unique";
  if (index.NoCase) word += ":nocase";
  if (index.Compression != 0) word += ":compress" + std::to_string(index.Compression);
  if (index.Add) word += ":add";
  if (index.Redefine) word += ":redefine";
  if (index.Drop) word += ":drop";
  return word;
}

std::string FieldWord(const TCreateField& f) {
  std::string word = "col=" + f.Name;
  // Size and scale are written only along with a type: type 5, subtype 0, size 0, scale 2 gives
  // ":5/0s2".
  if (f.Type != 0) {
    word += ":" + std::to_string(f.Type) + "/" + std::to_string(f.SubType);
    if (f.Size != 0) word += "/" + std::to_string(f.Size);
    if (f.Scale != 0) word += "s" + std::to_string(f.Scale);
  }
  if (!f.NewName.empty()) word += ":to=" + f.NewName;
  // The Given flags separate a clause that was written from one left out, so an empty default
  // still shows as ":default=".
  if (f.NullabilityGiven) word += f.Required ? ":notnull" : ":nullable";
  if (f.DescriptionGiven) word += ":desc=" + f.Description;
  if (f.DefaultGiven) word += ":default=" + f.Default;
  if (f.MinimumGiven) word += ":min=" + f.Minimum;
  if (f.MaximumGiven) word += ":max=" + f.Maximum;
  if (f.CharCaseGiven) word += ":case=" + std::to_string(f.CharCase);
  if (f.CompressionGiven) word += ":compress=" + std::to_string(f.Compression);
  if (f.At != 0) word += ":at=" + std::to_string(f.At);
  if (f.Add) word += ":add";
  if (f.Redefine) word += ":redefine";
  if (f.Drop) word += ":drop";
  if (f.IfExists) word += ":ifexists";
  if (f.IfNotExists) word += ":ifnotexists";
  return word;
}

void Describe(const TDataQuery& q, const std::string& prefix, std::set<std::string>& words) {
  auto add = [&](const std::string& word) { words.insert(prefix + word); };
  add("kind=" + std::to_string(q.Kind));
  for (const auto& t : q.SourceTables) {
    std::string word = "table=" + t->WrittenName + "/" + t->CorrelationName;
    if (t->Exclusive) word += ":exclusive";
    add(word);
    // The join is stored on a table, so the word names that table's correlation name before the
    // condition's text.
    if (t->Join != nullptr) add("join" + std::to_string(t->Join->Kind) + "=" + t->CorrelationName + ":" + t->Join->Text);
  }
  for (const auto& item : q.SelectList) {
    std::string word = "item=" + item->Text;
    if (!item->AutomaticName) word += ":as=" + item->DisplayName;
    if (item->AggregateKind != 0) word += ":agg" + std::to_string(item->AggregateKind);
    if (item->Computed) word += item->Aggregate ? ":computed-agg" : ":computed";
    add(word);
  }
  for (const auto& target : q.TargetColumns) add("target=" + target->Text);
  for (const auto& value : q.Values) add("value=" + value->Text);
  // A nonzero ResultColumn wins over the text: 2 gives "group=#2", while 0 falls back to the
  // expression.
  for (const auto& g : q.GroupBy) add("group=" + (g->ResultColumn ? "#" + std::to_string(g->ResultColumn) : g->Text));
  for (const auto& o : q.OrderBy) {
    add("order=" + (o->ResultColumn ? "#" + std::to_string(o->ResultColumn) : o->Text) + (o->Descending ? ":desc" : ""));
  }
  for (const auto& f : q.ColumnDefinitions) add(FieldWord(*f));
  for (const auto& i : q.IndexDefinitions) add(IndexWord(*i));
  if (q.TextIndex) add("text" + IndexWord(*q.TextIndex));
  // Each word appears when its condition is true; RequestLive is inverted, so "not-live" marks a
  // query that did not ask for a live result.
  const std::pair<bool, const char*> flags[] = {
      {q.Distinct, "distinct"},        {q.WhereGiven, "where"},          {q.HavingGiven, "having"},
      {q.OrderByNoCase, "order-nocase"}, {q.ImplicitOrderBy, "implicit-order"}, {q.HasJoins, "joins"},
      {q.IdentityQuery, "identity"},   {q.SelectAll, "select-all"},      {q.NoJoinOptimize, "nojoinoptimize"},
      {q.JoinOptimizeCosts, "joinoptimizecosts"}, {q.BeganWithParenthesis, "parenthesis"},
      {q.IfExists, "ifexists"},        {q.IfNotExists, "ifnotexists"},   {q.Exclusive, "exclusive"},
      {q.WithHeaders, "headers"},      {q.ForceIndexRebuild, "forceindexrebuild"}, {q.NoBackup, "nobackup"},
      {q.Flush, "flush"},              {q.CreateUnique, "create-unique"}, {q.CreateNoCase, "create-nocase"},
      {!q.RequestLive, "not-live"},    {q.Changed, "changed"}};
  for (const auto& [on, word] : flags) {
    if (on) add(word);
  }
  // Zero is a real limit and gives "top=0"; a negative value adds no word.
  if (q.Top >= 0) add("top=" + std::to_string(q.Top));
  if (!q.TableName.empty()) add("name=" + q.TableName);
  if (!q.SecondName.empty()) add("second=" + q.SecondName);
  if (!q.IndexName.empty()) add("indexname=" + q.IndexName);
  if (!q.FileName.empty()) add("file=" + q.FileName);
  // These four are compared with fixed values, so writing the default out gives the same words as
  // omitting it.
  if (q.Delimiter != ',') add(std::string("delimiter=") + q.Delimiter);
  if (q.DecimalSeparator != '.') add(std::string("decimal=") + q.DecimalSeparator);
  if (q.DateFormat != "yyyy-mm-dd") add("date=" + q.DateFormat);
  if (q.TimeFormat != "hh:mm:ss.zzz ampm") add("time=" + q.TimeFormat);
  for (const auto& c : q.ColumnNames) add("column=" + c.Name);
  for (const auto& t : q.TransactionTables) add("with=" + t);
  if (q.CommitIntervalGiven) add("interval=" + std::to_string(q.CommitInterval));
  if (q.LocaleGiven) add("locale=" + std::to_string(q.Locale));
  if (q.EncryptionGiven) add("password=" + q.Password);
  if (q.DescriptionGiven) add("description=" + q.Description);
  if (q.IndexPageSizeGiven) add("pagesize=" + std::to_string(q.IndexPageSize));
  if (q.BlobBlockSizeGiven) add("blobblock=" + std::to_string(q.BlobBlockSize));
  if (q.UserMajorVersionGiven) add("major=" + std::to_string(q.UserMajorVersion));
  if (q.UserMinorVersionGiven) add("minor=" + std::to_string(q.UserMinorVersion));
  if (q.LastAutoIncGiven) add("lastautoinc=" + std::to_string(q.LastAutoInc));
  if (q.StopWordsGiven) {
    std::string word = "stopwords=";
    // Each stop word ends with a bar: a and b give "stopwords=a|b|", and a given but empty list
    // leaves "stopwords=".
    for (const auto& w : q.StopWords) word += w + "|";
    add(word);
  }
  // For the character sets only the number of members is recorded, so two different sets of equal
  // size look alike.
  if (q.SpaceCharsGiven) add("spacechars=" + std::to_string(q.SpaceChars.count()));
  if (q.IncludeCharsGiven) add("includechars=" + std::to_string(q.IncludeChars.count()));
  for (const auto& sub : q.SubQueries) Describe(*sub, prefix + "sub:", words);
  // Prefixes pile up with depth, as in "sub:op1:kind=1". Operands with the same operation code
  // share a prefix, so their equal words merge.
  for (const auto& op : q.SetOperands) Describe(*op, prefix + "op" + std::to_string(op->SetOperation) + ":", words);
}

}  // namespace

std::set<std::string> DescribeQuery(const TDataQuery& query) {
  std::set<std::string> words;
  Describe(query, "", words);
  return words;
}

std::string JoinWords(const std::set<std::string>& words) {
  std::string text;
  // Two blanks separate the words, because a word can itself hold single blanks; the set gives
  // them in sorted order.
  for (const auto& w : words) text += (text.empty() ? "" : "  ") + w;
  return text;
}

}  // namespace tavrix
