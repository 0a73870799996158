#!/usr/bin/env python3
"""RIGHT OUTER JOIN cases with the rows sqlite3 gives for them.

usage: sql_right_join_oracle.py OUTDIR ROWS SEED [SHAPES]

Writes the tables and OUTDIR/cases.txt as sql_oracle.py does, for a fixed table of joins of 2
to 4 tables with a RIGHT OUTER JOIN at the second, third or fourth position, mixed with INNER
and LEFT OUTER joins, with and without a WHERE on either side of the RIGHT join; then SHAPES
(default 200) generated FROM clauses of 2 to 4 tables, each with at least one RIGHT OUTER JOIN
among INNER, LEFT OUTER and comma joins, keys on integers or Turkish texts, extra ON tests on
either table or on both, WHERE on any table, now and then ORDER BY with TOP. Join keys hold
NULLs; under the engine's rules two NULL keys match (sqlite3's IS).
"""
import random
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
        g = Gen(r)
        for _ in range(shapes):
            write_case(out, db, *random_shape(g))


if __name__ == "__main__":
    main()
