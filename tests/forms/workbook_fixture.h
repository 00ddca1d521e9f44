#pragma once
// A small IOTA-like workbook made in the test (two sheets, shared and inline strings,
// styles, formulas, a calculation chain, a merged range, a data validation whose prompt
// holds a line break, a defined name), zip entries read back, and openpyxl's comparison.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "forms/iota_workbook.h"

namespace lumentrace::forms::test {

// Entries by name: (content, raw compressed bytes, compression method).
struct ZipEntry {
    std::string content;
    std::string raw;
    int method = 0;
};
std::map<std::string, ZipEntry> ZipEntries(const std::string& bytes);

// A zip of the entries, in the order given, deflated.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// The form; `dataSheetName` names its second sheet.
std::string FormWorkbook(const std::string& dataSheetName = "DATA");

// The python3 that has openpyxl, or "" (the tests that need it skip).
std::string PythonWithOpenpyxl();

// A cell's text that lets its value be anything (a cell the form takes, not checked).
inline constexpr const char* kAnyValue = "\x01any";

// Runs compare_workbooks.py on the two files with the cells expected; "" when they agree,
// else its report.
std::string CompareWorkbooks(const std::filesystem::path& original, const std::filesystem::path& filled,
                             const std::vector<FormCell>& expected);

}  // namespace lumentrace::forms::test
