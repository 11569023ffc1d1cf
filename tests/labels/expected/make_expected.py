#!/usr/bin/env python3
"""Writes the expected printer streams of the airbill and label tests.

Built straight from the form tables (line, column, width, value) and the
printer line rules, not by the program: every printed line is its bytes from
column 0 to the end of its last item, then one LF per line to the next printed
line, then CR; the last printed line ends CR, LF for each line left, CR.
A whole airbill is: pre-open CR, report start CR, image, trailer CR, then the
page end CR, LF x (page length - image lines), CR.

Run from this directory: python3 make_expected.py
"""


def image(lines, items):
    """items: (line, col, width, value) in any order."""
    by_line = {}
    for line, col, width, value in items:
        by_line.setdefault(line, []).append((col, width, value))
    printed = sorted(by_line)
    out = ""
    for i, line in enumerate(printed):
        row = by_line[line]
        text = [" "] * max(c + w for c, w, _ in row)
        for col, width, value in row:
            value = value[:width].ljust(width)
            text[col:col + width] = list(value)
        out += "".join(text)
        if i + 1 < len(printed):
            out += "\n" * (printed[i + 1] - line) + "\r"
        else:
            out += "\r" + "\n" * (lines - line) + "\r"
    return out


def airbill(lines, page, items):
    return "\r" + "\r" + image(lines, items) + "\r" + "\r" + "\n" * (page - lines) + "\r"


# The fixture (the same values as tests/labels/airbill_test.cpp).
CODE_10CPI = "\x1bP".ljust(10)
CODE_UNCOMP = "\x12".ljust(10)
DATE = "12/20/26"  # SEND_DATE, 20 Dec 2026

FED = dict(account="1234-5678-9", name="Pat Sender", phone="555 123-4567", company="Sender Co",
           dept="SHIP", street="1 Dock Road", city="Springfield Heights", country="USA", state="IL",
           zip="62701-1234")
# A sender buffer cleared to NULs; data prints through the printable code page,
# so every NUL prints as a blank (printers that skip NUL would shift the line).
NOFED = {k: " " * n for k, n in dict(account=11, name=25, phone=12, company=30, dept=5, street=30,
                                     city=19, country=7, state=2, zip=10).items()}
REC = dict(name="Robin Recipient", phone="555 987-6543", company="Acme Widgets", dept="RCV",
           street="200 Market Street Suite 1500", city="San Francisco Bay", country="USA", state="CA",
           zip="94105-2200", hold_street="FedEx Station 12", hold_city="Oakland CA", hold_zip="94607",
           payment_line="123456789", internal="DEPT-42", expire="12/27")
EXP = dict(account="X123-456-789", name="Pat Mailer", company="Sender Co", street="1 Dock Road",
           city="Springfield", state="IL", zip="62701-1234")


def usa(f, marks):
    """USA airbill, sender shown, date shown, not held; marks: (line, col) printed "X"."""
    r = REC
    items = [(0, 0, 10, CODE_10CPI), (0, 11, 10, CODE_UNCOMP), (4, 5, 11, f["account"]), (4, 25, 8, DATE),
             (6, 5, 25, f["name"]), (6, 31, 12, f["phone"]), (6, 46, 18, r["name"]), (6, 68, 12, r["phone"]),
             (8, 5, 30, f["company"]), (8, 36, 5, f["dept"]), (8, 46, 25, r["company"]), (8, 75, 5, r["dept"]),
             (10, 5, 30, f["street"]), (10, 46, 31, r["street"]),
             (12, 5, 15, f["city"][:15]), (12, 26, 2, f["state"]), (12, 32, 5, f["zip"][:5]),
             (12, 46, 15, r["city"][:15]), (12, 65, 2, r["state"]), (12, 70, 5, r["zip"][:5]),
             (14, 5, 24, r["internal"]), (14, 55, 25, ""),
             (16, 17, 20, r["payment_line"]), (16, 44, 5, r["expire"]), (16, 52, 15, ""), (16, 70, 5, "")]
    boxes = [(15, 8), (15, 14), (15, 26), (15, 39), (16, 5), (19, 22), (20, 5), (20, 27), (21, 5), (21, 13),
             (21, 32), (22, 5), (22, 13), (22, 22), (23, 5), (23, 13), (23, 22), (24, 5), (24, 13), (26, 5),
             (26, 13), (27, 13), (27, 22), (29, 5), (29, 13), (30, 22)]
    items += [(l, c, 1, "X" if (l, c) in marks else "") for l, c in boxes]
    return airbill(31, 33, items)


def intl(marks):
    f, r = FED, REC
    items = [(0, 0, 10, CODE_10CPI), (0, 11, 10, CODE_UNCOMP), (4, 0, 8, DATE), (7, 0, 11, f["account"]),
             (7, 21, 12, f["phone"]), (9, 0, 30, f["company"]), (9, 41, 25, r["company"]),
             (11, 0, 25, f["name"]), (11, 41, 18, r["name"]), (11, 64, 12, r["phone"]),
             (15, 0, 30, f["street"]), (15, 41, 31, r["street"]), (17, 0, 19, f["city"]), (17, 21, 2, f["state"]),
             (17, 41, 19, r["city"]), (17, 64, 2, r["state"]), (19, 0, 7, f["country"]), (19, 22, 10, f["zip"]),
             (19, 41, 7, r["country"]), (19, 64, 10, r["zip"]), (21, 0, 24, r["internal"]),
             (35, 9, 20, r["payment_line"]), (35, 31, 5, r["expire"])]
    boxes = [(7, 41), (7, 50), (26, 1), (26, 41), (26, 58), (27, 2), (27, 10), (27, 28), (27, 42), (32, 1),
             (32, 17), (33, 2), (34, 1), (35, 2)]
    items += [(l, c, 1, "X" if (l, c) in marks else "") for l, c in boxes]
    return airbill(66, 66, items)


def canada(marks):
    f, r = FED, REC
    items = [(0, 0, 10, CODE_10CPI), (0, 11, 10, CODE_UNCOMP), (4, 2, 8, DATE), (6, 2, 11, f["account"]),
             (6, 21, 12, f["phone"]), (8, 2, 25, f["name"]), (8, 41, 18, r["name"]), (8, 66, 12, r["phone"]),
             (10, 2, 30, f["company"]), (10, 41, 25, r["company"]), (12, 2, 30, f["street"]),
             (12, 41, 31, r["street"]), (14, 2, 19, f["city"]), (14, 22, 2, f["state"]), (14, 29, 10, f["zip"]),
             (14, 41, 19, r["city"]), (14, 62, 2, r["state"]), (14, 70, 10, r["zip"]),
             (16, 2, 24, r["internal"]), (20, 47, 20, r["payment_line"]), (20, 70, 5, r["expire"])]
    boxes = [(6, 41), (6, 52), (16, 32), (16, 42), (17, 32), (18, 3), (18, 11), (18, 18), (18, 40), (18, 47),
             (18, 58), (18, 69), (20, 40)]
    items += [(l, c, 1, "X" if (l, c) in marks else "") for l, c in boxes]
    return airbill(33, 33, items)


def express():
    e, r = EXP, REC
    items = [(0, 0, 10, CODE_10CPI), (0, 11, 10, CODE_UNCOMP), (12, 16, 12, e["account"]), (13, 15, 26, e["name"]),
             (14, 11, 30, e["company"]), (14, 49, 18, r["name"]), (14, 68, 12, r["phone"]),
             (15, 11, 30, e["street"]), (15, 49, 25, r["company"]), (16, 11, 15, e["city"]),
             (16, 28, 2, e["state"]), (16, 31, 10, e["zip"]), (16, 49, 31, r["street"]),
             (17, 49, 19, r["city"]), (17, 69, 2, r["state"]), (17, 73, 10, r["zip"])]
    return airbill(18, 25, items)


FILES = {
    # Paid by the sender, Priority Letter, delivery "No": weekday box only.
    "usa.bin": usa(FED, {(15, 8), (21, 5), (20, 27)}),
    # No sender record: the sender items (NULs in the buffer) print as blanks.
    "usa_no_sender.bin": usa(NOFED, {(15, 8), (21, 5), (20, 27)}),
    # Credit card, Economy, delivery "Non": only the no-hold box among the delivery boxes.
    "intl.bin": intl({(7, 41), (27, 28), (35, 2)}),
    # Cash, Standard Pak, delivery "No": no-hold and pak.
    "canada.bin": canada({(6, 41), (18, 11), (20, 40)}),
    "express.bin": express(),
    # No Express Mail sender: start, trailer and one empty page.
    "express_no_sender.bin": "\r\r\r" + "\r" + "\n" * 25 + "\r",
}

if __name__ == "__main__":
    sizes = {"usa.bin": 837, "usa_no_sender.bin": 837, "intl.bin": 706, "canada.bin": 651, "express.bin": 445}
    for name, data in FILES.items():
        raw = data.encode("latin-1")
        if name in sizes:
            assert len(raw) == sizes[name], (name, len(raw))
        with open(name, "wb") as out:
            out.write(raw)
        print(name, len(raw))
