#!/usr/bin/env python3
"""Preset date ranges worked out with python's datetime, as the reference for date_ranges_test.

Reads lines "YYYY-MM-DD" (today) from the file named by argv[1]; for each writes one line
"today tag first last" per preset tag and "today M code first last" (tab-separated) per month code of today's
year, dates in ISO form.
"""
import datetime
import sys

D = datetime.date
ONE = datetime.timedelta(days=1)


def month_end(y, m):
    return (D(y + 1, 1, 1) if m == 12 else D(y, m + 1, 1)) - ONE


def presets(t):
    monday = t - datetime.timedelta(days=t.isoweekday() - 1)
    last_week_day = t - datetime.timedelta(days=7)
    last_monday = last_week_day - datetime.timedelta(days=last_week_day.isoweekday() - 1)
    py, pm = (t.year - 1, 12) if t.month == 1 else (t.year, t.month - 1)
    return {
        0: (t, t),
        1: (monday, monday + 6 * ONE),
        2: (D(t.year, t.month, 1), month_end(t.year, t.month)),
        6: (D(t.year, 1, 1), D(t.year, 12, 31)),
        7: (last_monday, last_monday + 6 * ONE),
        8: (D(py, pm, 1), month_end(py, pm)),
        9: (D(t.year - 1, 1, 1), D(t.year - 1, 12, 31)),
        10: (t - ONE, t - ONE),
        11: (t - 7 * ONE, t),
        12: (t - 15 * ONE, t),
        13: (t - 30 * ONE, t),
    }


def month_codes(y):
    codes = {m: (D(y, m, 1), month_end(y, m)) for m in range(1, 13)}
    for q in range(4):
        codes[13 + q] = (D(y, 3 * q + 1, 1), month_end(y, 3 * q + 3))
    codes[17] = (D(y, 1, 1), D(y, 12, 31))
    return codes


with open(sys.argv[1]) as f:
    for line in f:
        t = datetime.date.fromisoformat(line.strip())
        for tag, (a, b) in sorted(presets(t).items()):
            print(t, tag, a, b, sep="\t")
        for code, (a, b) in sorted(month_codes(t.year).items()):
            print(t, "M", code, a, b, sep="\t")
