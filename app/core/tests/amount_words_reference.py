#!/usr/bin/env python3
"""Amounts in words worked out independently, as the reference for amount_words_test.

Spells by dividing by powers of a thousand (not by padded digit groups) and rounds with python's
decimal module by the money rule: the magnitude grows by 0.0001, then halves go to even (so
2.345 gives 2.35, and 12.3349 gives 12.34). Writes one tab-separated line per case, UTF-8:
  W <number> <turkish words> <english words>
  A <amount text> <turkish, TL/Kr> <turkish, empty names> <english, TL/Kr> <english, empty names>
"""
import random
from decimal import Decimal, ROUND_HALF_EVEN

TR_UNITS = ["", "Bir", "İki", "Üç", "Dört", "Beş", "Altı", "Yedi", "Sekiz", "Dokuz"]
TR_TENS = ["", "On", "Yirmi", "Otuz", "Kırk", "Elli", "Altmış", "Yetmiş", "Seksen", "Doksan"]
EN_UNITS = ["", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"]
EN_TENS = ["", "Ten", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"]
EN_TEENS = {11: "Eleven", 12: "Twelve", 13: "Thirteen", 14: "Fourteen", 15: "Fifteen",
            16: "Sixteen", 17: "Seventeen", 18: "Eighteen", 19: "Nineteen"}
SCALES = [(10**12, "Trilyon", "Trillion"), (10**9, "Milyar", "Billion"), (10**6, "Milyon", "Million"),
          (10**3, "Bin", "Thousand"), (1, "", "")]


def below_thousand_tr(n):
    h, rest = divmod(n, 100)
    t, u = divmod(rest, 10)
    out = ""
    if h:
        out += ("" if h == 1 else TR_UNITS[h]) + "Yüz"
    return out + TR_TENS[t] + TR_UNITS[u]


def below_thousand_en(n):
    h, rest = divmod(n, 100)
    out = EN_UNITS[h] + "Hundred" if h else ""
    if rest in EN_TEENS:
        return out + EN_TEENS[rest]
    t, u = divmod(rest, 10)
    return out + EN_TENS[t] + EN_UNITS[u]


def words(n, english):
    if n <= 0:
        return ""
    if n >= 10**15:
        return "Number is too high to print" if english else "Sayı Yazıya Çevirmek İçin Çok Büyük"
    out = ""
    for scale, tr, en in SCALES:
        part, n = divmod(n, scale)
        if not part:
            continue
        if english:
            out += below_thousand_en(part) + en
        else:
            out += ("" if (scale == 1000 and part == 1) else below_thousand_tr(part)) + tr
    return out


def words_tr(n):
    return words(n, False)


def words_en(n):
    return words(n, True)


def amount(text, para, kurus, english):
    value = (abs(Decimal(text)) + Decimal("0.0001")).quantize(Decimal("0.01"), rounding=ROUND_HALF_EVEN)
    whole = int(value)
    cents = int((value - whole) * 100)
    if english:
        para = para or "TL"
        kurus = kurus or "Kr"
    spell = words_en if english else words_tr
    if whole == 0 and cents == 0:
        return ("Zero " if english else "Sıfır ") + para
    if whole == 0:
        return spell(cents) + " " + kurus
    out = spell(whole) + " " + para + " "
    if cents:
        out += (" and " if english else "") + spell(cents) + " " + kurus
    return out


rng = random.Random(67)
numbers = [0, 1, 7, 10, 11, 15, 19, 20, 40, 99, 100, 101, 110, 115, 999, 1000, 1001, 1010, 1234, 2005,
           10000, 11000, 100000, 101000, 1000000, 1001000, 2000001, 10**9, 10**12, 999999999999999,
           10**15, 10**15 + 1]
numbers += [rng.randrange(1, 10**rng.randrange(1, 16)) for _ in range(400)]
for n in numbers:
    print("W", n, words_tr(n), words_en(n), sep="\t")

amounts = ["1234", "1000", "1000000", "1234.5", "12", "0.75", "0.004", "0.005", "0", "-12.345", "12.345",
           "-0.5", "100000.01", "2005.99", "999999999999999", "1000000000000000", "999999999999999.9",
           "0.1", "1.1", "40.4", "-1000.07", "11.11",
           # Past two decimals the money rule differs from plain halves-up: 12.3349 gives 12.34.
           "12.3349", "-12.3349", "12.3449", "0.0049", "0.0048", "7.9949", "-0.0149", "1.2251"]
for _ in range(400):
    whole = rng.randrange(0, 10**rng.randrange(1, 13))
    cents = rng.randrange(0, 1000)
    sign = "-" if rng.random() < 0.2 else ""
    amounts.append(repr(float(f"{sign}{whole}.{cents:03d}")))
for _ in range(200):
    whole = rng.randrange(0, 10**rng.randrange(1, 9))
    fraction = rng.randrange(0, 10000)
    sign = "-" if rng.random() < 0.2 else ""
    amounts.append(repr(float(f"{sign}{whole}.{fraction:04d}")))
for a in amounts:
    print("A", a, amount(a, "TL", "Kr", False), amount(a, "", "", False), amount(a, "TL", "Kr", True),
          amount(a, "", "", True), sep="\t")
