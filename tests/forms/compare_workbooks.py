#!/usr/bin/env python3
"""Reads an IOTA form and its filled copy with openpyxl, an independent reader: the cells
listed in EXPECTED (lines "REF<TAB>n<TAB>number" or "REF<TAB>s<TAB>text" for sheet DATA;
"REF<TAB>a<TAB>" for a cell whose value may be anything) hold their values with their styles kept, and every other cell of every sheet, the merged
cells, the data validations and the defined names are as they were. Prints each
difference and exits 1 when there is one."""
import sys

import openpyxl


ANY = object()


def style(cell):
    # The styles' own texts: the proxies of two workbooks do not compare by value.
    return (repr(cell.font), repr(cell.fill), repr(cell.border), cell.number_format,
            repr(cell.alignment), repr(cell.protection))


def main(original_path, filled_path, expected_path):
    expected = {}
    with open(expected_path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line:
                ref, kind, value = line.split("\t", 2)
                expected[ref] = float(value) if kind == "n" else ANY if kind == "a" else value
    original = openpyxl.load_workbook(original_path)
    filled = openpyxl.load_workbook(filled_path)
    problems = []
    if original.sheetnames != filled.sheetnames:
        problems.append(f"sheets {original.sheetnames} became {filled.sheetnames}")
    if sorted(original.defined_names.definedName, key=str) != sorted(filled.defined_names.definedName, key=str):
        problems.append("the defined names changed")
    for name in original.sheetnames:
        a, b = original[name], filled[name]
        refs = {c.coordinate for row in a.iter_rows() for c in row}
        refs |= {c.coordinate for row in b.iter_rows() for c in row}
        for ref in sorted(refs):
            ca, cb = a[ref], b[ref]
            if style(ca) != style(cb):
                problems.append(f"{name}!{ref}: its style changed")
            if name == "DATA" and ref in expected:
                want = expected[ref]
                if want is ANY:
                    continue
                ok = (abs(cb.value - want) < 1e-9) if isinstance(want, float) and isinstance(cb.value, (int, float)) else cb.value == want
                if not ok:
                    problems.append(f"DATA!{ref}: {cb.value!r}, not {want!r}")
            elif ca.value != cb.value:
                problems.append(f"{name}!{ref}: {ca.value!r} became {cb.value!r}")
        if sorted(map(str, a.merged_cells.ranges)) != sorted(map(str, b.merged_cells.ranges)):
            problems.append(f"{name}: the merged cells changed")
        va = [(str(v.sqref), v.prompt, v.formula1) for v in a.data_validations.dataValidation]
        vb = [(str(v.sqref), v.prompt, v.formula1) for v in b.data_validations.dataValidation]
        if va != vb:
            problems.append(f"{name}: the data validations changed: {va} became {vb}")
    for ref in (r for r, v in expected.items() if v is not ANY):
        if ref not in {c.coordinate for row in filled["DATA"].iter_rows() for c in row}:
            problems.append(f"DATA!{ref}: missing")
    for p in problems[:30]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
