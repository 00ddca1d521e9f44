#pragma once
// IOTA's "Asteroid Occultation Report Form": the observer's own workbook, its sheet DATA
// filled with the observation and every other part of it kept (other entries of the zip
// byte for byte, the sheet's other cells, styles and formulas as they were). Read and
// written through libzip and pugixml. Standard C++ only.

#include <string>
#include <string_view>
#include <vector>

#include "forms/observation.h"

namespace lumentrace::forms {

// One cell that the form takes: a number, or a text when !number.
struct FormCell {
    std::string ref;  // "D9"
    bool number = false;
    double value = 0;
    std::string text; // UTF-8
};

// The cells of sheet DATA for the observation: the date (D5 year, K5 month, P5 day), the
// asteroid (E7 number, K7 name), the star (S7 catalogue, X7 number), the observer (D9),
// the site (E18 longitude, J18 E/W, N18 latitude, R18 N/S, V18 altitude, W18 its unit),
// the analysis tool (O23), the exposure (P25, s), D's time (F32 h, H32 min, J32 s), its
// 68 / 95 / 99.7 % half-widths (L33, M33, N33, s), R's half-widths (L35..N35) and time
// (F36, H36, J36), the SNR (W40) and the comment (D43). Unknown details are left out.
std::vector<FormCell> IotaCells(const Observation& o);

struct FilledWorkbook {
    bool ok = false;
    std::string problem; // names the form and what is wrong, when !ok
    std::string bytes;   // the filled workbook
};

// "" or why `bytes` (the file `name`) is not a workbook with a sheet DATA.
std::string CheckIotaForm(std::string_view bytes, const std::string& name);

// The workbook with `cells` written into sheet DATA.
FilledWorkbook FillWorkbook(std::string_view bytes, const std::string& name,
                            const std::vector<FormCell>& cells);

}  // namespace lumentrace::forms
