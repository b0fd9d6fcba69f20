#!/usr/bin/python3
"""Workbook packages in which one part repeats one small unit a great many times, deflated so that the file
stays small however large the part unpacks.

    bulk_workbook.py PATH=KIND:COUNT[+KIND:COUNT...] ...

Every package is a whole workbook: a package relationship part naming the workbook and both document property
parts, the workbook with one sheet, its relationships (sheet, shared strings, styles), a sheet whose cell A1
holds the shared string "Name", the shared strings, the styles and the two property parts. KIND names the part
that is made large and how (kinds joined by "+" make several parts large; each names another part):

    cells              empty "<c/>" cells, 16,000 to a row (as the sheet's rows)
    prefixed-cells     the same in a prefixed namespace, which only the stream reader takes
    rows               one row number again and again
    strings            empty "<si/>" items
    prefixed-strings   the same, prefixed
    nested-sheet       COUNT elements each inside the one before, within the sheet data; then their ends
    nested-strings     the same within the shared strings
    nested-styles      the same within the styles
    properties         COUNT empty property elements in the core properties
    relationships      COUNT relationships after the real ones of the workbook
    package-relationships  the same in the package's own relationships
    sheets             COUNT sheets after the real one in the workbook
    fonts              COUNT fonts in the styles
    formats            COUNT cell formats in the styles
    colours            COUNT colours in the styles' own palette
    number             cell A1 holds one number of COUNT digits
    text               cell A1 holds an inline string of COUNT letters
    string             the shared string "Name" is followed by one of COUNT letters
    name               the first sheet's name has COUNT letters
    attributes         the styles' root carries COUNT attributes of different names
    namespaces         COUNT namespace declarations in the styles, 32 to an element, each element inside the one
                       before (the outermost declares first the prefix used below); within them 500,000 elements
                       under that prefix
    entities           a document type declaration gives the shared strings an entity of 4,000 letters, which
                       the string after "Name" names COUNT times
    skipped            COUNT empty elements of no meaning in the styles, which a reader passes over
    skipped-workbook   the same in the workbook part, among its sheets
    skipped-core       the same in the core properties
    skipped-sheet      the same in the sheet, before its data, under a prefix (so that the stream reader reads it)
    stream-bytes       the workbook part padded so that the parts the stream reader reads (all but the sheet,
                       the shared strings and the styles) come to COUNT bytes
    chain              a calculation chain of COUNT entries, which the workbook relates; cell C1 of the sheet holds
                       a formula, the chain's first entry
    long-names         a parameter sheet: the heading row, COUNT user rows all named by one shared string of
                       1,048,576 letters, then a row named "In"
    parameters         a parameter sheet: the heading row, COUNT user rows named "5" whose value 5 (in column C)
                       lies outside their limits (both empty), then a row named "In" that begins the input signals
    entries            COUNT more empty zip entries (stored, not deflated: one byte each way)
    same-entries       the zip directory lists the package relationships COUNT more times, and its zip64 end
                       claims 2^32 + 5 entries (which a 32-bit count reads as 5)
"""
import struct
import sys
import zipfile

NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
P = "http://schemas.openxmlformats.org/package/2006/relationships"
CP = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
EP = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"
SHEET_PART = "xl/worksheets/sheet1.xml"
STRINGS_PART = "xl/sharedStrings.xml"
STYLES_PART = "xl/styles.xml"
WORKBOOK_PART = "xl/workbook.xml"
WORKBOOK_RELS = "xl/_rels/workbook.xml.rels"
PACKAGE_RELS = "_rels/.rels"
CORE_PART = "docProps/core.xml"
APP_PART = "docProps/app.xml"

SHEET = ('<worksheet xmlns="%s"><sheetData>' % NS, "</sheetData></worksheet>")
PREFIXED_SHEET = ('<x:worksheet xmlns:x="%s"><x:sheetData>' % NS, "</x:sheetData></x:worksheet>")
A1 = '<row r="1"><c r="A1" t="s"><v>0</v></c></row>'
STRINGS = ('<sst xmlns="%s"><si><t>Name</t></si>' % NS, "</sst>")
PREFIXED_STRINGS = ('<x:sst xmlns:x="%s"><x:si><x:t>Name</x:t></x:si>' % NS, "</x:sst>")
STYLES = ('<styleSheet xmlns="%s">' % NS, "</styleSheet>")
FONT = '<font><color rgb="FF000000"/></font>'
XF = '<xf fontId="0"/>'
CORE = ('<cp:coreProperties xmlns:cp="%s" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>T</dc:creator>'
        % CP, "</cp:coreProperties>")
APP = '<Properties xmlns="%s"><Application>T</Application></Properties>' % EP
PACKAGE_RELATIONSHIPS = (
    '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
    '<Relationship Id="r2" Type="%s/metadata/core-properties" Target="docProps/core.xml"/>'
    '<Relationship Id="r3" Type="%s/extended-properties" Target="docProps/app.xml"/>' % (P, R, P, R),
    "</Relationships>")
WORKBOOK_RELATIONSHIPS = (
    '<Relationships xmlns="%s"><Relationship Id="s1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="s2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
    '<Relationship Id="s3" Type="%s/styles" Target="styles.xml"/>' % (P, R, R, R), "</Relationships>")
WORKBOOK = ('<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="s1"/>' % (NS, R),
            "</sheets></workbook>")
WORKBOOK_HEAD = '<workbook xmlns="%s" xmlns:r="%s"><sheets>' % (NS, R)
LETTERS = "a" * 4000

# kind: (part, head, unit, tail, units to a row of cells, closing unit of nested kinds)
KINDS = {
    "cells": (SHEET_PART, SHEET[0], "<c/>", SHEET[1], 16000, None),
    "prefixed-cells": (SHEET_PART, PREFIXED_SHEET[0], "<x:c/>", PREFIXED_SHEET[1], 16000, None),
    "rows": (SHEET_PART, SHEET[0], '<row r="1"/>', SHEET[1], 0, None),
    "strings": (STRINGS_PART, STRINGS[0], "<si/>", STRINGS[1], 0, None),
    "prefixed-strings": (STRINGS_PART, PREFIXED_STRINGS[0], "<x:si/>", PREFIXED_STRINGS[1], 0, None),
    "nested-sheet": (SHEET_PART, SHEET[0] + A1, "<a>", SHEET[1], 0, "</a>"),
    "nested-strings": (STRINGS_PART, STRINGS[0], "<a>", STRINGS[1], 0, "</a>"),
    "nested-styles": (STYLES_PART, STYLES[0], "<a>", STYLES[1], 0, "</a>"),
    "properties": (CORE_PART, CORE[0], "<a/>", CORE[1], 0, None),
    "relationships": (WORKBOOK_RELS, WORKBOOK_RELATIONSHIPS[0], "<Relationship/>", WORKBOOK_RELATIONSHIPS[1], 0,
                      None),
    "package-relationships": (PACKAGE_RELS, PACKAGE_RELATIONSHIPS[0], "<Relationship/>", PACKAGE_RELATIONSHIPS[1],
                              0, None),
    "sheets": (WORKBOOK_PART, WORKBOOK[0], "<sheet/>", WORKBOOK[1], 0, None),
    "fonts": (STYLES_PART, STYLES[0] + "<fonts>" + FONT, "<font/>", "</fonts>" + STYLES[1], 0, None),
    "formats": (STYLES_PART, STYLES[0] + "<fonts>" + FONT + "</fonts><cellXfs>", XF, "</cellXfs>" + STYLES[1], 0,
                None),
    "colours": (STYLES_PART, STYLES[0] + "<colors><indexedColors>", '<rgbColor rgb="FF000000"/>',
                "</indexedColors></colors>" + STYLES[1], 0, None),
    "number": (SHEET_PART, SHEET[0] + '<row r="1"><c r="A1"><v>', "1", "</v></c></row>" + SHEET[1], 0, None),
    "text": (SHEET_PART, SHEET[0] + '<row r="1"><c r="A1" t="inlineStr"><is><t>', "a",
             "</t></is></c></row>" + SHEET[1], 0, None),
    "string": (STRINGS_PART, STRINGS[0] + "<si><t>", "a", "</t></si>" + STRINGS[1], 0, None),
    "name": (WORKBOOK_PART, WORKBOOK_HEAD + '<sheet name="', "a", '" sheetId="1" r:id="s1"/>' + WORKBOOK[1], 0, None),
    # A unit with "%x" is numbered: the first is 0, then 1, 2...
    "attributes": (STYLES_PART, '<styleSheet xmlns="%s"' % NS, ' a%x=""', ">" + STYLES[1], 0, None),
    "namespaces": (STYLES_PART, STYLES[0], None, STYLES[1], 0, None),
    "entities": (STRINGS_PART, '<!DOCTYPE sst [<!ENTITY e "%s">]>' % LETTERS + STRINGS[0] + "<si><t>", "&e;",
                 "</t></si>" + STRINGS[1], 0, None),
    "skipped": (STYLES_PART, STYLES[0], "<a/>", STYLES[1], 0, None),
    "skipped-workbook": (WORKBOOK_PART, WORKBOOK[0], "<a/>", WORKBOOK[1], 0, None),
    "skipped-core": (CORE_PART, CORE[0], "<a/>", CORE[1], 0, None),
    "stream-bytes": (WORKBOOK_PART, None, None, None, 0, None),
    "skipped-sheet": (SHEET_PART, '<x:worksheet xmlns:x="%s">' % NS, "<a/>",
                      "<x:sheetData/></x:worksheet>", 0, None),
    "chain": ("xl/calcChain.xml", '<calcChain xmlns="%s"><c r="C1" i="1"/>' % NS, '<c r="D1" i="1"/>', "</calcChain>",
              0, None),
    "long-names": (SHEET_PART, SHEET[0] + A1, '<row><c t="s"><v>1</v></c></row>',
                   '<row><c t="inlineStr"><is><t>In</t></is></c></row>' + SHEET[1], 0, None),
    "parameters": (SHEET_PART, SHEET[0] + A1, '<row><c><v>5</v></c><c r="C%r"><v>5</v></c></row>',
                   '<row><c t="inlineStr"><is><t>In</t></is></c></row>' + SHEET[1], 0, None),
    "entries": (None, None, None, None, 0, None),
    "same-entries": (None, None, None, None, 0, None),
}

MINIMAL = {
    PACKAGE_RELS: "".join(PACKAGE_RELATIONSHIPS),
    WORKBOOK_PART: "".join(WORKBOOK),
    WORKBOOK_RELS: "".join(WORKBOOK_RELATIONSHIPS),
    SHEET_PART: SHEET[0] + A1 + SHEET[1],
    STRINGS_PART: "".join(STRINGS),
    STYLES_PART: STYLES[0] + "<fonts>" + FONT + "</fonts><cellXfs>" + XF + "</cellXfs>" + STYLES[1],
    CORE_PART: "".join(CORE),
    APP_PART: APP,
}
# The sheet of a prefixed kind is prefixed throughout.
PREFIXED_MINIMAL = {SHEET_PART: PREFIXED_SHEET[0] + A1.replace("<", "<x:").replace("<x:/", "</x:")
                    + PREFIXED_SHEET[1]}


def units(unit, count, per_row, prefix):
    """The units in pieces of a few thousand, each row of cells whole."""
    step = per_row or 4096
    for done in range(0, count, step):
        n = min(step, count - done)
        if "%x" in unit:
            yield "".join(unit % i for i in range(done, done + n))
        elif "%r" in unit:  # the row number, the first unit being row 2
            yield "".join(unit.replace("%r", str(i + 2)) for i in range(done, done + n))
        else:
            yield ("<%srow>" % prefix + unit * n + "</%srow>" % prefix) if per_row else unit * n


def write_large(f, kind, count):
    part, head, unit, tail, per_row, closing = KINDS[kind]
    prefix = "x:" if kind.startswith("prefixed") else ""
    if kind == "namespaces":
        f.write(head.encode())
        names = ["p"] + ["n%x" % i for i in range(1, count)]
        levels = [names[i:i + 32] for i in range(0, count, 32)]
        for level in levels:
            f.write(("<n" + "".join(' xmlns:%s="urn:n"' % name for name in level) + ">").encode())
        for piece in units("<p:a/>", 500000, 0, prefix):
            f.write(piece.encode())
        f.write(("</n>" * len(levels) + tail).encode())
        return
    if kind == "stream-bytes":
        scanned = (SHEET_PART, STRINGS_PART, STYLES_PART, WORKBOOK_PART)
        others = sum(len(MINIMAL[name].encode()) for name in MINIMAL if name not in scanned)
        minimal = MINIMAL[WORKBOOK_PART]
        padding = count - others - len(minimal)
        f.write(WORKBOOK[0].encode())
        for piece in units("<a/>", padding // 4, 0, prefix):
            f.write(piece.encode())
        f.write((" " * (padding % 4) + WORKBOOK[1]).encode())
        return
    f.write(head.encode())
    for piece in units(unit, count, per_row, prefix):
        f.write(piece.encode())
    if closing:
        for piece in units(closing, count, 0, prefix):
            f.write(piece.encode())
    f.write(tail.encode())


def make(name, large):
    """large: {kind: count}, one kind to a part."""
    parts = {KINDS[kind][0]: (kind, count) for kind, count in large.items() if KINDS[kind][0]}
    prefixed = any(kind.startswith("prefixed") for kind in large)
    minimals = dict(MINIMAL)
    if "chain" in large:
        minimals[SHEET_PART] = SHEET[0] + '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><f>1+1</f><v>2</v></c></row>' + \
            SHEET[1]
        minimals[WORKBOOK_RELS] = WORKBOOK_RELATIONSHIPS[0] + '<Relationship Id="s4" Type="%s/calcChain" ' \
            'Target="calcChain.xml"/>' % R + WORKBOOK_RELATIONSHIPS[1]
        minimals["xl/calcChain.xml"] = ""
    if "long-names" in large:
        minimals[STRINGS_PART] = STRINGS[0] + "<si><t>" + "a" * (1 << 20) + "</t></si>" + STRINGS[1]
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
        for part, minimal in minimals.items():
            with zf.open(part, "w", force_zip64=True) as f:
                if part in parts:
                    write_large(f, *parts[part])
                elif prefixed and part in PREFIXED_MINIMAL:
                    f.write(PREFIXED_MINIMAL[part].encode())
                else:
                    f.write(minimal.encode())
        for i in range(large.get("entries", 0)):
            zf.writestr(zipfile.ZipInfo("e/%x" % i), b"", compress_type=zipfile.ZIP_STORED)
    if "same-entries" in large:
        repeat_first_entry(name, large["same-entries"])


def repeat_first_entry(name, count):
    """Rewrites the package's directory: its first record again `count` times after the real ones, then a
    zip64 end record and locator that claim 2^32 + 5 entries, and a plain end that defers to them."""
    with open(name, "rb") as f:
        data = f.read()
    end = data.rindex(b"PK\x05\x06")
    directory_size, directory_offset = struct.unpack_from("<II", data, end + 12)
    directory = data[directory_offset:directory_offset + directory_size]
    name_length, extra_length, comment_length = struct.unpack_from("<HHH", directory, 28)
    first = directory[:46 + name_length + extra_length + comment_length]
    directory += first * count
    claimed = (1 << 32) + 5
    zip64_end_offset = directory_offset + len(directory)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, claimed, claimed, len(directory),
                            directory_offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, zip64_end_offset, 1)
    plain_end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(name, "wb") as f:
        f.write(data[:directory_offset] + directory + zip64_end + locator + plain_end)


def main(arguments):
    for argument in arguments:
        name, contents = argument.split("=")
        large = {}
        for one in contents.split("+"):
            kind, count = one.split(":")
            large[kind] = int(count)
        make(name, large)


if __name__ == "__main__":
    main(sys.argv[1:])
