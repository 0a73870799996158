#!/usr/bin/env python3
"""Numbers shown with the money display formats, worked out with python's decimal module
(halves away from zero) and Turkish separators ('.' thousands, ',' decimals), as the reference
for display_formats_test. Writes tab-separated lines: value, format, text.
"""
import random
from decimal import Decimal, ROUND_HALF_UP

rng = random.Random(129)


def grouped(value, decimals):
    q = Decimal(value).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    text = f"{abs(q):,.{decimals}f}".replace(",", "_").replace(".", ",").replace("_", ".")
    return q, text


FORMATS = {  # format: (decimals, negative form)
    "#,0;-#,0": (0, "-{}"),
    "#,0.00;-#,0.00": (2, "-{}"),
    "#,0.000;-#,0.000": (3, "-{}"),
    "#,0.00;(#,0.00)": (2, "({})"),
    "#,0.00;-#,0.00;\"sıfır\"": (2, "-{}"),
}

values = ["0", "0.004", "-0.004", "1234.4", "-1234.4", "1234567.891", "999.995", "-999.995", "0.5", "-0.5", "1000000"]
values += [repr(rng.uniform(-1e9, 1e9)) for _ in range(150)]
values += [repr(round(rng.uniform(-1e4, 1e4), 3)) for _ in range(150)]
for v in values:
    for fmt, (decimals, negative) in FORMATS.items():
        q, text = grouped(v, decimals)
        if q == 0:
            text = "sıfır" if "sıfır" in fmt else text
        elif q < 0:
            text = negative.format(text)
        print(v, fmt, text, sep="\t")
