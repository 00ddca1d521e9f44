// IOTA's workbook filled faithfully: the cells the form takes, read back by openpyxl (an
// independent reader) with every other cell, style, formula, merged range, validation and
// name kept, every other zip entry byte for byte, and the refusals of what is no form.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "forms/iota_workbook.h"
#include "forms/workbook_fixture.h"

namespace lumentrace::forms {
namespace {

namespace fs = std::filesystem;

Observation Observed()
{
    Observation o;
    o.details.observer = "Jane Doe";
    o.details.latitude = 48 + 8 / 60.0 + 10 / 3600.0;
    o.details.longitude = -(11 + 34 / 60.0 + 28 / 3600.0);
    o.details.altitude = 520.4;
    o.details.asteroid = "(1234) Testia";
    o.details.star = "TYC 1234-00567-1";
    o.date = "2026-03-04";
    o.exposureStart = 10800;
    o.exposureEnd = 10836;
    EventTime d;
    d.code = 'D';
    d.seconds = 10818.0123;
    d.interval68 = {10818.0053, 10818.0239};  // lopsided: 7.0 ms early, 11.6 ms late
    d.interval95 = {10817.9983, 10818.0356};
    d.interval997 = {10817.9913, 10818.0472};
    EventTime r = d;
    r.code = 'R';
    r.seconds = 10819.628;
    r.interval68 = {10819.618, 10819.638};
    r.interval95 = {10819.608, 10819.648};
    r.interval997 = {10819.598, 10819.658};
    o.events = {d, r};
    o.snr = 41.27;
    o.positive = true;
    o.tool = "Lumentrace 2018.11.1";
    return o;
}

const FormCell* Find(const std::vector<FormCell>& cells, const std::string& ref)
{
    for (const FormCell& c : cells)
        if (c.ref == ref) return &c;
    return nullptr;
}

TEST(IotaWorkbook, TheCellsHoldTheObservationAtThreeLevels)
{
    const std::vector<FormCell> cells = IotaCells(Observed());
    struct Want {
        const char* ref;
        double number;
        const char* text;
    };
    for (const Want& w : {Want{"D5", 2026, nullptr}, Want{"K5", 3, nullptr}, Want{"P5", 4, nullptr},
                          Want{"E7", 1234, nullptr}, Want{"K7", 0, "Testia"},
                          Want{"S7", 0, "TYC"}, Want{"X7", 0, "1234-00567-1"},
                          Want{"D9", 0, "Jane Doe"}, Want{"E18", 0, "011 34 28.0"},
                          Want{"J18", 0, "W"}, Want{"N18", 0, "48 08 10.0"}, Want{"R18", 0, "N"},
                          Want{"V18", 520, nullptr}, Want{"O23", 0, "Lumentrace 2018.11.1"},
                          Want{"P25", 36, nullptr}, Want{"F32", 3, nullptr}, Want{"H32", 0, nullptr},
                          Want{"J32", 18.012, nullptr},
                          // The larger halves, rounded up to 1 ms.
                          Want{"L33", 0.012, nullptr}, Want{"M33", 0.024, nullptr},
                          Want{"N33", 0.035, nullptr}, Want{"L35", 0.010, nullptr},
                          Want{"M35", 0.020, nullptr}, Want{"N35", 0.030, nullptr},
                          Want{"F36", 3, nullptr}, Want{"H36", 0, nullptr}, Want{"J36", 19.628, nullptr},
                          Want{"W40", 41.3, nullptr}}) {
        SCOPED_TRACE(w.ref);
        const FormCell* c = Find(cells, w.ref);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->number, w.text == nullptr);
        if (w.text)
            EXPECT_EQ(c->text, w.text);
        else
            EXPECT_NEAR(c->value, w.number, 1e-9);
    }
    ASSERT_NE(Find(cells, "D43"), nullptr);
    EXPECT_NE(Find(cells, "D43")->text.find("68.3 / 95 / 99.7 %"), std::string::npos);

    // A negative leaves the times out and says what was watched.
    Observation negative = Observed();
    negative.positive = false;
    negative.events.clear();
    negative.sensitivitySeconds = 0.2;
    const std::vector<FormCell> n = IotaCells(negative);
    EXPECT_EQ(Find(n, "F32"), nullptr);
    EXPECT_EQ(Find(n, "N33"), nullptr);
    EXPECT_EQ(Find(n, "D43")->text,
              "Negative: observed from 03:00:00.00 to 03:00:36.00 UTC; an event of 0.20 s or "
              "longer would have shown");
}

TEST(IotaWorkbook, TheFilledCopyKeepsEverythingElse)
{
    const std::string form = test::FormWorkbook();
    const std::vector<FormCell> cells = IotaCells(Observed());
    const FilledWorkbook filled = FillWorkbook(form, "form.xlsx", cells);
    ASSERT_TRUE(filled.ok) << filled.problem;

    // Every entry but the sheet and the calculation chain is the very same bytes.
    const auto before = test::ZipEntries(form), after = test::ZipEntries(filled.bytes);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, entry] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        if (name == "xl/worksheets/sheet2.xml" || name == "xl/calcChain.xml") continue;
        EXPECT_EQ(after.at(name).raw, entry.raw);
        EXPECT_EQ(after.at(name).method, entry.method);
    }
    // L33's formula gave way to the value, and left the chain; B50's stays, on sheet 2.
    const std::string chain = after.at("xl/calcChain.xml").content;
    EXPECT_EQ(chain.find("L33"), std::string::npos) << chain;
    EXPECT_NE(chain.find("<c r=\"B50\" i=\"2\"/>"), std::string::npos) << chain;
    const std::string sheet = after.at("xl/worksheets/sheet2.xml").content;
    EXPECT_NE(sheet.find("<f>SUM(L33:N33)</f>"), std::string::npos);
    EXPECT_NE(sheet.find("prompt=\"Seconds&#10;at 68 %\""), std::string::npos) << sheet;

    const std::string python = test::PythonWithOpenpyxl();
    if (python.empty()) GTEST_SKIP() << "no python3 with openpyxl (Debian: python3-openpyxl)";
    const fs::path dir = fs::path(LUMENTRACE_TEST_SCRATCH) / "iota_workbook";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "form.xlsx", std::ios::binary) << form;
    std::ofstream(dir / "filled.xlsx", std::ios::binary) << filled.bytes;
    EXPECT_EQ(test::CompareWorkbooks(dir / "form.xlsx", dir / "filled.xlsx", cells), "");
}

TEST(IotaWorkbook, AFormMadeByASpreadsheetProgramIsFilledAsFaithfully)
{
    const std::string python = test::PythonWithOpenpyxl();
    if (python.empty()) GTEST_SKIP() << "no python3 with openpyxl (Debian: python3-openpyxl)";
    const fs::path dir = fs::path(LUMENTRACE_TEST_SCRATCH) / "iota_workbook_openpyxl";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(std::system((python + " " LUMENTRACE_FORMS_DATA "/make_workbook.py '" +
                           (dir / "form.xlsx").string() + "'").c_str()),
              0);
    std::ifstream in(dir / "form.xlsx", std::ios::binary);
    const std::string form((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<FormCell> cells = IotaCells(Observed());
    const FilledWorkbook filled = FillWorkbook(form, "form.xlsx", cells);
    ASSERT_TRUE(filled.ok) << filled.problem;
    std::ofstream(dir / "filled.xlsx", std::ios::binary) << filled.bytes;
    EXPECT_EQ(test::CompareWorkbooks(dir / "form.xlsx", dir / "filled.xlsx", cells), "");
}

TEST(IotaWorkbook, WhatIsNoFormIsRefusedByName)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    };
    for (const Case& c :
         {Case{"text", "name,value\n", "form.xlsx: not an xlsx workbook"},
          Case{"empty", "", "form.xlsx: not an xlsx workbook"},
          Case{"the older format", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest",
               "form.xlsx: not an xlsx workbook but an Excel 97-2003 one; save it as .xlsx"},
          Case{"a zip cut short", test::FormWorkbook().substr(0, 300), "form.xlsx: not an xlsx workbook ("},
          Case{"a zip of something else", test::MakeZip({{"readme.txt", "hello"}}),
               "form.xlsx: not an xlsx workbook (no readable xl/workbook.xml)"},
          Case{"another workbook", test::FormWorkbook("Sheet2"),
               "form.xlsx: the workbook has no sheet named DATA"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckIotaForm(c.bytes, "form.xlsx").rfind(c.problem, 0), 0u)
            << CheckIotaForm(c.bytes, "form.xlsx");
        const FilledWorkbook f = FillWorkbook(c.bytes, "form.xlsx", IotaCells(Observed()));
        EXPECT_FALSE(f.ok);
        EXPECT_TRUE(f.bytes.empty());
    }
    EXPECT_EQ(CheckIotaForm(test::FormWorkbook(), "form.xlsx"), "");
}

}  // namespace
}  // namespace lumentrace::forms
