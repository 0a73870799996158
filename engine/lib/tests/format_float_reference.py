# Picture formatting in exact decimal arithmetic, as the reference of the format test.
# Each input line is "decimals value" (the value as its shortest decimal text); each output line
# is the value rounded half away from zero to that many decimals, with "," between thousands
# and "." before the decimals, as the picture "#,##0.00..." prints it.
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 400
for line in open(sys.argv[1]):
    decimals_text, value_text = line.split()
    decimals = int(decimals_text)
    value = Decimal(value_text)
    rounded = value.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    text = format(abs(rounded), ",." + str(decimals) + "f")
    if rounded != 0 and value < 0:
        text = "-" + text
    print(text)
