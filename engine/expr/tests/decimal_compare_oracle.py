#!/usr/bin/env python3
"""DECIMAL and MONEY columns compared with two- and four-decimal literals, answered by
python's decimal module.

usage: decimal_compare_oracle.py OUTDIR

Writes OUTDIR/rows.csv (header "Id,D2,D4,M", an empty field for NULL, the row with Id i is
the i-th line and gets RecordID i) and OUTDIR/cases.txt (one case a line: the filter text, a
tab, the matching Ids ascending and separated by blanks).

Columns: D2 DECIMAL(10,2), D4 DECIMAL(12,4), M MONEY. Every value has at most four decimals,
so a MONEY value read from its text and a literal compare as the decimals they were written
as. The engine's NULL rules: a NULL column is unequal to every literal ('=' false, '<>'
true), an ordering or BETWEEN with a NULL side is false, IN with a NULL tested value is false
and NOT IN and NOT BETWEEN invert.
"""
import os
import random
import sys
from decimal import Decimal

CENT = Decimal("0.01")
TEN_THOUSANDTH = Decimal("0.0001")


def two(r, low, high):
    return Decimal(r.randint(low * 100, high * 100)) * CENT


def four(r, low, high):
    return Decimal(r.randint(low * 10000, high * 10000)) * TEN_THOUSANDTH


def make_rows(r):
    rows = []
    # Every two-decimal value from -2.00 to 5.00 in D2; D4 and M around the same range, M
    # with two or four decimals.
    for i, cents in enumerate(range(-200, 501), start=1):
        d2 = Decimal(cents) * CENT
        d4 = d2 if r.random() < 0.3 else four(r, -2, 5)
        m = two(r, -2, 5) if r.random() < 0.5 else four(r, -2, 5)
        rows.append([i, None if i % 41 == 0 else d2, None if i % 37 == 0 else d4, None if i % 43 == 0 else m])
    return rows


def literals(r, rows):
    fixed = ["0.00", "0.01", "0.07", "0.10", "0.29", "0.30", "0.57", "1.15", "2.50", "4.99", "-0.01", "-1.10",
             "0.0001", "0.0050", "1.0050", "1.0049", "1.2345", "2.6750", "4.9999", "5.0001", "-0.0050", "-1.0050",
             "3.3333", "0.1000"]
    values = [Decimal(text) for text in fixed]
    values += [two(r, -2, 5) for _ in range(8)]
    values += [four(r, -2, 5) for _ in range(8)]
    values += [row[2] for row in r.sample(rows, 8) if row[2] is not None]
    values += [row[3] for row in r.sample(rows, 8) if row[3] is not None]
    return values


def text(value):
    """The literal as written: two decimals when it has no more, else four."""
    return format(value, ".2f") if value == value.quantize(CENT) else format(value, ".4f")


def compare(op, a, b):
    return {"=": a == b, "<>": a != b, "<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op]


def holds(kind, value, args):
    if kind in ("=", "<>", "<", "<=", ">", ">="):
        if value is None:
            return kind == "<>"
        return compare(kind, value, args[0])
    if kind in ("IN", "NOT IN"):
        found = value is not None and value in args
        return found if kind == "IN" else not found
    inside = value is not None and args[0] <= value <= args[1]
    return inside if kind == "BETWEEN" else not inside


def filter_text(column, kind, args):
    if kind in ("IN", "NOT IN"):
        return f"{column} {kind} ({', '.join(text(a) for a in args)})"
    if kind in ("BETWEEN", "NOT BETWEEN"):
        return f"{column} {kind} {text(args[0])} AND {text(args[1])}"
    return f"{column} {kind} {text(args[0])}"


def main():
    out = sys.argv[1]
    r = random.Random(45)
    rows = make_rows(r)
    values = literals(r, rows)
    cases = []
    for column, index in (("D2", 1), ("D4", 2), ("M", 3)):
        for value in values:
            for op in ("=", "<>", "<", "<=", ">", ">="):
                cases.append((column, index, op, [value]))
        for _ in range(12):
            cases.append((column, index, r.choice(["IN", "NOT IN"]), r.sample(values, r.randint(1, 4))))
            low, high = sorted(r.sample(values, 2))
            cases.append((column, index, r.choice(["BETWEEN", "BETWEEN", "NOT BETWEEN"]), [low, high]))
    with open(os.path.join(out, "rows.csv"), "w") as f:
        f.write("Id,D2,D4,M\n")
        for row in rows:
            f.write(",".join("" if v is None else str(v) for v in row) + "\n")
    with open(os.path.join(out, "cases.txt"), "w") as f:
        for column, index, kind, args in cases:
            ids = [str(row[0]) for row in rows if holds(kind, row[index], args)]
            f.write(filter_text(column, kind, args) + "\t" + " ".join(ids) + "\n")


if __name__ == "__main__":
    main()
