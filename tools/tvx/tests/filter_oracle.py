#!/usr/bin/env python3
"""Rows and filter texts with the RecordIDs that sqlite3 finds for them.

usage: filter_oracle.py OUTDIR ROWS CASES SEED

Writes OUTDIR/rows.tsv (UTF-8, tab-separated, \\N for NULL, one row a line in the order the
rows get RecordIDs 1, 2, ...) and OUTDIR/cases.txt (pairs of lines: "F <filter text>" and
"I <RecordIDs, ascending, separated by blanks>").

Each filter is built as a tree and written twice: as the engine's filter text and as an
sqlite3 condition that follows the engine's NULL rules: two NULLs are equal and a NULL is
unequal to every value; '>' and '<' with a NULL side are false, '>=' and '<=' true only
when both sides are NULL; texts ordered by '<', '>', '<=', '>=' compare their stored text
(NULL as the empty text); LIKE with a NULL side is false and NOT LIKE true; every
condition is true or false, so AND, OR and NOT are two-valued. Texts compare as
Windows-1254 bytes (the table's locale 0).
"""
import datetime
import random
import sqlite3
import sys

COLUMNS = "ID INTEGER, N INTEGER, S SMALLINT, F FLOAT, D DATE, AD VARCHAR(20), SEHIR VARCHAR(12), OK BOOLEAN"
WORDS = ["Şeker", "şeker", "çiçek", "Çiçek", "Ilık", "ılık", "İnci", "inci", "Öğretmen", "öğle", "Gül", "gül",
         "güneş", "Ayşe", "Çağrı", "Ümit", "ümit", "Oğuz", "Işık", "ışık", "abc", "ABC", "Abc", "ab", "Zeytin",
         "Ağaç", "ağaç", "Kırmızı", "kış", "Kuş"]
CITIES = ["İstanbul", "İzmir", "Ankara", "Muğla", "Çorum", "Şırnak", "Iğdır", "Ağrı", "Düzce", "Bolu", "izmir"]
BASE = datetime.date(2020, 1, 1)


def cp1254_order(a, b):
    a, b = a.encode("cp1254"), b.encode("cp1254")
    return (a > b) - (a < b)


def make_rows(r, count):
    rows = []
    for i in range(1, count + 1):
        def maybe(value, share=0.1):
            return None if r.random() < share else value
        word = r.choice(WORDS)
        if r.random() < 0.4:
            word = word + " " + r.choice(WORDS)
        rows.append((i,
                     maybe(r.randint(-50, 50)),
                     maybe(r.randint(-300, 300)),
                     maybe(r.randint(-40, 40) / 4),
                     maybe((BASE + datetime.timedelta(days=r.randint(0, 1500))).isoformat()),
                     maybe(word[:20]),
                     maybe(r.choice(CITIES), 0.15),
                     maybe(r.random() < 0.5)))
    return rows


def q(text):
    return "'" + text.replace("'", "''") + "'"


# Each generator returns (engine text, sqlite condition giving 0 or 1).

def order(op, a, b, text):
    """Ordering of two operands by the engine's NULL rules (sqlite expressions a and b)."""
    if text:
        return "(COALESCE(%s, '') %s COALESCE(%s, '') COLLATE CP1254)" % (a, op, b)
    if op in (">", "<"):
        return "COALESCE(%s %s %s, 0)" % (a, op, b)
    return "(CASE WHEN %s IS NULL AND %s IS NULL THEN 1 ELSE COALESCE(%s %s %s, 0) END)" % (a, b, a, op, b)


def compare(op, a, b, text):
    if op == "=":
        return "(%s IS %s)" % (a, b)
    if op == "<>":
        return "(%s IS NOT %s)" % (a, b)
    return order(op, a, b, text)


def numeric_value(r, column):
    if r.random() < 0.06:
        return "NULL", "NULL"
    if column == "F":
        v = r.randint(-44, 44) / 4
        return repr(v), repr(v)
    if column == "S":
        v = r.randint(-320, 320)
    else:
        v = r.randint(-55, 55)
    if r.random() < 0.1:
        v = v + 0.5
    return str(v), str(v)


def date_value(r):
    if r.random() < 0.06:
        return "NULL", "NULL"
    d = (BASE + datetime.timedelta(days=r.randint(-10, 1510))).isoformat()
    return q(d), q(d)


def text_value(r, column):
    if r.random() < 0.06:
        return "NULL", "NULL"
    pool = CITIES if column == "SEHIR" else WORDS
    t = r.choice(pool)
    if r.random() < 0.3:
        t = t[: r.randint(1, len(t))]
    return q(t), q(t)


def value_of(r, column):
    if column in ("N", "S", "F"):
        return numeric_value(r, column)
    if column == "D":
        return date_value(r)
    return text_value(r, column)


OPS = ["=", "<>", ">", "<", ">=", "<="]


def atom(r, top):
    kind = r.random()
    column = r.choice(["N", "S", "F", "D", "AD", "SEHIR"])
    text = column in ("AD", "SEHIR")
    if kind < 0.40:
        op = r.choice(OPS)
        e, s = value_of(r, column)
        if r.random() < 0.15:
            # Constant first: the same NULL rules hold with the sides exchanged. Only a comparison at the
            # top (under NOTs) is turned round before it is prepared; deeper down a NULL written first keeps
            # no type, so a text column is not compared as a text with it.
            return "%s %s %s" % (e, op, column), compare(op, s, column, text and (top or e != "NULL"))
        return "%s %s %s" % (column, op, e), compare(op, column, s, text)
    if kind < 0.52:
        (le, ls), (he, hs) = value_of(r, column), value_of(r, column)
        inside = "(%s AND %s)" % (order(">=", column, ls, text), order("<=", column, hs, text))
        if r.random() < 0.3:
            return "%s NOT BETWEEN %s AND %s" % (column, le, he), "(NOT %s)" % inside
        return "%s BETWEEN %s AND %s" % (column, le, he), inside
    if kind < 0.62:
        values = [value_of(r, column) for _ in range(r.randint(1, 4))]
        inside = "(" + " OR ".join("(%s IS %s)" % (column, s) for _, s in values) + ")"
        listed = ", ".join(e for e, _ in values)
        if r.random() < 0.3:
            return "%s NOT IN (%s)" % (column, listed), "(NOT %s)" % inside
        return "%s IN (%s)" % (column, listed), inside
    if kind < 0.72:
        column = r.choice(["AD", "SEHIR"])
        pattern = r.choice(["%ş%", "A%", "a%", "%e", "_l%", "İ%", "%ı%", "%Ç%", "Ş%", "%", "%k", "_ü%", "ab%",
                            "%ğ_", "I%"])
        # A pattern of '%' alone is always true, for a NULL text too.
        inside = "1" if pattern == "%" else "COALESCE(%s LIKE %s, 0)" % (column, q(pattern))
        if r.random() < 0.3:
            return "%s NOT LIKE %s" % (column, q(pattern)), "(NOT %s)" % inside
        return "%s LIKE %s" % (column, q(pattern)), inside
    if kind < 0.77:
        column = r.choice(["AD", "SEHIR"])
        prefix = r.choice(WORDS + CITIES)
        prefix = prefix[: r.randint(1, min(3, len(prefix)))]
        inside = "COALESCE(substr(%s, 1, %d) = %s, 0)" % (column, len(prefix), q(prefix))
        if r.random() < 0.3:
            return "%s <> %s" % (column, q(prefix + "*")), "(NOT %s)" % inside
        return "%s = %s" % (column, q(prefix + "*")), inside
    if kind < 0.83:
        column = r.choice(["N", "S", "F", "D", "AD", "SEHIR", "OK"])
        if r.random() < 0.5:
            return "%s IS NULL" % column, "(%s IS NULL)" % column
        return "%s IS NOT NULL" % column, "(%s IS NOT NULL)" % column
    if kind < 0.91:
        return r.choice([("OK", "(OK IS 1)"), ("NOT OK", "(NOT (OK IS 1))"), ("OK = TRUE", "(OK IS 1)"),
                         ("OK = FALSE", "(OK IS 0)"), ("OK <> TRUE", "(OK IS NOT 1)")])
    # Arithmetic over two numeric columns: NULL in, NULL out.
    a, b = r.sample(["N", "S"], 2)
    arith = r.choice(["+", "-", "*"])
    op = r.choice(OPS)
    v = r.randint(-60, 60)
    return "%s %s %s %s %d" % (a, arith, b, op, v), compare(op, "(%s %s %s)" % (a, arith, b), str(v), False)


def condition(r, depth, top=True):
    if depth == 0 or r.random() < 0.35:
        return atom(r, top)
    choice = r.random()
    if choice < 0.15:
        e, s = condition(r, depth - 1, top)
        return "NOT (%s)" % e, "(NOT %s)" % s
    (le, ls), (re_, rs) = condition(r, depth - 1, False), condition(r, depth - 1, False)
    word = "AND" if choice < 0.6 else "OR"
    return "(%s) %s (%s)" % (le, word, re_), "(%s %s %s)" % (ls, word, rs)


# Cases written out whatever the generator draws: the NULL rules and the column-free texts.
FIXED = [
    ("N > NULL", "0"), ("F < NULL", "0"), ("D > NULL", "0"), ("AD < NULL", "0"), ("AD > NULL", "(AD IS NOT NULL)"),
    ("AD <> 'ABC'", "(AD IS NOT 'ABC')"), ("SEHIR <> 'İzmir'", "(SEHIR IS NOT 'İzmir')"),
    ("N BETWEEN 10 AND NULL", "0"), ("N BETWEEN NULL AND 10", "0"), ("N BETWEEN NULL AND NULL", "(N IS NULL)"),
    ("N NOT BETWEEN 10 AND NULL", "1"), ("F >= NULL", "(F IS NULL)"), ("N <= NULL", "(N IS NULL)"),
    ("AD >= NULL", "1"), ("N = NULL", "(N IS NULL)"), ("N <> NULL", "(N IS NOT NULL)"),
    ("N IN (1, NULL)", "(N IS 1 OR N IS NULL)"), ("1 = 1", "1"), ("1 = 0", "0"),
    ("(1 = 1) AND (N > 5)", "COALESCE(N > 5, 0)"), ("NOT (1 = 2)", "1"), ("5 < N", "COALESCE(N > 5, 0)"),
    ("OK", "(OK IS 1)"), ("NULL <= AD", "1"), ("(1 = 1) AND (NULL <= AD)", "(AD IS NULL)"), ("AD = '*'", "1"), ("AD <> '*'", "0"), ("AD LIKE '%'", "1"), ("AD NOT LIKE '%'", "0"),
]


def main():
    outdir, row_count, case_count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    r = random.Random(seed)
    rows = make_rows(r, row_count)
    db = sqlite3.connect(":memory:")
    db.create_collation("CP1254", cp1254_order)
    db.execute("PRAGMA case_sensitive_like = ON")
    db.execute("CREATE TABLE t (ID INTEGER PRIMARY KEY, N INTEGER, S INTEGER, F REAL, D TEXT, AD TEXT COLLATE CP1254,"
               " SEHIR TEXT COLLATE CP1254, OK INTEGER)")
    db.executemany("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    with open(outdir + "/rows.tsv", "w", encoding="utf-8") as out:
        for row in rows:
            cells = []
            for value in row:
                if value is None:
                    cells.append("\\N")
                elif isinstance(value, bool):
                    cells.append("true" if value else "false")
                else:
                    cells.append(str(value))
            out.write("\t".join(cells) + "\n")
    cases = list(FIXED)
    while len(cases) < case_count:
        cases.append(condition(r, 3))
    with open(outdir + "/cases.txt", "w", encoding="utf-8") as out:
        for engine_text, sql in cases:
            ids = [str(i) for (i,) in db.execute("SELECT ID FROM t WHERE %s ORDER BY ID" % sql)]
            out.write("F " + engine_text + "\n")
            out.write("I " + " ".join(ids) + "\n")


if __name__ == "__main__":
    main()
