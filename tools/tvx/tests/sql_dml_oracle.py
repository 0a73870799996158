#!/usr/bin/env python3
"""Random INSERT, UPDATE and DELETE scripts, run in sqlite3 as the oracle.

usage: sql_dml_oracle.py FOLDER STATEMENTS SEED

Writes FOLDER/dml.sql (the engine's script, UTF-8) and FOLDER/expected_a.csv and
FOLDER/expected_b.csv: the rows of tables A and B after the script, as tvx prints them (CSV,
NULL empty), sorted. The engine's dialect differs in two places that are translated:
- SET assignments take effect one after the other (SET N = K, K = N leaves both the old K);
- UPDATE and DELETE join with FROM/INNER JOIN; sqlite3 gets the same rows through EXISTS and a
  sub-query (B.K is unique, so each A row meets at most one B row).
"""
import random
import sqlite3
import sys

folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
WORDS = ["Elma", "Armut", "Çilek", "Şeftali", "Üzüm", "İncir", "ağaç", "Göl", "ıhlamur", "Öykü"]

db = sqlite3.connect(":memory:")
engine_lines = []


def both(engine_sql, oracle_sql=None):
    engine_lines.append(engine_sql + ";")
    db.execute(oracle_sql if oracle_sql is not None else engine_sql)


def value(v):
    if v is None:
        return "NULL"
    if isinstance(v, str):
        return "'" + v + "'"
    return str(v)


both("CREATE TABLE A (ID INTEGER, K INTEGER, S VARCHAR(12), N INTEGER)")
both("CREATE TABLE B (K INTEGER, V INTEGER)")
# UPDATE and DELETE answered from these indexes change the columns they walk.
both("CREATE INDEX AID ON A (ID)")
both("CREATE INDEX AK ON A (K)")
for k in range(8):
    both("INSERT INTO B VALUES (%d, %d)" % (k, rng.randint(0, 100)))
next_id = 1


def small():
    return None if rng.random() < 0.15 else rng.randint(0, 9)


def word():
    return None if rng.random() < 0.15 else rng.choice(WORDS)


for _ in range(count):
    r = rng.random()
    if r < 0.35:
        both("INSERT INTO A VALUES (%d, %s, %s, %s)" % (next_id, value(small()), value(word()), value(small())))
        next_id += 1
    elif r < 0.42:
        # Each row that was there before the statement is copied once.
        both("INSERT INTO A (ID, K, S) SELECT ID + %d, K, S FROM A WHERE N < %d" % (next_id * 1000, rng.randint(0, 9)))
        next_id += 1
    elif r < 0.52:
        both("UPDATE A SET N = N + 1 WHERE K = %d" % rng.randint(0, 9))
    elif r < 0.60:
        both("UPDATE A SET S = '%s', N = K WHERE ID < %d" % (rng.choice(WORDS), rng.randint(0, next_id)))
    elif r < 0.66:
        cut = rng.randint(0, next_id)
        both("UPDATE A SET N = K, K = N WHERE ID > %d" % cut, "UPDATE A SET N = K WHERE ID > %d" % cut)
    elif r < 0.69:
        both("UPDATE A SET ID = ID + 1000 WHERE ID > %d" % rng.randint(0, next_id))
    elif r < 0.72:
        both("UPDATE A SET K = K + %d WHERE K >= %d" % (rng.randint(1, 3), rng.randint(0, 9)))
    elif r < 0.74:
        both("UPDATE B SET V = %d WHERE K = %d" % (rng.randint(0, 100), rng.randint(0, 9)))
    elif r < 0.78:
        v = rng.randint(0, 100)
        both("UPDATE A SET N = V FROM A INNER JOIN B ON A.K = B.K WHERE B.V > %d" % v,
             "UPDATE A SET N = (SELECT V FROM B WHERE B.K = A.K) "
             "WHERE EXISTS (SELECT 1 FROM B WHERE B.K = A.K AND B.V > %d)" % v)
    elif r < 0.86:
        both("DELETE FROM A WHERE N IS NULL AND K = %d" % rng.randint(0, 9))
    elif r < 0.92:
        both("DELETE FROM A WHERE S = '%s' OR N > %d" % (rng.choice(WORDS), rng.randint(5, 12)))
    else:
        v = rng.randint(0, 30)
        both("DELETE FROM A INNER JOIN B ON A.K = B.K WHERE B.V < %d" % v,
             "DELETE FROM A WHERE EXISTS (SELECT 1 FROM B WHERE B.K = A.K AND B.V < %d)" % v)


def cell(v):
    return "" if v is None else str(v)


with open(folder + "/dml.sql", "w", encoding="utf-8") as out:
    out.write("\n".join(engine_lines) + "\n")
for table, columns in (("a", "ID, K, S, N"), ("b", "K, V")):
    rows = sorted(",".join(cell(v) for v in row) for row in db.execute("SELECT %s FROM %s" % (columns, table)))
    with open(folder + "/expected_%s.csv" % table, "w", encoding="utf-8") as out:
        out.write("".join(row + "\n" for row in rows))
