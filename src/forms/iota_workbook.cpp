#include "forms/iota_workbook.h"

#include <zip.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "forms/report_texts.h"

namespace lumentrace::forms {

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

// The archive over a copy of `bytes`, read and written in memory; `source` stays alive
// after the archive closes, holding what it wrote.
struct Archive {
    Zip zip;
    zip_source_t* source = nullptr;
    std::string problem;
    ~Archive()
    {
        zip.reset();
        if (source) zip_source_free(source);
    }
};

void Open(Archive& a, std::string_view bytes, const std::string& name)
{
    zip_error_t error;
    zip_error_init(&error);
    if (bytes.empty()) {
        a.problem = name + ": not an xlsx workbook (the file is empty)";
        return;
    }
    if (bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
        a.problem = name + ": not an xlsx workbook but an Excel 97-2003 one; save it as .xlsx first";
        return;
    }
    // libzip frees the copy with the source (freep = 1).
    void* copy = std::malloc(bytes.size());
    if (!copy) {
        a.problem = name + ": not enough memory to read the form";
        return;
    }
    std::memcpy(copy, bytes.data(), bytes.size());
    a.source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
    if (!a.source) {
        std::free(copy);
        a.problem = name + ": cannot be read as a workbook";
        zip_error_fini(&error);
        return;
    }
    zip_t* z = zip_open_from_source(a.source, 0, &error);
    if (!z) {
        a.problem = name + ": not an xlsx workbook (" + zip_error_strerror(&error) + ")";
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    // The archive now shares the source; ours outlives its closing.
    zip_source_keep(a.source);
    a.zip.reset(z);
}

std::optional<std::string> Entry(zip_t* z, const std::string& path)
{
    const zip_int64_t index = zip_name_locate(z, path.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE) || stat.size > (256u << 20))
        return std::nullopt;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
    if (!f) return std::nullopt;
    std::string text(stat.size, '\0');
    const zip_int64_t read = zip_fread(f, text.data(), stat.size);
    zip_fclose(f);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) return std::nullopt;
    return text;
}

bool Load(pugi::xml_document& doc, const std::string& text)
{
    return doc.load_buffer(text.data(), text.size(), pugi::parse_full & ~pugi::parse_wnorm_attribute);
}

std::string Saved(const pugi::xml_document& doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The element's name without its namespace prefix.
std::string_view Local(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string Prefix(const pugi::xml_node& n)
{
    std::string_view name = n.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

pugi::xml_node Child(const pugi::xml_node& n, std::string_view local)
{
    for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element && Local(c) == local) return c;
    return {};
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The zip path of sheet DATA, or "" with `problem` set.
std::string DataSheetPath(zip_t* z, const std::string& name, std::string& problem)
{
    const std::optional<std::string> workbook = Entry(z, "xl/workbook.xml");
    const std::optional<std::string> rels = Entry(z, "xl/_rels/workbook.xml.rels");
    pugi::xml_document wb, rd;
    if (!workbook || !rels || !Load(wb, *workbook) || !Load(rd, *rels)) {
        problem = name + ": not an xlsx workbook (no readable xl/workbook.xml)";
        return {};
    }
    std::string id;
    const pugi::xml_node sheets = Child(wb.document_element(), "sheets");
    for (pugi::xml_node s : sheets.children()) {
        if (Local(s) != "sheet" || !SameName(s.attribute("name").value(), "DATA")) continue;
        for (pugi::xml_attribute a : s.attributes()) {
            const std::string_view an = a.name();
            if (an.size() > 3 && an.substr(an.size() - 3) == ":id") id = a.value();
        }
    }
    if (id.empty()) {
        problem = name + ": the workbook has no sheet named DATA (is it IOTA's report form?)";
        return {};
    }
    for (pugi::xml_node r : rd.document_element().children()) {
        if (Local(r) != "Relationship" || id != r.attribute("Id").value()) continue;
        std::string target = r.attribute("Target").value();
        if (!target.empty() && target[0] == '/') return target.substr(1);
        return "xl/" + target;
    }
    problem = name + ": the workbook's sheet DATA has no part";
    return {};
}

// Column number (A = 1) and row of "D9"; {0, 0} when it is not a cell reference.
std::pair<int, int> CellPosition(std::string_view ref)
{
    int column = 0, row = 0;
    size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
        column = column * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (i == 0 || i == ref.size()) return {0, 0};
    for (; i < ref.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(ref[i]))) return {0, 0};
        row = row * 10 + (ref[i] - '0');
    }
    return {column, row};
}

std::string NumberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

// Writes one cell into sheetData, keeping its style; its formula (if any) gives way.
// Returns whether a formula was dropped.
bool SetCell(pugi::xml_node sheetData, const std::string& prefix, const FormCell& cell)
{
    const auto [column, row] = CellPosition(cell.ref);
    pugi::xml_node rowNode;
    for (pugi::xml_node r : sheetData.children()) {
        if (Local(r) != "row") continue;
        const int n = r.attribute("r").as_int();
        if (n == row) {
            rowNode = r;
            break;
        }
        if (n > row) {
            rowNode = sheetData.insert_child_before((prefix + "row").c_str(), r);
            rowNode.append_attribute("r") = row;
            break;
        }
    }
    if (!rowNode) {
        rowNode = sheetData.append_child((prefix + "row").c_str());
        rowNode.append_attribute("r") = row;
    }
    pugi::xml_node c;
    for (pugi::xml_node x : rowNode.children()) {
        if (Local(x) != "c") continue;
        const int n = CellPosition(x.attribute("r").value()).first;
        if (n == column) {
            c = x;
            break;
        }
        if (n > column) {
            c = rowNode.insert_child_before((prefix + "c").c_str(), x);
            c.append_attribute("r") = cell.ref.c_str();
            break;
        }
    }
    if (!c) {
        c = rowNode.append_child((prefix + "c").c_str());
        c.append_attribute("r") = cell.ref.c_str();
    }
    bool formula = false;
    for (pugi::xml_node x = c.first_child(); x;) {
        pugi::xml_node next = x.next_sibling();
        if (Local(x) == "f") formula = true;
        c.remove_child(x);
        x = next;
    }
    c.remove_attribute("t");
    if (cell.number) {
        c.append_child((prefix + "v").c_str()).text() = NumberText(cell.value).c_str();
    } else {
        c.append_attribute("t") = "inlineStr";
        pugi::xml_node t = c.append_child((prefix + "is").c_str()).append_child((prefix + "t").c_str());
        t.append_attribute("xml:space") = "preserve";
        t.text() = cell.text.c_str();
    }
    return formula;
}

// The calculation chain without the cells that no longer hold a formula; a cell's sheet
// index, when it is left out, is the one before it.
std::string WithoutChainCells(const std::string& chain, int sheetIndex,
                              const std::vector<std::string>& refs)
{
    pugi::xml_document doc;
    if (!Load(doc, chain)) return chain;
    int index = 0;
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node c = root.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (Local(c) == "c") {
            if (pugi::xml_attribute i = c.attribute("i")) index = i.as_int();
            bool gone = false;
            for (const std::string& r : refs) gone = gone || (index == sheetIndex && r == c.attribute("r").value());
            if (gone) {
                if (next && Local(next) == "c" && !next.attribute("i") && c.attribute("i"))
                    next.append_attribute("i") = index;
                root.remove_child(c);
            }
        }
        c = next;
    }
    return Saved(doc);
}

// The position of sheet `path` among the workbook's sheets, from 1, as calcChain counts.
int SheetIndex(zip_t* z, const std::string& path)
{
    const std::optional<std::string> workbook = Entry(z, "xl/workbook.xml");
    const std::optional<std::string> rels = Entry(z, "xl/_rels/workbook.xml.rels");
    pugi::xml_document wb, rd;
    if (!workbook || !rels || !Load(wb, *workbook) || !Load(rd, *rels)) return 0;
    int index = 0;
    for (pugi::xml_node s : Child(wb.document_element(), "sheets").children()) {
        if (Local(s) != "sheet") continue;
        ++index;
        std::string id;
        for (pugi::xml_attribute a : s.attributes()) {
            const std::string_view an = a.name();
            if (an.size() > 3 && an.substr(an.size() - 3) == ":id") id = a.value();
        }
        for (pugi::xml_node r : rd.document_element().children())
            if (id == r.attribute("Id").value()) {
                std::string t = r.attribute("Target").value();
                t = !t.empty() && t[0] == '/' ? t.substr(1) : "xl/" + t;
                if (t == path) return index;
            }
    }
    return 0;
}

bool Replace(zip_t* z, const std::string& path, const std::string& bytes)
{
    const zip_int64_t index = zip_name_locate(z, path.c_str(), 0);
    if (index < 0) return false;
    // libzip reads the data when the archive closes; `bytes` outlives that.
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!s) return false;
    if (zip_file_replace(z, static_cast<zip_uint64_t>(index), s, ZIP_FL_ENC_UTF_8) != 0) {
        zip_source_free(s);
        return false;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    return true;
}

std::optional<std::string> SourceBytes(zip_source_t* source)
{
    if (zip_source_open(source) != 0) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (;;) {
        const zip_int64_t n = zip_source_read(source, buffer, sizeof buffer);
        if (n < 0) {
            zip_source_close(source);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    zip_source_close(source);
    return out;
}

}  // namespace

std::string CheckIotaForm(std::string_view bytes, const std::string& name)
{
    Archive a;
    Open(a, bytes, name);
    if (!a.zip) return a.problem;
    std::string problem;
    const std::string path = DataSheetPath(a.zip.get(), name, problem);
    if (path.empty()) return problem;
    pugi::xml_document sheet;
    const std::optional<std::string> text = Entry(a.zip.get(), path);
    if (!text || !Load(sheet, *text) || !Child(sheet.document_element(), "sheetData"))
        return name + ": the workbook's sheet DATA (" + path + ") cannot be read";
    return {};
}

FilledWorkbook FillWorkbook(std::string_view bytes, const std::string& name,
                            const std::vector<FormCell>& cells)
{
    FilledWorkbook out;
    if (std::string problem = CheckIotaForm(bytes, name); !problem.empty()) {
        out.problem = problem;
        return out;
    }
    Archive a;
    Open(a, bytes, name);
    std::string problem;
    const std::string path = DataSheetPath(a.zip.get(), name, problem);
    pugi::xml_document sheet;
    Load(sheet, *Entry(a.zip.get(), path));
    pugi::xml_node root = sheet.document_element();
    pugi::xml_node sheetData = Child(root, "sheetData");
    const std::string prefix = Prefix(root);
    std::vector<std::string> formulasDropped;
    for (const FormCell& c : cells) {
        if (CellPosition(c.ref).first == 0) continue;
        if (SetCell(sheetData, prefix, c)) formulasDropped.push_back(c.ref);
    }
    const std::string sheetBytes = Saved(sheet);
    std::string chainBytes;
    bool ok = Replace(a.zip.get(), path, sheetBytes);
    if (ok && !formulasDropped.empty()) {
        if (const std::optional<std::string> chain = Entry(a.zip.get(), "xl/calcChain.xml")) {
            chainBytes = WithoutChainCells(*chain, SheetIndex(a.zip.get(), path), formulasDropped);
            ok = Replace(a.zip.get(), "xl/calcChain.xml", chainBytes);
        }
    }
    if (ok) ok = zip_close(a.zip.get()) == 0;
    if (!ok) {
        out.problem = name + ": the filled copy of the form cannot be made";
        return out;
    }
    a.zip.release();
    const std::optional<std::string> written = SourceBytes(a.source);
    if (!written) {
        out.problem = name + ": the filled copy of the form cannot be made";
        return out;
    }
    out.ok = true;
    out.bytes = *written;
    return out;
}

std::vector<FormCell> IotaCells(const Observation& o)
{
    std::vector<FormCell> cells;
    auto number = [&](const char* ref, double v) { cells.push_back({ref, true, v, {}}); };
    auto text = [&](const char* ref, const std::string& t) {
        if (!t.empty()) cells.push_back({ref, false, 0, t});
    };
    const ObserverDetails& d = o.details;
    int y = 0, m = 0, day = 0;
    if (std::sscanf(o.date.c_str(), "%d-%d-%d", &y, &m, &day) == 3) {
        number("D5", y);
        number("K5", m);
        number("P5", day);
    }
    const auto [asteroidNumber, asteroidName] = AsteroidParts(d.asteroid);
    if (!asteroidNumber.empty()) number("E7", std::stod(asteroidNumber));
    text("K7", asteroidName);
    if (const size_t space = d.star.find(' '); space != std::string::npos) {
        text("S7", d.star.substr(0, space));
        text("X7", d.star.substr(space + 1));
    } else {
        text("S7", d.star);
    }
    text("D9", d.observer);
    if (d.longitude) {
        text("E18", SexagesimalText(std::fabs(*d.longitude), 3, 1).substr(1));
        text("J18", *d.longitude < 0 ? "W" : "E");
    }
    if (d.latitude) {
        text("N18", SexagesimalText(std::fabs(*d.latitude), 2, 1).substr(1));
        text("R18", *d.latitude < 0 ? "S" : "N");
    }
    if (d.altitude) {
        number("V18", std::round(*d.altitude));
        text("W18", "m");
    }
    text("O23", o.tool.empty() ? std::string("Lumentrace " LUMENTRACE_VERSION_TEXT) : o.tool);
    if (o.exposureStart && o.exposureEnd) number("P25", *o.exposureEnd - *o.exposureStart);
    // The half-widths rounded up to 1 ms, so that none claims more than the fit.
    auto up = [](double s) { return std::ceil(s * 1000 - 1e-9) / 1000; };
    auto event = [&](const EventTime& e, int timeRow, int errorRow) {
        const long long ms = std::llround(e.seconds * 1000);
        const std::string t = std::to_string(timeRow), r = std::to_string(errorRow);
        number(("F" + t).c_str(), static_cast<double>(ms / 3600000));
        number(("H" + t).c_str(), static_cast<double>(ms / 60000 % 60));
        number(("J" + t).c_str(), static_cast<double>(ms % 60000) / 1000);
        number(("L" + r).c_str(), up(e.Half68()));
        number(("M" + r).c_str(), up(e.Half95()));
        number(("N" + r).c_str(), up(e.Half997()));
    };
    std::string others;
    bool haveD = false, haveR = false;
    if (o.positive)
        for (const EventTime& e : o.events) {
            if (e.code == 'D' && !haveD) {
                event(e, 32, 33);
                haveD = true;
            } else if (e.code == 'R' && !haveR) {
                event(e, 36, 35);
                haveR = true;
            } else {
                others += std::string("; ") + e.code + " " + ClockText(e.seconds, 3, ':') + " +/- " +
                          AccuracyText(e.Half997()) + " s (3 sigma)";
            }
        }
    if (o.snr) number("W40", std::round(*o.snr * 10) / 10);
    std::string comment = "Errors are the fit's 68.3 / 95 / 99.7 % half-widths (the larger half)";
    if (!o.positive) {
        comment = "Negative";
        if (o.exposureStart && o.exposureEnd)
            comment += ": observed from " + ClockText(*o.exposureStart, 2, ':') + " to " +
                       ClockText(*o.exposureEnd, 2, ':') + " UTC";
        if (o.sensitivitySeconds) {
            char s[64];
            std::snprintf(s, sizeof s, "; an event of %.2f s or longer would have shown", *o.sensitivitySeconds);
            comment += s;
        }
    }
    comment += others;
    if (!o.comments.empty()) comment += "; " + o.comments;
    text("D43", comment);
    return cells;
}

}  // namespace lumentrace::forms
