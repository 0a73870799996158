#!/usr/bin/env python3
"""RIGHT OUTER JOIN cases with the rows sqlite3 gives for them.

usage: sql_right_join_oracle.py OUTDIR ROWS SEED

Writes the tables and OUTDIR/cases.txt as sql_oracle.py does, for a fixed table of joins of 2
to 4 tables with a RIGHT OUTER JOIN at the second, third or fourth position, mixed with INNER
and LEFT OUTER joins, with and without a WHERE on either side of the RIGHT join. Join keys
hold NULLs; under the engine's rules two NULL keys match (sqlite3's IS).
"""
import random
import sys

from sql_oracle import INT, load_tables, two_valued, write_case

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


def main():
    outdir, rows, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    db = load_tables(random.Random(seed), outdir, rows)
    with open(f"{outdir}/cases.txt", "w", encoding="utf-8") as out:
        # Keys 0..6 match nearly always; N (-20..20) leaves many rows without a partner.
        for key in ("K", "N"):
            for tables, joins, where in CASES:
                joins = [(kind, prev, extra, key) for kind, prev, extra, _ in joins]
                write_case(out, db, *build(tables, joins, where))


if __name__ == "__main__":
    main()
