#pragma once
// Shared pieces of the fuzz targets: a main window's logic on a recording surface that
// keeps no calls, a private temporary folder, and the check that no readout ever shows
// a value that is not a number.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "mainwindow/form1.h"
#include "support/recording_surface.h"
#include "support/fake_platform.h"

namespace lumentrace::fuzz {

struct Harness {
    RecordingSurface surface;
    test::FakePlatform platform;
    Form1 form{surface, platform};
    std::filesystem::path folder;

    Harness()
    {
        surface.keepCalls = false;
        // The process id at a fixed width: a path of another length would take loops over
        // it round a different number of times, and a fixed seed must give the same runs.
        char name[32];
        std::snprintf(name, sizeof name, "lumentrace-fuzz-%010d", static_cast<int>(::getpid()));
        folder = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(folder);
        form.Form1_Load();
    }

    void Write(const std::string& name, std::string_view bytes) const
    {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

inline bool LooksLikeNonNumber(const std::string& text)
{
    for (const char* bad : {"nan", "NaN", "inf", "Inf", "INF", "NAN"})
        if (text.find(bad) != std::string::npos) return true;
    return false;
}

// Aborts (a finding) when any readout the logic writes shows NaN or infinity.
inline void CheckReadouts(Form1& f)
{
    for (const Label* l : {&f.Label5, &f.Label6, &f.Label7, &f.Label8, &f.Label9, &f.Label10,
                           &f.Label11, &f.Label13, &f.Label14, &f.Label15, &f.Label18,
                           &f.Label19})
        if (LooksLikeNonNumber(l->Caption())) std::abort();
}

}  // namespace lumentrace::fuzz
