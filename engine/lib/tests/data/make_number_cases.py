#!/usr/bin/env python3
"""Writes number_cases.tsv: expected results of the number routines, decided by python's
decimal module and its own float formatting (not by the code under test).

Lines: kind <TAB> input(s) <TAB> expected. Currency values are written scaled (x 10000)."""
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_DOWN, localcontext
import struct

random.seed(1102)
MAX = 2**63 - 1
MIN = -2**63
out = ['# kind\tinput\texpected; made by make_number_cases.py']


def scaled_values(count):
    values = [0, 1, -1, 5, -5, 50, -50, 15000, -15000, 25000, -25000, 12345, MAX, MIN,
              1234500, -1234500, 9999, -9999, 5000, -5000]
    for _ in range(count):
        digits = random.randint(1, 19)
        v = random.randint(0, 10**digits)
        if random.random() < 0.3:
            v = v - v % 1000 + random.choice([0, 500, 50, 5, 5000])
        v = max(MIN, min(MAX, v if random.random() < 0.5 else -v))
        values.append(v)
    return values


with localcontext() as ctx:
    ctx.prec = 80
    for v in scaled_values(400):
        d = Decimal(v) / 10000
        for n in range(0, 5):
            r = d.quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP)
            rs = int(r * 10000)
            out.append(f'round_currency\t{n} {v}\t{rs if MIN <= rs <= MAX else "overflow"}')
            t = d.quantize(Decimal(1).scaleb(-n), rounding=ROUND_DOWN)
            out.append(f'trunc_currency\t{n} {v}\t{int(t * 10000)}')
        text = format(d.normalize(), 'f') if v != 0 else '0'
        out.append(f'currency_text\t{v}\t{text}')
        for s in [0, 1, 2, 3, 4, 5, 8, 17, 20, 32]:
            q = d.quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_EVEN)
            digits = str(abs(int(q.scaleb(s))))
            if len(digits) > 32:
                out.append(f'bcd\t{s} {v}\tfail')
                continue
            digits = digits.rjust(32, '0')
            sign = 0x80 if q < 0 else 0
            rec = bytes([32, sign | s]) + bytes.fromhex(digits) + bytes(16)
            out.append(f'bcd\t{s} {v}\t{rec.hex()}')

    for _ in range(300):
        v = random.randint(MIN, MAX) if random.random() < 0.5 else random.randint(-10**8, 10**8)
        s = str(v)
        neg = s.startswith('-')
        s = s.lstrip('-')
        places = int(s[-1])
        mant = int(s[:-1] or '0')
        d = Decimal(mant).scaleb(-places)
        if neg:
            d = -d
        q = int(d.quantize(Decimal('0.0001'), rounding=ROUND_HALF_EVEN) * 10000)
        out.append(f'old_decimal\t{v}\t{q if MIN <= q <= MAX else "overflow"}')

    def general(x):
        t = '%.15g' % x
        if 'e' in t:
            m, e = t.split('e')
            t = m + 'E' + str(int(e))
        return t.upper() if t in ('inf', '-inf', 'nan') else t

    floats = [1e20, 1.5e-7, 0.0001, 0.00001, 1e15, 1e14, 999999999999999.0, 123456789012345.6,
              0.1 + 0.2, -2.5, 1 / 3, 2 / 3, 1e-300, 5e-324, 1.7976931348623157e308, 100.0,
              -0.000123, 12345.678, 1e16, 9.99999999999999e14, 123.456e-10]
    for _ in range(400):
        bits = random.getrandbits(64)
        x = struct.unpack('<d', struct.pack('<Q', bits))[0]
        if x != x or x in (float('inf'), float('-inf')):
            continue
        floats.append(x)
        floats.append(round(random.uniform(-1e6, 1e6), random.randint(0, 8)))
    for x in floats:
        bits = struct.unpack('<Q', struct.pack('<d', x))[0]
        out.append(f'float_text\t{bits:016x}\t{general(x)}')
        out.append(f'text_float\t{repr(x)}\t{bits:016x}')

with open('number_cases.tsv', 'w') as f:
    f.write('\n'.join(out) + '\n')
