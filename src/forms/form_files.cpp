#include "forms/form_files.h"

#include <fstream>
#include <iterator>

#include "fileio/replace_file.h"
#include "forms/iota_workbook.h"
#include "forms/report_texts.h"

namespace lumentrace::forms {

IotaForm ReadIotaForm(const std::filesystem::path& path)
{
    IotaForm form;
    form.name = path.string();
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    if (!in || std::filesystem::is_directory(path, error)) {
        form.problem = form.name + ": the IOTA form cannot be read";
        return form;
    }
    form.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        form.problem = form.name + ": the IOTA form cannot be read";
        return form;
    }
    form.problem = CheckIotaForm(form.bytes, form.name);
    form.ok = form.problem.empty();
    return form;
}

std::vector<std::filesystem::path> FormPaths(const std::filesystem::path& base, bool iota)
{
    std::vector<std::filesystem::path> paths;
    for (const char* suffix : {"-occult.txt", "-sodis.txt", "-vizier.dat"})
        paths.push_back(std::filesystem::path(base) += suffix);
    if (iota) paths.push_back(std::filesystem::path(base) += "-iota.xlsx");
    return paths;
}

FormSet MakeForms(const std::filesystem::path& base, const Observation& o, const IotaForm* iota)
{
    FormSet set;
    const std::vector<std::filesystem::path> paths = FormPaths(base, iota != nullptr);
    set.files.push_back({paths[0], OccultRecord(o)});
    set.files.push_back({paths[1], SodisReport(o)});
    set.files.push_back({paths[2], VizierLightCurve(o)});
    if (iota) {
        const FilledWorkbook filled = FillWorkbook(iota->bytes, iota->name, IotaCells(o));
        if (!filled.ok) {
            set.problem = filled.problem;
            set.files.clear();
            return set;
        }
        set.files.push_back({paths[3], filled.bytes});
    }
    set.ok = true;
    return set;
}

std::string WriteForms(const std::vector<FormFile>& files)
{
    std::vector<std::filesystem::path> temporaries;
    auto discard = [&](size_t from) {
        for (size_t i = from; i < temporaries.size(); ++i) fileio::Discard(temporaries[i]);
    };
    for (const FormFile& f : files) {
        std::error_code error;
        if (std::filesystem::is_directory(f.path, error)) {
            discard(0);
            return f.path.string() + ": a folder of that name is in the way";
        }
        const fileio::Temporary t = fileio::WriteBeside(f.path, f.bytes);
        if (t.path.empty()) {
            discard(0);
            return f.path.string() + ": cannot be written (" + t.reason + ")";
        }
        temporaries.push_back(t.path);
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (std::string why = fileio::MoveOver(temporaries[i], files[i].path); !why.empty()) {
            discard(i + 1);
            return files[i].path.string() + ": cannot be written (" + why + ")";
        }
    return {};
}

std::string FormsNote(bool iota)
{
    std::string note = "Forms: Occult's record and SODIS give 3 sigma (the larger half of the 99.7 % "
                       "interval); the light curve is scaled to a maximum of 9524";
    if (iota) note += "; the IOTA form gives the 68.3, 95 and 99.7 % half-widths";
    return note + ".";
}

}  // namespace lumentrace::forms
