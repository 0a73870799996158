# Prints random chains of amounts with their expected two-decimal display, worked out with
# python's decimal module: "keys<TAB>display" per line. Fixed seed, so always the same set.
import random
from decimal import Decimal, Context, ROUND_HALF_UP

random.seed(35)
ctx = Context(prec=60)


def shown(x):
    if x == 0:
        return "0.00"
    y = x.quantize(Decimal(1).scaleb(x.adjusted() - 14), rounding=ROUND_HALF_UP, context=ctx)
    z = y.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP, context=ctx)
    text = f"{z:f}"
    return "0.00" if text == "-0.00" else text


printed = 0
while printed < 200:
    count = random.randint(2, 6)
    acc = Decimal(random.randint(0, 10**9)) / 100
    keys = f"{acc:f}"
    for _ in range(count - 1):
        op = random.choice("+-*/")
        if op in "+-":
            amount = Decimal(random.randint(0, 10**9)) / 100
        else:
            amount = Decimal(random.randint(1, 99999)) / 100
        keys += op + f"{amount:f}"
        acc = {"+": ctx.add, "-": ctx.subtract, "*": ctx.multiply, "/": ctx.divide}[op](acc, amount)
    if abs(acc) >= Decimal("1e13"):
        continue
    print(f"{keys}=\t{shown(acc)}")
    printed += 1
