#!/usr/bin/python3
"""Parameter template workbooks for the tests, made and read by openpyxl (the reference reader).

    para_workbook.py make OUT [options]     write a template workbook
    para_workbook.py dump FILE [--formulas] print the active sheet as JSON (texts, number flags, font colours)
    para_workbook.py parts FILE             print every zip entry with the SHA-256 of its bytes, as JSON
    para_workbook.py batch                  run a JSON list of argument lists from stdin; print a JSON list

Layout of `make`: a heading row, USER user-parameter rows (names "参数<k>", never starting with "I"), then
32 input signals ("In<k>"), 110 output signals ("Out<k>"), 32 error rows ("Err<k>") and 16 factory
parameters ("Fac<k>"). Columns: A name, B unit, C value, D lower, E upper, F note, G format, H description.

Options of `make` (cells as "C7", repeatable):
    --user N              number of user rows (default 256)
    --set CELL=VALUE      a number when VALUE reads as one, else a string ("=..." is a formula)
    --text CELL=VALUE     always a string
    --bool CELL=true|false
    --font CELL=COLOUR    font colour: 8 hex digits (ARGB), indexed:N or theme:N
    --palette N=RRGGBB    the workbook's own palette of indexed colours, the standard one with entry N changed
    --clear CELL          the cell is not written at all
    --rows-end N          nothing below row N is written
    --inline CELL         the string cell is stored as an inline string
    --rich CELL           the string cell is a shared string of two rich-text runs ("Ri" + "ch")
    --calc-chain          add a calculation chain that lists every formula cell
    --no-docprops         no document property parts (and no relationships to them)
    --inline-all          every string stays an inline string, as openpyxl writes it
    --style-bloat N       N cell formats (at most 64,000: 40 fonts x 40 fills x 40 borders) and N named styles in
                          the styles, as in workbooks that went through many hands; the last cell format (a red
                          font) is given to cell A3
    --encode PART=ENC     the part is written in encoding ENC ("UTF-16" and "UTF-16BE" with a byte-order mark;
                          any other with characters it lacks as references), its declaration naming ENC
    --twice PART[=NAME]   the package lists PART again under NAME (default PART): the same size, its content
                          shifted 3 bytes
"""
import copy
import hashlib
import io
import json
import re
import sys
import warnings
import zipfile

import openpyxl
from openpyxl.styles import Alignment, Border, Font, NamedStyle, PatternFill, Side
from openpyxl.styles.cell_style import StyleArray
from openpyxl.styles.colors import COLOR_INDEX, Color

SECTIONS = (("In", 32), ("Out", 110), ("Err", 32), ("Fac", 16))
FORMATS = ("IQ0", "IQ10", "IQ15", "IQ0", "IQ8")


def template_rows(user):
    rows = [["名称", "单位", "值", "下限", "上限", "备注", "格式", "描述"]]
    for k in range(1, user + 1):
        fmt = FORMATS[k % len(FORMATS)]
        value = (k % 40) * 0.25 if fmt != "IQ0" else k % 97
        rows.append(["参数%d" % k, ("V", "A", "rpm", "")[k % 4], value, -100, 1000, None, fmt, "说明%d" % k])
    for prefix, count in SECTIONS:
        for k in range(1, count + 1):
            rows.append(["%s%d" % (prefix, k), "", k * 3, None, None, None, "IQ0", "%s说明%d" % (prefix, k)])
    return rows


def colour_of(text):
    if text.startswith("indexed:"):
        return Color(indexed=int(text[8:]))
    if text.startswith("theme:"):
        return Color(theme=int(text[6:]))
    return Color(rgb=text)


def as_value(text):
    try:
        number = float(text)
        return int(number) if number.is_integer() and "." not in text and "e" not in text.lower() else number
    except ValueError:
        return text


def parse_pairs(values):
    return [tuple(v.split("=", 1)) for v in values]


def make(args):
    out = args[0]
    opts = {}
    i = 1
    while i < len(args):
        key = args[i]
        if key in ("--calc-chain", "--no-docprops", "--inline-all"):
            opts[key] = True
            i += 1
        else:
            opts.setdefault(key, []).append(args[i + 1])
            i += 2
    user = int(opts.get("--user", ["256"])[-1])
    rows_end = int(opts.get("--rows-end", ["1048576"])[-1])

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "参数表"
    cleared = set(opts.get("--clear", []))
    for r, row in enumerate(template_rows(user), start=1):
        if r > rows_end:
            break
        for c, value in enumerate(row, start=1):
            ref = "%s%d" % ("ABCDEFGH"[c - 1], r)
            if value is not None and ref not in cleared:
                ws[ref] = value
    for ref, text in parse_pairs(opts.get("--set", [])):
        ws[ref] = as_value(text)
    for ref, text in parse_pairs(opts.get("--text", [])):
        ws[ref] = text
        ws[ref].data_type = "s"
    for ref, text in parse_pairs(opts.get("--bool", [])):
        ws[ref] = text == "true"
    for ref, colour in parse_pairs(opts.get("--font", [])):
        ws[ref].font = Font(color=colour_of(colour))
    if "--style-bloat" in opts:
        bloat_styles(wb, ws, int(opts["--style-bloat"][-1]))
    if "--palette" in opts:
        palette = list(COLOR_INDEX)
        for index, rgb in parse_pairs(opts["--palette"]):
            palette[int(index)] = "00" + rgb
        wb._colors = palette
    buffer = io.BytesIO()
    wb.save(buffer)
    data = rework(buffer.getvalue(), opts.get("--inline", []), opts.get("--rich", []),
                  opts.get("--calc-chain", False), opts.get("--no-docprops", False), opts.get("--inline-all", False),
                  parse_pairs(opts.get("--encode", [])), opts.get("--twice", []))
    with open(out, "wb") as f:
        f.write(data)
    return {"out": out}


def bloat_styles(wb, ws, count):
    """Cell formats and named styles by the thousand, added as openpyxl adds them for cells and styles."""
    sides = ("thin", "medium", "thick", "dashed", "dotted")
    fonts = [wb._fonts.add(Font(name="Calibri", sz=8 + k % 20, b=k >= 20, color="FFFF0000" if k == 39 else None))
             for k in range(40)]
    fills = [wb._fills.add(PatternFill("solid", fgColor="FF%06X" % (k * 4111))) for k in range(40)]
    borders = [wb._borders.add(Border(left=Side(style=sides[k % 5]), right=Side(style=sides[k // 5 % 5]),
                                      top=Side(style="thin" if k >= 25 else None))) for k in range(40)]
    alignments = [wb._alignments.add(Alignment(horizontal=h, vertical=v, wrap_text=True))
                  for h in ("left", "center", "right") for v in ("top", "center", "bottom")]
    last = None
    for k in range(count):
        last = StyleArray([fonts[k // 1600 % 40], fills[k // 40 % 40], borders[k % 40], 0, 0, alignments[k % 9], 0, 0, 0])
        wb._cell_styles.add(last)
    ws["A3"]._style = copy.copy(last)
    names = wb._named_styles
    for k in range(count - len(names)):
        # Appended past the name check, which compares each new name with every one before it.
        style = NamedStyle(name="Style copied from an older template %d" % k)
        list.append(names, style)
        style.bind(wb)


def encoded(text, encoding):
    declaration = '<?xml version="1.0" encoding="%s" standalone="yes"?>' % encoding
    text = re.sub(r'^<\?xml[^>]*\?>\s*', "", text)
    if encoding.upper() == "UTF-16BE":
        return "\ufeff".encode("utf-16-be") + (declaration + text).encode("utf-16-be")
    return (declaration + text).encode(encoding, "xmlcharrefreplace")


def listed_twice(data, twice):
    """The package with each named part listed again after the others."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            dst.writestr(info.filename, src.read(info.filename))
        for item in twice:
            part, _, name = item.partition("=")
            content = src.read(part)
            # 14 bytes fewer before the rows, 11 more in front of the root, 3 after it: the same size.
            shifted = b" " * 11 + content.replace(b"<pageSetUpPr/>", b"", 1) + b" " * 3
            assert len(shifted) == len(content)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # "Duplicate name": the point
                dst.writestr(name or part, shifted)
    return out.getvalue()


def rework(data, inline, rich, calc_chain, no_docprops, inline_all=False, encodings=(), twice=()):
    """Changes openpyxl's package in ways openpyxl cannot write itself. openpyxl writes every string inline;
    as Excel does, they go into the shared strings here, except the cells named by --inline (or all with
    --inline-all)."""
    src = zipfile.ZipFile(io.BytesIO(data))
    parts = {name: src.read(name) for name in src.namelist()}
    order = src.namelist()
    sheet = parts["xl/worksheets/sheet1.xml"].decode("utf-8")
    items = []

    def to_shared(m):
        ref, attrs, text = m.group(1), m.group(2), m.group(3)
        if ref in inline:
            return m.group(0)
        if ref in rich:
            items.append('<si><r><t>Ri</t></r><r><rPr><b/></rPr><t>ch</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si>')
        else:
            items.append("<si><t>%s</t></si>" % text)
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (ref, attrs, len(items) - 1)

    if not inline_all:
        sheet = re.sub(r'<c r="([A-Z]+\d+)"([^>]*?) t="inlineStr"><is><t>(.*?)</t></is></c>', to_shared, sheet)
    parts["xl/worksheets/sheet1.xml"] = sheet.encode("utf-8")
    parts["xl/sharedStrings.xml"] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst '
                                     'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" '
                                     'uniqueCount="%d">%s</sst>' % (len(items), len(items), "".join(items))).encode("utf-8")
    order.append("xl/sharedStrings.xml")
    add_part("xl/sharedStrings.xml", "sharedStrings", "sharedStrings", parts)
    if calc_chain:
        refs = re.findall(r'<c r="([A-Z]+\d+)"[^>]*><f', sheet)
        chain = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<calcChain '
                 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                 + "".join('<c r="%s" i="1"/>' % r if k == 0 else '<c r="%s"/>' % r for k, r in enumerate(refs))
                 + "</calcChain>")
        parts["xl/calcChain.xml"] = chain.encode("utf-8")
        order.append("xl/calcChain.xml")
        add_part("xl/calcChain.xml", "calcChain", "calcChain", parts)
    if no_docprops:
        for name in [n for n in parts if n.startswith("docProps/")]:
            del parts[name]
        rels = parts["_rels/.rels"].decode("utf-8")
        parts["_rels/.rels"] = re.sub(r'<Relationship[^>]*docProps/[^>]*/>', "", rels).encode("utf-8")
        types = parts["[Content_Types].xml"].decode("utf-8")
        parts["[Content_Types].xml"] = re.sub(r'<Override PartName="/docProps/[^>]*/>', "", types).encode("utf-8")
    for part, encoding in encodings:
        parts[part] = encoded(parts[part].decode("utf-8"), encoding)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for name in order:
            if name in parts:
                dst.writestr(name, parts[name])
    return listed_twice(out.getvalue(), twice) if twice else out.getvalue()


def add_part(name, relation, content, parts):
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    parts["xl/_rels/workbook.xml.rels"] = rels.replace(
        "</Relationships>",
        '<Relationship Id="rId%s" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/%s" '
        'Target="/%s"/></Relationships>' % (relation, relation, name)).encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    parts["[Content_Types].xml"] = types.replace(
        "</Types>",
        '<Override PartName="/%s" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.%s+xml"/>'
        "</Types>" % (name, content)).encode("utf-8")


def text_of_value(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return str(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)
    return str(value)


def font_of(cell):
    colour = cell.font.color if cell.has_style and cell.font is not None else None
    if colour is None:
        return None
    if colour.type == "rgb":
        return colour.rgb
    return "%s:%s" % (colour.type, colour.value)


def dump(args):
    path = args[0]
    values = openpyxl.load_workbook(path, data_only=True)
    formulas = openpyxl.load_workbook(path, data_only=False) if "--formulas" in args else None
    ws = values.active
    cells = {}
    for row in ws.iter_rows():
        for cell in row:
            if cell.value is None and not cell.has_style:
                continue
            entry = {"v": text_of_value(cell.value),
                     "n": isinstance(cell.value, (int, float)) and not isinstance(cell.value, bool),
                     "font": font_of(cell)}
            if formulas is not None:
                f = formulas.active[cell.coordinate].value
                entry["f"] = f if isinstance(f, str) and f.startswith("=") else None
            cells[cell.coordinate] = entry
    return {"sheet": ws.title, "maxRow": ws.max_row, "cells": cells}


def parts(args):
    with zipfile.ZipFile(args[0]) as z:
        return {name: hashlib.sha256(z.read(name)).hexdigest() for name in z.namelist()}


COMMANDS = {"make": make, "dump": dump, "parts": parts}


def main(argv):
    if argv and argv[0] == "batch":
        jobs = json.load(sys.stdin)
        json.dump([COMMANDS[job[0]](job[1:]) for job in jobs], sys.stdout, ensure_ascii=False)
        return 0
    if not argv or argv[0] not in COMMANDS:
        print(__doc__, file=sys.stderr)
        return 2
    json.dump(COMMANDS[argv[0]](argv[1:]), sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
