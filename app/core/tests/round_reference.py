# The money rounding rule in exact decimal arithmetic, as the reference of the rounding test.
# Each input line is "digit value" (the value as its shortest decimal text); each output line
# is the rounded value as Python's shortest float text.
import sys
from decimal import Decimal, ROUND_HALF_EVEN, getcontext

getcontext().prec = 400
for line in open(sys.argv[1]):
    digit_text, value_text = line.split()
    digit = int(digit_text)
    value = Decimal(value_text)
    magnitude = abs(value)
    if digit < 0:
        magnitude += Decimal(1).scaleb(digit - 2)
    rounded = magnitude.quantize(Decimal(1).scaleb(digit), rounding=ROUND_HALF_EVEN)
    result = float(rounded)
    if value < 0:
        result = -result
    print(repr(result + 0.0))
