"""Recomputes a period's invoice lines, invoice totals, transaction amounts and account totals
from the tables themselves (read with `tvx dump`) and reports every stored value that differs.

Usage: ledger_reference.py TVX PERIOD_FOLDER
Output: one tab-separated line per difference ("differs", table, key, field, stored, expected),
then "checked", accounts, transactions, lines, instalments.

Rules: a line's amounts follow from its price, VAT rate, discount rate and quantity in binary
floating point, step by step; the invoice totals are the sums of the line amounts, each addend
first taken to whole ten-thousandths (ties to even); an invoice's amount on its kind's side is
the total rounded to cents with halves away from zero; an account's movements are the sums of
its transactions' amounts, its totals the opening amounts plus the movements; an instalment
belongs to a stored instalment sale on the same account, and a paid one names its collection (a
locked collection of kind 5 on that account with the amount and date the instalment holds),
while every collection belongs to exactly one paid instalment.
"""
import csv
import io
import subprocess
import sys
from decimal import ROUND_HALF_EVEN, Decimal

TEN_THOUSANDTH = Decimal("0.0001")
CENT = Decimal("0.01")
# The account side of each kind: 1 debit, 2 credit.
SIDE = {1: 1, 2: 1, 3: 2, 4: 2, 5: 2, 6: 1, 7: 2, 8: 1, 9: 1, 10: 2, 11: 1, 12: 2, 13: 1, 14: 1, 15: 2, 16: 1, 17: 2}
INVOICE_KINDS = {1, 2, 3, 4, 9, 14, 15}


def dump(tvx, folder, table):
    out = subprocess.run([tvx, "dump", folder, table], check=True, capture_output=True, text=True).stdout
    return list(csv.DictReader(io.StringIO(out)))


def money(text):
    return Decimal(text or "0").quantize(TEN_THOUSANDTH)


def addend(value):
    """A float amount as a sum's addend: its exact binary value to ten-thousandths, ties to even."""
    return Decimal(value).quantize(TEN_THOUSANDTH, rounding=ROUND_HALF_EVEN)


def round_cents(value):
    magnitude = (abs(value) + TEN_THOUSANDTH).quantize(CENT, rounding=ROUND_HALF_EVEN)
    return -magnitude if value < 0 else magnitude


def close(stored, expected):
    return abs(stored - expected) <= 1e-9 * max(1.0, abs(expected))


def line_amounts(row):
    price = float(row["DTFIYAT"] or 0)
    vat = float(row["DTKDV"] or 0)
    discount_rate = float(row["DTISK"] or 0)
    quantity = float(row["DTMIKTAR"] or 0)
    net_price = price
    if row["DTKDVDAHIL"] == "true":
        net_price = (100 / (vat + 100)) * net_price
    subtotal = quantity * net_price
    discount = (discount_rate / 100) * subtotal if discount_rate > 0 else 0.0
    net = subtotal - discount
    vat_amount = (vat / 100) * net if vat > 0 else 0.0
    return {"DTFIYATKDVHARIC": net_price, "DTARATOPLAM": subtotal, "DTISKONTOTUTARI": discount,
            "DTNETTOPLAM": net, "DTKDVTUTARI": vat_amount, "DTGENELTOPLAM": vat_amount + net}


def main():
    tvx, folder = sys.argv[1], sys.argv[2]
    differences = []

    def differ(table, key, field, stored, expected):
        differences.append(f"differs\t{table}\t{key}\t{field}\t{stored}\t{expected}")

    islem = {int(row["ISNO"]): row for row in dump(tvx, folder, "ISLEM")}
    totals = {}
    lines = dump(tvx, folder, "DETAY")
    line_fields = ["DTARATOPLAM", "DTISKONTOTUTARI", "DTNETTOPLAM", "DTKDVTUTARI", "DTGENELTOPLAM"]
    for row in lines:
        isno = int(row["ISNO"] or 0)
        if isno not in islem:
            differ("DETAY", row["DTNO"], "ISNO", isno, "a stored transaction")
            continue
        amounts = line_amounts(row)
        for field, expected in amounts.items():
            if not close(float(row[field] or 0), expected):
                differ("DETAY", row["DTNO"], field, row[field], repr(expected))
        sums = totals.setdefault(isno, [Decimal(0)] * 5)
        for i, field in enumerate(line_fields):
            sums[i] += addend(amounts[field])

    invoice_fields = ["FATURAARATOPLAM", "FATURAISKONTOTUTARI", "FATURANETTOPLAM", "FATURAKDVTUTARI",
                      "FATURAGENELTOPLAM"]
    debit, credit = {}, {}
    for isno, row in islem.items():
        kind = int(row["ISTUR"])
        if kind in INVOICE_KINDS:
            sums = totals.get(isno, [Decimal(0)] * 5)
            for i, field in enumerate(invoice_fields):
                if money(row[field]) != sums[i]:
                    differ("ISLEM", isno, field, row[field], sums[i])
            amount = round_cents(sums[4])
            side_field = "BORC" if SIDE[kind] == 1 else "ALACAK"
            if money(row[side_field]) != amount:
                differ("ISLEM", isno, side_field, row[side_field], amount)
        if int(row["DURUMKODU"] or 0) < 1:
            differ("ISLEM", isno, "DURUMKODU", row["DURUMKODU"], ">= 1")
        code = int(row["CRKOD"] or 0)
        debit[code] = debit.get(code, Decimal(0)) + money(row["BORC"])
        credit[code] = credit.get(code, Decimal(0)) + money(row["ALACAK"])

    cards = dump(tvx, folder, "CARI")
    codes = set()
    for row in cards:
        code = int(row["KOD"])
        codes.add(code)
        borc, alacak = debit.get(code, Decimal(0)), credit.get(code, Decimal(0))
        acilis_borc, acilis_alacak = money(row["ACILISBORC"]), money(row["ACILISALACAK"])
        toplam_bakiye = acilis_borc + borc - acilis_alacak - alacak
        expected = {"BORC": borc, "ALACAK": alacak, "BAKIYE": borc - alacak,
                    "ACILISBAKIYE": acilis_borc - acilis_alacak, "TOPLAMBORC": acilis_borc + borc,
                    "TOPLAMALACAK": acilis_alacak + alacak, "TOPLAMBAKIYE": toplam_bakiye}
        for field, value in expected.items():
            if money(row[field]) != value:
                differ("CARI", code, field, row[field], value)
        words = {"NÖTR"} if abs(toplam_bakiye) < CENT else {"BORÇLU"} if toplam_bakiye > 0 else {"ALACAKLI"}
        if abs(toplam_bakiye) == CENT:
            words |= {"NÖTR"}  # the engine compares the binary balance with 0.01
        if row["CARIDURUMU"] not in words:
            differ("CARI", code, "CARIDURUMU", row["CARIDURUMU"], "/".join(sorted(words)))
    for code in sorted(set(debit) - codes):
        differ("ISLEM", "-", "CRKOD", code, "a stored account")

    instalments = dump(tvx, folder, "TAKSIT")
    paid_by = {}
    for row in instalments:
        key = row["KAYITNO"]
        sale = islem.get(int(row["ISLEMNO"] or 0))
        if sale is None or int(sale["ISTUR"]) != 9:
            differ("TAKSIT", key, "ISLEMNO", row["ISLEMNO"], "a stored instalment sale")
        elif row["CRKOD"] != sale["CRKOD"]:
            differ("TAKSIT", key, "CRKOD", row["CRKOD"], sale["CRKOD"])
        payment_no = int(row["ODEMEISLEMNO"] or 0)
        if row["ODENDIMI"] != "true":
            if payment_no != 0 or money(row["ODEMETUTARI"]) != 0:
                differ("TAKSIT", key, "ODEMEISLEMNO", payment_no, "0 and no amount while unpaid")
            continue
        paid_by.setdefault(payment_no, []).append(key)
        payment = islem.get(payment_no)
        if payment is None:
            differ("TAKSIT", key, "ODEMEISLEMNO", payment_no, "a stored collection")
            continue
        expected = {"ISTUR": "5", "BAGLIISLEMKODU": "1", "KILITLI": "true", "CRKOD": row["CRKOD"],
                    "ISTARIH": row["ODEMETARIHI"]}
        for field, value in expected.items():
            if payment[field] != value:
                differ("ISLEM", payment_no, field, payment[field], value)
        if money(payment["ALACAK"]) != money(row["ODEMETUTARI"]) or money(payment["BORC"]) != 0:
            differ("ISLEM", payment_no, "ALACAK", payment["ALACAK"], row["ODEMETUTARI"])
    # Every collection belongs to exactly one paid instalment.
    for isno, row in islem.items():
        if int(row["BAGLIISLEMKODU"] or 0) == 1 and len(paid_by.get(isno, [])) != 1:
            differ("ISLEM", isno, "BAGLIISLEMKODU", 1, "one paid instalment, not %d" % len(paid_by.get(isno, [])))

    for line in differences:
        print(line)
    print(f"checked\t{len(cards)}\t{len(islem)}\t{len(lines)}\t{len(instalments)}")


if __name__ == "__main__":
    main()
