#include "forms/workbook_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace lumentrace::forms::test {

namespace {

const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string Run(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "cannot run " + command;
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), p)) out.append(buffer.data(), n);
    const int status = pclose(p);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

}  // namespace

std::map<std::string, ZipEntry> ZipEntries(const std::string& bytes)
{
    std::map<std::string, ZipEntry> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!z) {
        if (source) zip_source_free(source);
        ADD_FAILURE() << "not a zip";
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        ZipEntry e;
        e.method = st.comp_method;
        for (const zip_flags_t flags : {zip_flags_t{0}, zip_flags_t{ZIP_FL_COMPRESSED}}) {
            std::string& into = flags ? e.raw : e.content;
            zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), flags);
            into.resize(flags ? st.comp_size : st.size);
            if (!f || zip_fread(f, into.data(), into.size()) != static_cast<zip_int64_t>(into.size()))
                ADD_FAILURE() << "cannot read " << st.name;
            if (f) zip_fclose(f);
        }
        entries[st.name] = e;
    }
    zip_discard(z);
    return entries;
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    zip_source_keep(source);
    for (const auto& [name, content] : entries) {
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    EXPECT_EQ(zip_close(z), 0);
    std::string out;
    zip_source_open(source);
    char buffer[8192];
    for (zip_int64_t n; (n = zip_source_read(source, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    zip_source_close(source);
    zip_source_free(source);
    return out;
}

std::string FormWorkbook(const std::string& dataSheetName)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    auto rel = [](const char* id, const char* type, const char* target) {
        return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kRel + "/" + type +
               "\" Target=\"" + target + "\"/>";
    };
    return MakeZip({
        {"[Content_Types].xml",
         decl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + ct + "sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + ct + "worksheet+xml\"/>"
                "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + ct + "styles+xml\"/>"
                "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + ct + "sharedStrings+xml\"/>"
                "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"" + ct + "calcChain+xml\"/>"
                "</Types>"},
        {"_rels/.rels", decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                            rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
        {"xl/workbook.xml",
         decl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><sheets>"
                "<sheet name=\"Instructions\" sheetId=\"1\" r:id=\"rId1\"/>"
                "<sheet name=\"" + dataSheetName + "\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                "<definedNames><definedName name=\"ObserverCell\">'" + dataSheetName +
                "'!$D$9</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
             rel("rId1", "worksheet", "worksheets/sheet1.xml") +
             rel("rId2", "worksheet", "/xl/worksheets/sheet2.xml") + rel("rId3", "styles", "styles.xml") +
             rel("rId4", "sharedStrings", "sharedStrings.xml") + rel("rId5", "calcChain", "calcChain.xml") +
             "</Relationships>"},
        {"xl/styles.xml",
         decl + "<styleSheet xmlns=\"" + kMain + "\">"
                "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
                "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
                "<font><b/><sz val=\"14\"/><name val=\"Calibri\"/></font></fonts>"
                "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
                "<fill><patternFill patternType=\"gray125\"/></fill>"
                "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
                "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
                "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFill=\"1\"/></cellXfs>"
                "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                "</styleSheet>"},
        {"xl/sharedStrings.xml",
         decl + "<sst xmlns=\"" + kMain + "\" count=\"4\" uniqueCount=\"4\">"
                "<si><t>Asteroid Occultation Report Form</t></si><si><t>Observer name here</t></si>"
                "<si><t>Read me first</t></si><si><t xml:space=\"preserve\">Name:  </t></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         decl + "<worksheet xmlns=\"" + kMain + "\"><sheetData>"
                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>"
                "<row r=\"9\"><c r=\"D9\"><v>7</v></c></row></sheetData></worksheet>"},
        {"xl/worksheets/sheet2.xml",
         decl + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel + "\"><dimension ref=\"A1:Y50\"/><sheetData>"
                "<row r=\"1\"><c r=\"G1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                "<row r=\"9\"><c r=\"B9\" t=\"s\"><v>3</v></c><c r=\"D9\" s=\"1\" t=\"s\"><v>1</v></c></row>"
                "<row r=\"33\" spans=\"12:14\"><c r=\"L33\" s=\"2\"><f>0.1*1</f><v>0.1</v></c>"
                "<c r=\"N33\" s=\"2\"/></row>"
                "<row r=\"50\"><c r=\"B50\" s=\"2\"><f>SUM(L33:N33)</f><v>0.1</v></c>"
                "<c r=\"Y50\" t=\"inlineStr\"><is><t>kept inline</t></is></c></row>"
                "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"D9:H9\"/></mergeCells>"
                "<dataValidations count=\"1\"><dataValidation type=\"decimal\" allowBlank=\"1\" "
                "showInputMessage=\"1\" prompt=\"Seconds&#10;at 68 %\" sqref=\"L33:N33\">"
                "<formula1>0</formula1><formula2>100</formula2></dataValidation></dataValidations>"
                "</worksheet>"},
        {"xl/calcChain.xml",
         decl + "<calcChain xmlns=\"" + kMain + "\"><c r=\"L33\" i=\"2\"/><c r=\"B50\"/></calcChain>"},
    });
}

std::string PythonWithOpenpyxl()
{
    for (const char* python : {LUMENTRACE_PYTHON, "/usr/bin/python3", "python3"}) {
        if (std::string(python).empty()) continue;
        if (Run(std::string(python) + " -c 'import openpyxl'").empty()) return python;
    }
    return {};
}

std::string CompareWorkbooks(const std::filesystem::path& original, const std::filesystem::path& filled,
                             const std::vector<FormCell>& expected)
{
    const std::filesystem::path list = filled.parent_path() / "expected.txt";
    {
        std::ofstream out(list, std::ios::binary);
        for (const FormCell& c : expected) {
            char number[64];
            std::snprintf(number, sizeof number, "%.17g", c.value);
            const bool any = !c.number && c.text == kAnyValue;
            out << c.ref << '\t' << (c.number ? "n" : any ? "a" : "s") << '\t'
                << (c.number ? number : any ? "" : c.text) << '\n';
        }
    }
    return Run(PythonWithOpenpyxl() + " " + LUMENTRACE_FORMS_DATA "/compare_workbooks.py '" +
               original.string() + "' '" + filled.string() + "' '" + list.string() + "'");
}

}  // namespace lumentrace::forms::test
