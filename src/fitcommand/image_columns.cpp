#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fitcommand/profile_fit.h"

namespace lumentrace::fitcommand {

namespace {

// The first field of a line as a whole number, or nothing.
std::optional<int64_t> FirstField(std::string_view line)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    // The field ends at a separator; "12.5" or "12a" is no column number.
    if (j < line.size() && line[j] != ',' && line[j] != ' ' && line[j] != '\t') return {};
    const char* from = line.data() + i + (i < line.size() && line[i] == '+' ? 1 : 0);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(from, line.data() + j, value);
    if (error != std::errc() || end != line.data() + j) return {};
    return value;
}

}  // namespace

std::optional<ImageColumns> ReadImageColumns(std::string_view bytes, size_t rows)
{
    std::vector<int64_t> values;
    bool firstLine = true;
    size_t from = 0;
    while (from < bytes.size()) {
        size_t to = bytes.find_first_of("\r\n", from);
        if (to == std::string_view::npos) to = bytes.size();
        const std::string_view line = bytes.substr(from, to - from);
        from = to + 1;
        if (to < bytes.size() && bytes[to] == '\r' && from < bytes.size() && bytes[from] == '\n')
            ++from;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        const std::optional<int64_t> v = FirstField(line);
        if (!v) {
            // A first line of column names is no row.
            if (firstLine) {
                firstLine = false;
                continue;
            }
            return {};
        }
        firstLine = false;
        values.push_back(*v);
    }
    if (values.size() != rows || rows < 2) return {};
    const int64_t step = values[1] - values[0];
    if (step == 0) return {};
    for (size_t k = 2; k < values.size(); ++k)
        if (values[k] - values[k - 1] != step) return {};
    // Row numbers say nothing that the rows do not.
    if (values[0] == 0 && step == 1) return {};
    ImageColumns c;
    c.step = static_cast<double>(step);
    // Each field is the first column of its sample's bin; the middle lies half a bin on,
    // less half a column.
    const double sign = step > 0 ? 1.0 : -1.0;
    c.first = static_cast<double>(values[0]) + (c.step - sign) / 2;
    return c;
}

}  // namespace lumentrace::fitcommand
