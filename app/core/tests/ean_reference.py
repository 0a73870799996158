#!/usr/bin/env python3
"""EAN check digits and product barcodes worked out apart, as the reference for ean_codes_test.

Writes tab-separated lines:
  C <digits> <check digit>
  B <number> <ean8 0/1> <country> <manufacturer> <barcode>
"""
import random

rng = random.Random(6713)


def check_digit(digits):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return (10 - total % 10) % 10


# Published codes: the check digit of the first digits is the last one.
for code in ["4006381333931", "5901234123457", "96385074", "73513537", "036000291452"]:
    assert check_digit(code[:-1]) == int(code[-1]), code

for length in range(1, 21):
    for _ in range(30):
        digits = "".join(rng.choice("0123456789") for _ in range(length))
        print("C", digits, check_digit(digits), sep="\t")


def build(number, ean8, country, maker):
    item = str(number)
    if ean8:
        item = item[:4] if len(country) == 3 else item[:5]
        body = country + item.rjust(7 - len(country), "0") if len(country) + len(item) < 7 else country + item
    else:
        prefix = country + maker.rjust(7 - len(country), "0") if len(country) + len(maker) < 7 else country + maker
        item = item[:5]
        body = prefix + item.rjust(12 - len(prefix), "0") if len(prefix) + len(item) < 12 else prefix + item
    return body + str(check_digit(body))


for _ in range(300):
    number = rng.randrange(0, 10 ** rng.randrange(1, 10))
    country = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 4)))
    maker = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 6)))
    ean8 = rng.randrange(2)
    print("B", number, ean8, country, maker, build(number, ean8, country, maker), sep="\t")
