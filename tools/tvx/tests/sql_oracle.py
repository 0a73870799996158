#!/usr/bin/env python3
"""Tables and SELECT statements with the rows sqlite3 gives for them.

usage: sql_oracle.py OUTDIR ROWS QUERIES SEED

Writes OUTDIR/T1.csv .. OUTDIR/T4.csv (UTF-8, a header of column names, empty cells for NULL)
for tables of the columns in COLUMNS, and OUTDIR/cases.txt: for each statement the lines
"Q <engine SQL>", "O <1 when the row order counts, else 0>", "H <expected header>", then one
"R <row>" line per expected row in the engine's CSV form, and "E"; then OUTDIR/partitions.txt,
one line a condition "<table> <condition over alias a0>" for the check that needs no oracle:
rows(WHERE p) + rows(WHERE NOT p) = rows.

Each statement is built twice: in the engine's dialect and as sqlite3 SQL that follows the
engine's documented rules:
- comparisons are two-valued: two NULLs are equal, a NULL is unequal to every value, '<' and
  '>' with a NULL side are false, '<=' and '>=' true only when both sides are NULL, and texts
  ordered by '<', '>', '<=', '>=' compare their stored text (NULL as the empty text); so a
  join ON a.K = b.K pairs rows whose keys are both NULL;
- IN (sub-query) is false for a NULL tested value and NOT IN true;
- '+' joins texts, a NULL text counting as empty; an empty text is stored as NULL;
- TOP n after ORDER BY is LIMIT n; AVG of integers is an integer (truncated); STDDEV is the
  sample standard deviation (an aggregate registered here);
- an unqualified column name that several tables have is the first table's;
- texts compare as Windows-1254 bytes (the tables use locale 0); NULLs sort first.
"""
import datetime
import math
import random
import sqlite3
import sys

COLUMNS = "ID INTEGER, K INTEGER, N INTEGER, M MONEY, D DATE, S VARCHAR(12)"
WORDS = ["Şeker", "şeker", "çiçek", "Çiçek", "Ilık", "ılık", "İnci", "inci", "Öğretmen", "öğle", "Gül", "gül",
         "güneş", "Ayşe", "Çağrı", "Ümit", "Oğuz", "Işık", "ışık", "abc", "ABC", "Zeytin", "Ağaç", "kış"]
BASE = datetime.date(2021, 1, 1)
TABLES = ["T1", "T2", "T3", "T4"]


def cp1254(a, b):
    a, b = a.encode("cp1254"), b.encode("cp1254")
    return (a > b) - (a < b)


class StdDev:
    def __init__(self):
        self.values = []

    def step(self, value):
        if value is not None:
            self.values.append(float(value))

    def finalize(self):
        n = len(self.values)
        if n == 0:
            return None
        if n == 1:
            return 0.0
        s = sum(self.values)
        q = sum(v * v for v in self.values)
        return math.sqrt(max(q - s * s / n, 0) / (n - 1))


def make_rows(r, count):
    rows = []
    for i in range(1, count + 1):
        def maybe(value, share=0.15):
            return None if r.random() < share else value
        rows.append([i * 10 + r.randint(0, 9),
                     maybe(r.randint(0, 6)),
                     maybe(r.randint(-20, 20)),
                     maybe(r.randint(-50000, 50000)),
                     maybe((BASE + datetime.timedelta(days=r.randint(0, 900))).isoformat()),
                     maybe(r.choice(WORDS))])
    return rows


def money_text(cents):
    sign = "-" if cents < 0 else ""
    cents = abs(cents)
    whole, frac = divmod(cents, 100)
    text = sign + str(whole)
    if frac:
        text += "." + ("%02d" % frac).rstrip("0")
    return text


def csv_cell(value):
    if value is None or value == "":
        return ""
    if any(c in value for c in ',"\r\n'):
        return '"' + value.replace('"', '""') + '"'
    return value


# Column kinds of the generated select lists, for formatting sqlite's answers.
INT, MONEY, DATE, TEXT, FLOAT = "int", "money", "date", "text", "float"
KIND_OF = {"ID": INT, "K": INT, "N": INT, "M": MONEY, "D": DATE, "S": TEXT}


def fmt(kind, value):
    if value is None:
        return ""
    if kind == MONEY:
        return money_text(int(value))
    if kind == FLOAT:
        return repr(float(value))
    if kind == TEXT:
        return csv_cell(value)
    if kind == INT:
        return str(int(value))
    return str(value)


class Gen:
    def __init__(self, r):
        self.r = r
        # alias -> the alias its LEFT OUTER JOIN hangs from, for the FROM being built
        self.outer_from = {}
        # alias a RIGHT OUTER JOIN hangs from -> the aliases it joins that way
        self.right_from = {}

    def second_join(self, a, b):
        """Whether a WHERE comparison of a's and b's columns would join the later of them, the
        target of a LEFT OUTER JOIN from a third table, a second time (the engine refuses it).
        The table a RIGHT OUTER JOIN hangs from is turned into such a target of the table it
        joins."""
        first, later = sorted([a, b], key=lambda x: int(x[1:]))
        if later in self.outer_from and self.outer_from[later] != first:
            return True
        return any(any(t != y for t in self.right_from.get(x, ())) for x, y in ((a, b), (b, a)))

    def constant(self, col):
        r = self.r
        if col in ("ID", "K", "N"):
            return str(r.randint(-5, 60) if col == "ID" else r.randint(-5, 8)), None
        if col == "M":
            cents = r.randint(-40000, 40000)
            return money_text(cents), str(cents)
        if col == "D":
            d = (BASE + datetime.timedelta(days=r.randint(0, 900))).isoformat()
            return "'" + d + "'", "'" + d + "'"
        w = r.choice(WORDS)
        return "'" + w + "'", "'" + w + "'"

    def comparison(self, alias, tables_cols):
        """A two-valued comparison of a column with a constant or another column."""
        r = self.r
        a = r.choice(alias)
        col = r.choice(["K", "N", "M", "D", "S"])
        op = r.choice(["=", "<>", "<", ">", "<=", ">="])
        left_e, left_s = f"{a}.{col}", f"{a}.{col}"
        if r.random() < 0.3 and len(alias) > 1:
            b = r.choice([x for x in alias if x != a])
            right_e = right_s = f"{b}.{col}"
            if self.second_join(a, b):
                # Inside an OR the comparison is tested on the joined rows instead.
                return (f"({left_e} {op} {right_e} OR 1 = 0)", two_valued(op, left_s, right_s, col == "S"))
        else:
            right_e, right_s = self.constant(col)
            right_s = right_s if right_s is not None else right_e
        return left_e + " " + op + " " + right_e, two_valued(op, left_s, right_s, col == "S")

    def condition(self, alias, depth=0):
        r = self.r
        roll = r.random()
        if depth < 2 and roll < 0.25:
            e1, s1 = self.condition(alias, depth + 1)
            e2, s2 = self.condition(alias, depth + 1)
            op = r.choice(["AND", "OR"])
            return f"({e1} {op} {e2})", f"({s1} {op} {s2})"
        if depth < 2 and roll < 0.32:
            e, s = self.condition(alias, depth + 1)
            return f"NOT ({e})", f"NOT ({s})"
        if roll < 0.4:
            a = r.choice(alias)
            col = r.choice(["K", "N", "S", "D"])
            neg = r.random() < 0.5
            return (f"{a}.{col} IS {'NOT ' if neg else ''}NULL", f"({a}.{col} IS {'NOT ' if neg else ''}NULL)")
        return self.comparison(alias, None)


def two_valued(op, a, b, text=False):
    if op == "=":
        return f"({a} IS {b})"
    if op == "<>":
        return f"({a} IS NOT {b})"
    if text:
        return f"(COALESCE({a}, '') {op} COALESCE({b}, '') COLLATE CP1254)"
    if op in ("<", ">"):
        return f"COALESCE({a} {op} {b}, 0)"
    return f"COALESCE({a} {op} {b}, {a} IS NULL AND {b} IS NULL)"


def unique_names(names):
    out = []
    for base in names:
        name, counter = base, 0
        while name.lower() in ("recordid", "recordhash") or any(name.lower() == o.lower() for o in out):
            counter += 1
            name = f"{base}_{counter}"
        out.append(name)
    return out


AGG_PREFIX = {"SUM": "Sum Of ", "MIN": "Min Of ", "MAX": "Max Of ", "AVG": "Average Of ", "STDDEV": "StdDev Of ",
              "COUNT": "Count Of "}


def aggregate(fn, expr_e, col):
    """(engine text, sqlite text, display name, kind) of an aggregate over a column."""
    kind = KIND_OF.get(col, INT)
    name = AGG_PREFIX[fn] + ("*" if expr_e == "*" else col)
    if fn == "COUNT":
        return f"COUNT({expr_e})", f"COUNT({expr_e})", name, INT
    if fn == "AVG":
        return f"AVG({expr_e})", f"(SUM({expr_e}) / COUNT({expr_e}))", name, INT
    if fn == "STDDEV":
        return f"STDDEV({expr_e})", f"STDDEV({expr_e})", name, FLOAT
    return f"{fn}({expr_e})", f"{fn}({expr_e})", name, kind


def build_from(g, count):
    """FROM clause over `count` tables with joins: (engine, sqlite, aliases)."""
    r = g.r
    comma = r.random() < 0.3
    # Joins written in WHERE may join a table to itself.
    names = [r.choice(TABLES) for _ in range(count)] if comma and r.random() < 0.5 else r.sample(TABLES, count)
    alias = [f"a{i}" for i in range(count)]
    e = f"{names[0]} {alias[0]}"
    s = e
    g.outer_from = {}
    g.right_from = {}
    for i in range(1, count):
        prev = r.choice(alias[:i])
        if comma:
            e += f", {names[i]} {alias[i]}"
            s += f", {names[i]} {alias[i]}"
            continue
        kind = r.choice(["INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN", "JOIN", "LEFT JOIN"])
        on_e = f"{prev}.K = {alias[i]}.K"
        on_s = f"({prev}.K IS {alias[i]}.K)"
        if r.random() < 0.3:
            ce, cs = g.comparison([alias[i]], None)
            on_e += " AND " + ce
            on_s += " AND " + cs
        if kind.startswith("LEFT"):
            g.outer_from[alias[i]] = prev
        if kind.startswith("RIGHT"):
            g.right_from.setdefault(prev, set()).add(alias[i])
        e += f" {kind} {names[i]} {alias[i]} ON {on_e}"
        s += f" {kind.replace(' OUTER', '')} {names[i]} {alias[i]} ON {on_s}"
    where_e = where_s = ""
    if comma:
        # Each table joined to any table before it, the key on either side; now and then a
        # join that no key serves (an inequality, or an OR with a condition on the table).
        parts_e, parts_s = [], []
        for i in range(1, count):
            col = r.choice(["K", "K", "N"])
            x, y = f"{r.choice(alias[:i])}.{col}", f"{alias[i]}.{col}"
            if r.random() < 0.5:
                x, y = y, x
            roll = r.random()
            if roll < 0.15 and count == 2:
                op = r.choice(["<", ">="])
                parts_e.append(f"{x} {op} {y}")
                parts_s.append(two_valued(op, x, y))
            elif roll < 0.3:
                ce, cs = g.comparison([alias[i]], None)
                parts_e.append(f"({x} = {y} OR {ce})")
                parts_s.append(f"({two_valued('=', x, y)} OR {cs})")
            else:
                parts_e.append(f"{x} = {y}")
                parts_s.append(two_valued("=", x, y))
        where_e, where_s = " AND ".join(parts_e), " AND ".join(parts_s)
    return e, s, alias, where_e, where_s


def select_query(g):
    r = g.r
    count = r.choice([1, 1, 2, 2, 3, 4])
    from_e, from_s, alias, where_e, where_s = build_from(g, count)
    if r.random() < 0.6:
        ce, cs = g.condition(alias)
        where_e = f"{where_e} AND {ce}" if where_e else ce
        where_s = f"{where_s} AND {cs}" if where_s else cs
    items = []
    for a in alias:
        for col in r.sample(["ID", "K", "N", "M", "D", "S"], r.randint(1, 3)):
            items.append((f"{a}.{col}", f"{a}.{col}", col, KIND_OF[col]))
    if r.random() < 0.25:
        a = r.choice(alias)
        items.append((f"{a}.S + '-' + {a}.S", f"NULLIF(COALESCE({a}.S, '') || '-' || COALESCE({a}.S, ''), '') COLLATE CP1254",
                      "Expression", TEXT))
    if r.random() < 0.2 and count > 1:
        # An unqualified name that every table has: the first table's.
        items.append(("N", f"{alias[0]}.N", "N", INT))
    distinct = r.random() < 0.2
    e = "SELECT " + ("DISTINCT " if distinct else "") + ", ".join(i[0] for i in items) + " FROM " + from_e
    s = "SELECT " + ("DISTINCT " if distinct else "") + ", ".join(i[1] for i in items) + " FROM " + from_s
    if where_e:
        e += " WHERE " + where_e
        s += " WHERE " + where_s
    ordered = r.random() < 0.4
    if ordered:
        positions = list(range(1, len(items) + 1))
        r.shuffle(positions)
        terms = [(p, r.random() < 0.3) for p in positions if items[p - 1][3] != FLOAT]
        e += " ORDER BY " + ", ".join(f"{p}{' DESC' if d else ''}" for p, d in terms)
        s += " ORDER BY " + ", ".join(f"{p}{' DESC' if d else ''}" for p, d in terms)
        if r.random() < 0.5:
            top = r.randint(0, 8)
            e += f" TOP {top}"
            s += f" LIMIT {top}"
    return e, s, ordered, [i[2] for i in items], [i[3] for i in items]


def group_query(g):
    r = g.r
    count = r.choice([1, 1, 2, 3])
    from_e, from_s, alias, where_e, where_s = build_from(g, count)
    if r.random() < 0.4:
        ce, cs = g.condition(alias)
        where_e = f"{where_e} AND {ce}" if where_e else ce
        where_s = f"{where_s} AND {cs}" if where_s else cs
    a = r.choice(alias)
    grouped = r.random() < 0.75
    key = r.choice(["K", "S", "D"])
    items = []
    if grouped:
        items.append((f"{a}.{key}", f"{a}.{key}", key, KIND_OF[key]))
    b = r.choice(alias)
    fns = r.sample(["COUNT", "SUM", "MIN", "MAX", "AVG", "STDDEV"], r.randint(1, 4))
    # HAVING may only use aggregates of the select list.
    having = grouped and r.random() < 0.5
    if having or r.random() < 0.5:
        items.append(("COUNT(*)", "COUNT(*)", "Count Of *", INT))
    for fn in fns:
        col = {"SUM": r.choice(["N", "M"]), "AVG": "N", "STDDEV": "N",
               "MIN": r.choice(["N", "M", "D", "S"]), "MAX": r.choice(["N", "M", "D", "S"]),
               "COUNT": r.choice(["N", "S", "D"])}[fn]
        ae, as_, name, kind = aggregate(fn, f"{b}.{col}", col)
        items.append((ae, as_, name, kind))
    e = "SELECT " + ", ".join(i[0] for i in items) + " FROM " + from_e
    s = "SELECT " + ", ".join(i[1] for i in items) + " FROM " + from_s
    if where_e:
        e += " WHERE " + where_e
        s += " WHERE " + where_s
    if grouped:
        e += f" GROUP BY {a}.{key}"
        s += f" GROUP BY {a}.{key}"
        if having:
            n = r.randint(0, 3)
            op = r.choice([">", "<=", "="])
            e += f" HAVING COUNT(*) {op} {n}"
            s += f" HAVING COUNT(*) {op} {n}"
    return e, s, False, [i[2] for i in items], [i[3] for i in items]


def set_query(g):
    r = g.r
    op = r.choice(["UNION", "UNION ALL", "INTERSECT", "EXCEPT"])
    col = r.choice(["K", "N", "S", "D"])
    parts_e, parts_s = [], []
    for i in range(2):
        t = r.choice(TABLES)
        ce, cs = g.condition([t])
        if i == 1 and col in ("K", "N") and r.random() < 0.4:
            # A one-row LARGEINT operand (with the hidden count of an AVG) beside an INTEGER column.
            fn = r.choice(["SUM", "AVG"])
            _, item_s, _, _ = aggregate(fn, f"{t}.{col}", col)
            parts_e.append(f"SELECT {fn}({t}.{col}) FROM {t} WHERE {ce}")
            parts_s.append(f"SELECT {item_s} FROM {t} WHERE {cs}")
            continue
        parts_e.append(f"SELECT {t}.{col} FROM {t} WHERE {ce}")
        parts_s.append(f"SELECT {t}.{col} FROM {t} WHERE {cs}")
    return (f" {op} ".join(parts_e), f" {op} ".join(parts_s), False, [col], [KIND_OF[col]])


def in_query(g):
    r = g.r
    outer, inner = r.sample(TABLES, 2)
    col = r.choice(["K", "N"])
    sub_col = r.choice(["K", "N"])
    ce, cs = g.condition([inner])
    if r.random() < 0.3:
        # Correlated: the sub-query reads the outer row.
        ce += f" AND {inner}.N > {outer}.N"
        cs += f" AND COALESCE({inner}.N > {outer}.N, 0)"
    negate = r.random() < 0.5
    e = (f"SELECT {outer}.ID, {outer}.{col} FROM {outer} WHERE {outer}.{col} {'NOT ' if negate else ''}IN "
         f"(SELECT {inner}.{sub_col} FROM {inner} WHERE {ce})")
    inside = (f"({outer}.{col} IS NOT NULL AND {outer}.{col} IN (SELECT {inner}.{sub_col} FROM {inner} "
              f"WHERE ({cs}) AND {inner}.{sub_col} IS NOT NULL))")
    s = f"SELECT {outer}.ID, {outer}.{col} FROM {outer} WHERE " + (f"NOT {inside}" if negate else inside)
    return e, s, False, ["ID", col], [INT, INT]


def load_tables(r, outdir, rows):
    """sqlite3 database of the four tables, written as OUTDIR/T1.csv .. T4.csv too."""
    db = sqlite3.connect(":memory:")
    db.create_collation("CP1254", cp1254)
    db.create_aggregate("STDDEV", 1, StdDev)
    for n, t in enumerate(TABLES):
        data = make_rows(r, max(3, rows - 5 * n))
        db.execute(f"CREATE TABLE {t} (ID INTEGER, K INTEGER, N INTEGER, M INTEGER, D TEXT, "
                   "S TEXT COLLATE CP1254)")
        db.executemany(f"INSERT INTO {t} VALUES (?, ?, ?, ?, ?, ?)", data)
        with open(f"{outdir}/{t}.csv", "w", encoding="utf-8") as f:
            f.write("ID,K,N,M,D,S\n")
            for row in data:
                cells = [fmt(INT, row[0]), fmt(INT, row[1]), fmt(INT, row[2]),
                         fmt(MONEY, row[3]) if row[3] is not None else "", row[4] or "", csv_cell(row[5])]
                f.write(",".join(cells) + "\n")
    return db


def write_case(out, db, e, s, ordered, names, kinds):
    result = db.execute(s).fetchall()
    out.write(f"Q {e}\nO {1 if ordered else 0}\nH {','.join(csv_cell(n) for n in unique_names(names))}\n")
    for row in result:
        out.write("R " + ",".join(fmt(k, v) for k, v in zip(kinds, row)) + "\n")
    out.write("E\n")


def main():
    outdir, rows, queries, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    r = random.Random(seed)
    db = load_tables(r, outdir, rows)
    g = Gen(r)
    makers = [select_query] * 4 + [group_query] * 3 + [set_query, in_query]
    with open(f"{outdir}/cases.txt", "w", encoding="utf-8") as out:
        for _ in range(queries):
            g.outer_from = {}
            write_case(out, db, *r.choice(makers)(g))
    with open(f"{outdir}/partitions.txt", "w", encoding="utf-8") as out:
        for _ in range(max(20, queries // 5)):
            out.write(r.choice(TABLES) + " " + g.condition(["a0"])[0] + "\n")


if __name__ == "__main__":
    main()
