#!/usr/bin/python3
"""Workbook packages whose active sheet or shared strings repeat one small unit a great many times, deflated so
that the file stays small however large the part unpacks.

    bulk_workbook.py PATH=KIND:COUNT ...

KIND: cells (empty "<c/>" cells, 16,000 to a row), prefixed-cells (the same in a prefixed namespace), rows (one
row number again and again), strings (empty "<si/>" items), prefixed-strings. The other part is minimal.
"""
import sys
import zipfile

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
P = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET = ('<worksheet xmlns="%s"><sheetData>' % NS, "</sheetData></worksheet>")
PREFIXED_SHEET = ('<x:worksheet xmlns:x="%s"><x:sheetData>' % NS, "</x:sheetData></x:worksheet>")
STRINGS = ('<sst xmlns="%s">' % NS, "</sst>")
PREFIXED_STRINGS = ('<x:sst xmlns:x="%s">' % NS, "</x:sst>")
KINDS = {  # kind: (part, (head, tail), unit, units to a row)
    "cells": ("sheet", SHEET, "<c/>", 16000),
    "prefixed-cells": ("sheet", PREFIXED_SHEET, "<x:c/>", 16000),
    "rows": ("sheet", SHEET, '<row r="1"/>', 0),
    "strings": ("strings", STRINGS, "<si/>", 0),
    "prefixed-strings": ("strings", PREFIXED_STRINGS, "<x:si/>", 0),
}


def row_of(units, unit, per_row, prefix):
    return ("<%srow>" % prefix + unit * units + "</%srow>" % prefix) if per_row else unit * units


def write(f, head, tail, unit, count, per_row, prefix):
    f.write(head.encode())
    step = per_row or 4096
    full = row_of(step, unit, per_row, prefix).encode()
    for _ in range(count // step):
        f.write(full)
    if count % step:
        f.write(row_of(count % step, unit, per_row, prefix).encode())
    f.write(tail.encode())


def main(arguments):
    for argument in arguments:
        name, contents = argument.split("=")
        kind, count = contents.split(":")
        part, (head, tail), unit, per_row = KINDS[kind]
        prefix = "x:" if kind.startswith("prefixed") else ""
        with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
            zf.writestr("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>' % (P, R))
            zf.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" '
                        'r:id="s1"/></sheets></workbook>' % (NS, R))
            zf.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="%s"><Relationship Id="s1" '
                        'Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="s2" Type="%s/sharedStrings" '
                        'Target="sharedStrings.xml"/></Relationships>' % (P, R, R))
            for name_in_zip, this_part, minimal in (("xl/worksheets/sheet1.xml", "sheet", SHEET[0] + SHEET[1]),
                                                    ("xl/sharedStrings.xml", "strings", STRINGS[0] + STRINGS[1])):
                with zf.open(name_in_zip, "w", force_zip64=True) as f:
                    if this_part == part:
                        write(f, head, tail, unit, int(count), per_row, prefix)
                    else:
                        f.write(minimal.encode())


if __name__ == "__main__":
    main(sys.argv[1:])
