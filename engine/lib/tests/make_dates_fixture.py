#!/usr/bin/env python3
"""Writes dates_fixture.txt.gz beside this script: one line per day, computed by python's datetime.

Columns: day number (1 January of year 1 is 1), ISO weekday (Monday 1), ISO year, ISO week,
day of the year, ISO date text. Days covered: the first three and last three years of the
calendar, and every day of 1800..2200 (a full 400-year Gregorian cycle and more).
Run once; the output is checked in and read by dates_test.cpp.
"""
import datetime
import gzip
import os

RANGES = [(1, 3), (1800, 2200), (9997, 9999)]


def lines():
    for first, last in RANGES:
        day = datetime.date(first, 1, 1)
        end = datetime.date(last, 12, 31)
        while True:
            iso = day.isocalendar()
            yield "%d %d %d %d %d %s\n" % (day.toordinal(), iso[2], iso[0], iso[1],
                                           day.timetuple().tm_yday, day.isoformat())
            if day == end:
                break
            day += datetime.timedelta(days=1)


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dates_fixture.txt.gz")
    with open(path, "wb") as raw:
        # mtime 0 keeps the file byte-identical between runs.
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as out:
            for line in lines():
                out.write(line.encode("ascii"))


if __name__ == "__main__":
    main()
