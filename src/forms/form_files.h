#pragma once
// The forms written beside a report: BASE-occult.txt, BASE-sodis.txt, BASE-vizier.dat and,
// given the observer's IOTA form, BASE-iota.xlsx; all of them or none.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "forms/observation.h"

namespace lumentrace::forms {

// The observer's IOTA workbook as read, checked to be one.
struct IotaForm {
    bool ok = false;
    std::string problem; // names the file and what is wrong, when !ok
    std::string name;    // the path as given, for messages
    std::string bytes;
};
IotaForm ReadIotaForm(const std::filesystem::path& path);

struct FormFile {
    std::filesystem::path path;
    std::string bytes;
};

// The files' names for BASE, in the order they are written.
std::vector<std::filesystem::path> FormPaths(const std::filesystem::path& base, bool iota);

struct FormSet {
    bool ok = false;
    std::string problem;
    std::vector<FormFile> files;
};
FormSet MakeForms(const std::filesystem::path& base, const Observation& o, const IotaForm* iota);

// Writes every file beside its place, and only when all are complete moves them in; on
// failure none is written and the earlier files stay. "" or the problem, naming the file.
std::string WriteForms(const std::vector<FormFile>& files);

// One line naming the convention of each form, for the command's output.
std::string FormsNote(bool iota);

}  // namespace lumentrace::forms
