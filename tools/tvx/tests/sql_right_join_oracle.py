#!/usr/bin/env python3
"""RIGHT OUTER JOIN cases with the rows sqlite3 gives for them.

usage: sql_right_join_oracle.py OUTDIR ROWS SEED [SHAPES]

Writes the tables and OUTDIR/cases.txt as sql_oracle.py does, for a fixed table of joins of 2
to 4 tables with a RIGHT OUTER JOIN at the second, third or fourth position, mixed with INNER
and LEFT OUTER joins, with and without a WHERE on either side of the RIGHT join; the whole
statements of WRITTEN (FULL OUTER JOINs put together from LEFT and RIGHT joins, self-joins,
IN sub-queries, grouping, DISTINCT and set operations over RIGHT joins); then SHAPES
(default 200) generated FROM clauses of 2 to 4 tables, each with at least one RIGHT OUTER JOIN
among INNER, LEFT OUTER and comma joins, keys on integers or Turkish texts, extra ON tests on
either table or on both, WHERE on any table, now and then ORDER BY with TOP. Join keys hold
NULLs; under the engine's rules two NULL keys match (sqlite3's IS).
"""
import random
import re
import sys

from sql_oracle import INT, TABLES, TEXT, Gen, load_tables, two_valued, write_case

KINDS = {"I": "INNER JOIN", "L": "LEFT OUTER JOIN", "R": "RIGHT OUTER JOIN"}

# (tables, joins, WHERE): each join is (kind, index of the table it joins from, extra ON test
# or "", key column); WHERE is written for the engine and turned for sqlite. Every case runs
# once joined on K and once on N.
CASES = [
    ("T1 T2", [("R", 0, "", "K")], ""),
    ("T2 T1", [("R", 0, "", "K")], ""),
    ("T1 T2", [("R", 0, "a1.N > 0", "K")], ""),
    ("T1 T2", [("R", 0, "a0.N > 0", "K")], ""),
    ("T1 T2", [("R", 0, "", "K")], "a0.N > 0"),
    ("T1 T2", [("R", 0, "", "K")], "a1.N > 0"),
    ("T1 T2", [("R", 0, "", "K")], "a0.ID IS NULL"),
    ("T1 T2", [("R", 0, "", "K")], "a1.K IS NOT NULL"),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 1, "", "K")], ""),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 0, "", "K")], ""),
    ("T1 T2 T3", [("L", 0, "", "K"), ("R", 1, "", "K")], ""),
    ("T1 T2 T3", [("L", 0, "", "K"), ("R", 0, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("I", 1, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("I", 0, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("L", 1, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("L", 0, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("R", 1, "", "K")], ""),
    ("T1 T2 T3", [("R", 0, "", "K"), ("R", 0, "", "K")], ""),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 1, "", "K")], "a0.N > 0"),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 1, "", "K")], "a2.N > 0"),
    ("T1 T2 T3", [("R", 0, "", "K"), ("I", 1, "", "K")], "a0.N < 5"),
    ("T1 T2 T3", [("R", 0, "", "K"), ("L", 1, "a2.N > 0", "K")], "a1.N <> 3"),
    ("T3 T1 T2", [("I", 0, "", "K"), ("R", 1, "a2.N > 0", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("I", 1, "", "K"), ("R", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("I", 1, "", "K"), ("R", 0, "", "K")], ""),
    ("T1 T2 T3 T4", [("L", 0, "", "K"), ("I", 1, "", "K"), ("R", 0, "", "K")], ""),
    ("T1 T2 T3 T4", [("R", 0, "", "K"), ("I", 1, "", "K"), ("L", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("R", 1, "", "K"), ("L", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("R", 1, "", "K"), ("I", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("L", 0, "", "K"), ("R", 1, "", "K"), ("I", 0, "", "K")], ""),
    ("T1 T2 T3 T4", [("R", 0, "", "K"), ("R", 1, "", "K"), ("R", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("R", 0, "", "K"), ("I", 0, "", "K"), ("R", 1, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("I", 1, "", "K"), ("R", 2, "", "K")], "a1.N > 0"),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("I", 1, "", "K"), ("R", 2, "", "K")], "a3.N > 0"),
    ("T1 T2 T3 T4", [("L", 0, "", "K"), ("I", 1, "", "K"), ("R", 0, "", "K")], "a3.ID IS NOT NULL"),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 0, "a1.N > 0", "K")], "a2.N > 0"),
    ("T1 T2 T3", [("I", 0, "", "K"), ("R", 0, "a1.N = a2.N", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("R", 0, "", "K"), ("L", 2, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("R", 0, "", "K"), ("I", 1, "", "K")], ""),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("R", 0, "", "K"), ("L", 0, "a3.N > 0", "K")], "a1.N <> 2"),
    ("T1 T2 T3 T4", [("I", 0, "", "K"), ("I", 0, "", "K"), ("R", 0, "a2.N > 0", "K")], "a3.N < 5"),
]


# Whole statements beside the generated shapes: a FULL OUTER JOIN written as LEFT and RIGHT
# joins put together, tables joined to themselves, IN and NOT IN sub-queries, grouping,
# DISTINCT and set operations over RIGHT joins. Each is written for the engine; sqlite() turns
# it into sqlite3 SQL. (statement, row order counts, header names, kinds)
WRITTEN = [
    ("SELECT a0.ID, a1.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K UNION "
     "SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K", ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.N = a1.N UNION ALL "
     "SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.N = a1.N WHERE a0.ID IS NULL", ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T3 a0 LEFT OUTER JOIN T1 a1 ON a0.K = a1.K LEFT OUTER JOIN T2 a2 "
     "ON a1.N = a2.N UNION SELECT a0.ID, a1.ID, a2.ID FROM T3 a0 LEFT OUTER JOIN T1 a1 ON a0.K = a1.K "
     "RIGHT OUTER JOIN T2 a2 ON a1.N = a2.N", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 INNER JOIN T1 a1 ON a0.K = a1.N RIGHT OUTER JOIN T2 a2 "
     "ON a1.K = a2.K", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T1 a1 ON a0.K = a1.N AND a0.ID <> a1.ID",
     ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T3 a0 RIGHT OUTER JOIN T3 a1 ON a0.N = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a1.N = a2.K", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 LEFT OUTER JOIN T1 a1 ON a0.N = a1.K RIGHT OUTER JOIN T1 a2 "
     "ON a1.ID = a2.ID", ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K WHERE a0.N IN (SELECT N FROM T3)",
     ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K "
     "WHERE a0.N NOT IN (SELECT N FROM T3 WHERE N IS NOT NULL)", ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 INNER JOIN T4 a1 ON a0.K = a1.K RIGHT OUTER JOIN T2 a2 "
     "ON a1.N = a2.N WHERE a2.K IN (SELECT K FROM T3 WHERE N > 0) AND a0.S IS NULL", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K "
     "WHERE a1.N IN (SELECT b1.N FROM T3 b0 RIGHT OUTER JOIN T4 b1 ON b0.K = b1.K WHERE b0.ID IS NULL)",
     ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 LEFT OUTER JOIN T4 a1 ON a0.K = a1.K RIGHT OUTER JOIN T2 a2 "
     "ON a0.N = a2.N WHERE a1.N IN (SELECT N FROM T3) OR a1.ID IS NULL", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a1.K, COUNT(*), COUNT(a0.ID), SUM(a0.N) FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K "
     "GROUP BY a1.K", ["K", "Count Of *", "Count Of ID", "Sum Of N"], [INT, INT, INT, INT]),
    ("SELECT a0.K, COUNT(*), MAX(a2.N) FROM T1 a0 LEFT OUTER JOIN T3 a1 ON a0.K = a1.K RIGHT OUTER JOIN T2 a2 "
     "ON a0.N = a2.N GROUP BY a0.K HAVING COUNT(*) > 1", ["K", "Count Of *", "Max Of N"], [INT, INT, INT]),
    ("SELECT DISTINCT a0.K, a2.K FROM T1 a0 LEFT OUTER JOIN T3 a1 ON a0.K = a1.K RIGHT OUTER JOIN T2 a2 "
     "ON a1.N = a2.N", ["K", "K"], [INT, INT]),
    ("SELECT DISTINCT a1.S FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.S = a1.S RIGHT OUTER JOIN T3 a2 "
     "ON a1.K = a2.K", ["S"], [TEXT]),
    ("SELECT a1.ID, a0.K FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K UNION "
     "SELECT a1.ID, a0.K FROM T3 a0 RIGHT OUTER JOIN T4 a1 ON a0.N = a1.N", ["ID", "K"], [INT, INT]),
    ("SELECT a0.K FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.N = a1.N INTERSECT "
     "SELECT a0.K FROM T3 a0 RIGHT OUTER JOIN T4 a1 ON a0.N = a1.N", ["K"], [INT]),
    ("SELECT a1.K FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.N = a1.N WHERE a0.ID IS NULL EXCEPT "
     "SELECT a0.K FROM T3 a0 RIGHT OUTER JOIN T4 a1 ON a0.N = a1.N", ["K"], [INT]),
    ("SELECT COUNT(*), COUNT(a0.ID), MIN(a1.N), MAX(a0.N) FROM T1 a0, T2 a1 RIGHT OUTER JOIN T3 a2 "
     "ON a0.K = a2.K AND a1.N = a2.N", ["Count Of *", "Count Of ID", "Min Of N", "Max Of N"], [INT, INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0, T2 a1 RIGHT OUTER JOIN T3 a2 ON a1.K = a2.K WHERE (a0.N = a1.N OR 1 = 0)",
     ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 INNER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a1.N = a2.N AND a2.K > 2", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID, a3.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N RIGHT OUTER JOIN T4 a3 ON a1.K = a3.K AND a0.S = a3.S", ["ID", "ID", "ID", "ID"],
     [INT, INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID, a3.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N LEFT OUTER JOIN T4 a3 ON a1.K = a3.K RIGHT OUTER JOIN T1 a4 ON a3.N = a4.N",
     ["ID", "ID", "ID", "ID"], [INT, INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N AND (a1.N > 3 OR a2.N < 0)", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N WHERE a1.ID IS NULL OR a1.N > 0", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a2.ID, a0.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N ORDER BY 1, 2 TOP 7", ["ID", "ID"], [INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N AND a1.ID IS NULL", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K AND a1.N > 0 RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N AND (a1.ID IS NULL OR a1.N < a2.N)", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a1.N = a2.N AND a0.ID IS NULL", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID FROM T1 a0 RIGHT OUTER JOIN T2 a1 ON a0.K = a1.K LEFT OUTER JOIN T3 a2 "
     "ON a0.ID IS NULL AND a2.K = a1.K", ["ID", "ID", "ID"], [INT, INT, INT]),
    ("SELECT a0.ID, a1.ID, a2.ID, a3.ID FROM T1 a0 LEFT OUTER JOIN T2 a1 ON a0.K = a1.K RIGHT OUTER JOIN T3 a2 "
     "ON a0.N = a2.N INNER JOIN T4 a3 ON a3.K = a1.K", ["ID", "ID", "ID", "ID"], [INT, INT, INT, INT]),
]


def sqlite(text):
    """A written statement as sqlite3 SQL: '=' between columns two-valued, NOT IN true for a
    NULL value, TOP as LIMIT."""
    text = re.sub(r"\b(\w+\.\w+) = (\w+\.\w+)", r"(\1 IS \2)", text)
    text = re.sub(r"\b(\w+\.\w+) NOT IN (\(SELECT [^)]*\))", r"(\1 IS NULL OR \1 NOT IN \2)", text)
    text = re.sub(r"\bTOP (\d+)", r"LIMIT \1", text)
    text = re.sub(r"\b(\w+\.\w+) ([<>]) (\w+\.\w+|\d+)", r"COALESCE(\1 \2 \3, 0)", text)
    return text.replace(" OUTER JOIN", " JOIN")


def sqlite_where(text):
    """The engine's WHERE test as sqlite3 SQL under the engine's two-valued comparisons."""
    if " IS " in text:
        return "(" + text + ")"
    left, op, right = text.split(" ")
    return two_valued(op, left, right)


def build(tables, joins, where):
    names = tables.split()
    e = s = f"{names[0]} a0"
    for i, (kind, prev, extra, key) in enumerate(joins, start=1):
        on_e = f"a{prev}.{key} = a{i}.{key}"
        on_s = f"(a{prev}.{key} IS a{i}.{key})"
        if extra:
            on_e += " AND " + extra
            on_s += " AND " + sqlite_where(extra)
        e += f" {KINDS[kind]} {names[i]} a{i} ON {on_e}"
        s += f" {KINDS[kind].replace(' OUTER', '')} {names[i]} a{i} ON {on_s}"
    columns = ", ".join(f"a{i}.ID" for i in range(len(names))) + ", " + f"a{len(names) - 1}.N"
    e, s = f"SELECT {columns} FROM {e}", f"SELECT {columns} FROM {s}"
    if where:
        e += " WHERE " + where
        s += " WHERE " + sqlite_where(where)
    return e, s, False, ["ID"] * len(names) + ["N"], [INT] * (len(names) + 1)


def used_aliases(text, count):
    return [i for i in range(count) if f"a{i}." in text]


def random_shape(g):
    """A FROM clause of 2 to 4 tables with at least one RIGHT OUTER JOIN, with its WHERE and
    select list, in both dialects."""
    r = g.r
    count = r.choice([2, 3, 3, 4, 4])
    # Now and then a table joined to itself.
    names = [r.choice(TABLES) for _ in range(count)] if r.random() < 0.15 else r.sample(TABLES, count)
    kinds = [r.choice("IILRRC") for _ in range(1, count)]
    if "R" not in kinds:
        kinds[r.randrange(len(kinds))] = "R"
    alias = [f"a{i}" for i in range(count)]
    g.outer_from, g.right_from = {}, {}
    e = s = f"{names[0]} a0"
    where_e, where_s = [], []
    where_joins = []  # comma joins, written in WHERE once every join is known
    for i in range(1, count):
        kind, prev = kinds[i - 1], r.randrange(i)
        key = r.choice(["K", "K", "N", "S"])
        x, y = f"a{prev}.{key}", f"a{i}.{key}"
        if kind == "C":
            e += f", {names[i]} a{i}"
            s += f", {names[i]} a{i}"
            if r.random() < 0.7:
                where_joins.append((prev, i, x, y))
            continue
        on_e, on_s = f"{x} = {y}", two_valued("=", x, y)
        roll = r.random()
        if roll < 0.08:
            # A test no key serves: an OR over two tables, a constant (false written for sqlite3
            # as a test of a column that is never NULL: its 3.40 drops every row of a RIGHT join
            # after a join on a constant false).
            j = r.randrange(i)
            ce, cs = r.choice([
                (f"(a{j}.N > 3 OR a{i}.N < 0)", f"({two_valued('>', f'a{j}.N', '3')} OR {two_valued('<', f'a{i}.N', '0')})"),
                ("1 = 1", "1 = 1"),
                ("1 = 0", f"a{i}.ID IS NULL"),
            ])
        elif roll < 0.45:
            # A test on one table: the joined one, or one before it.
            ce, cs = g.comparison([r.choice([f"a{i}", f"a{r.randrange(i)}"])], None)
        elif roll < 0.6:
            op = r.choice(["=", "<>", "<", ">="])
            other = f"a{r.randrange(i)}.N"
            ce, cs = f"{other} {op} a{i}.N", two_valued(op, other, f"a{i}.N")
        else:
            ce = cs = ""
        if ce:
            on_e += " AND " + ce
            on_s += " AND " + cs
        # The table the join hangs from: the last one before it that the condition names.
        joining = f"a{max(j for j in used_aliases(on_e, count) if j != i)}"
        if kind == "L":
            g.outer_from[f"a{i}"] = joining
        if kind == "R":
            g.right_from.setdefault(joining, set()).add(f"a{i}")
        e += f" {KINDS[kind]} {names[i]} a{i} ON {on_e}"
        s += f" {KINDS[kind].replace(' OUTER', '')} {names[i]} a{i} ON {on_s}"
    for prev, i, x, y in where_joins:
        # Inside an OR where the engine would refuse a second join to the same table.
        where_e.append(f"({x} = {y} OR 1 = 0)" if g.second_join(f"a{prev}", f"a{i}") else f"{x} = {y}")
        where_s.append(two_valued("=", x, y))
    if r.random() < 0.6:
        ce, cs = g.condition(alias if r.random() < 0.5 else [r.choice(alias)])
        where_e.append(ce)
        where_s.append(cs)
    items = [(f"a{i}.ID", "ID", INT) for i in range(count)]
    for _ in range(r.randint(0, 2)):
        col = r.choice(["N", "S"])
        item = (f"{r.choice(alias)}.{col}", col, INT if col == "N" else TEXT)
        if item not in items:
            items.append(item)
    select = ", ".join(item[0] for item in items)
    e, s = f"SELECT {select} FROM {e}", f"SELECT {select} FROM {s}"
    if where_e:
        e += " WHERE " + " AND ".join(where_e)
        s += " WHERE " + " AND ".join(where_s)
    ordered = r.random() < 0.2
    if ordered:
        # Every column ordered, so that TOP takes the same rows.
        positions = ", ".join(str(p) for p in range(1, len(items) + 1))
        top = r.randint(0, 12)
        e += f" ORDER BY {positions} TOP {top}"
        s += f" ORDER BY {positions} LIMIT {top}"
    return e, s, ordered, [item[1] for item in items], [item[2] for item in items]


def main():
    outdir, rows, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    shapes = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    r = random.Random(seed)
    db = load_tables(r, outdir, rows)
    with open(f"{outdir}/cases.txt", "w", encoding="utf-8") as out:
        # Keys 0..6 match nearly always; N (-20..20) leaves many rows without a partner.
        for key in ("K", "N"):
            for tables, joins, where in CASES:
                joins = [(kind, prev, extra, key) for kind, prev, extra, _ in joins]
                write_case(out, db, *build(tables, joins, where))
        for text, names, kinds in WRITTEN:
            write_case(out, db, text, sqlite(text), " ORDER BY " in text, names, kinds)
        g = Gen(r)
        for _ in range(shapes):
            write_case(out, db, *random_shape(g))


if __name__ == "__main__":
    main()
