#!/usr/bin/env python3
"""Writes, with openpyxl, a form as a spreadsheet program would: a styled title, a
placeholder in D9 (a shared string), a formula where D's 68 % half-width goes and one
that sums the three, merged cells, a validation, a date cell and a second sheet."""
import datetime
import sys

import openpyxl
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.datavalidation import DataValidation


def main(path):
    wb = openpyxl.Workbook()
    notes = wb.active
    notes.title = "Notes"
    notes["A1"] = "Fill in sheet DATA"
    notes["B2"] = datetime.datetime(2026, 3, 4, 3, 0, 0)
    data = wb.create_sheet("DATA")
    data["G1"] = "Asteroid Occultation Report Form"
    data["G1"].font = Font(bold=True, size=16, color="FF0000FF")
    data["D9"] = "Your name"
    data["D9"].fill = PatternFill("solid", fgColor="FFFFFF99")
    data["D9"].border = Border(bottom=Side(style="thin"))
    data.merge_cells("D9:J9")
    data["B9"] = "Observer:"
    data["L33"] = "=0.1*1"
    data["L33"].number_format = "0.000"
    data["L33"].alignment = Alignment(horizontal="center")
    data["B50"] = "=SUM(L33:N33)"
    validation = DataValidation(type="decimal", operator="between", formula1="0", formula2="100",
                                prompt="Seconds\nat 68 %", showInputMessage=True)
    data.add_data_validation(validation)
    validation.add("L33:N35")
    wb.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
