#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rules/cp1252.h"
#include "rules/profile_files.h"
#include "support/fixture.h"

namespace lumentrace {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(LUMENTRACE_TEST_DATA) / "rules" / "data";

TEST(ProfileFiles, ProfilesAreReadOrRefusedWithTheWindowsMessage)
{
    struct Case {
        const char* folder;  // under the data folder
        const char* chosen;
        ProfileProblem problem;
        std::vector<float> intensities;
        const char* infoName;  // last part of the info path; empty when refused
        int infoItems;         // -1: no info file opened
    };
    const Case cases[] = {
        {"", "three_lines_crlf.csv", ProfileProblem::None, {10, 20, 30}, "three_lines_crlf.txt", -1},
        {"", "index_items_ignored.csv", ProfileProblem::None, {10, 20}, "index_items_ignored.txt", -1},
#ifdef _WIN32
        {"upper_case_names", "RUN.CSV", ProfileProblem::None, {10, 20, 30}, "RUN.txt", 8},
#else
        // the info file that differs only in case is found
        {"upper_case_names", "RUN.CSV", ProfileProblem::None, {10, 20, 30}, "RUN.TXT", 8},
#endif
        {"", "no_such_profile.csv", ProfileProblem::CannotOpen, {}, "", -1},
        {"", "run Export.csv", ProfileProblem::ExportReport, {}, "", -1},
        {"", "blank_line_inside.csv", ProfileProblem::Malformed, {}, "", -1},
        {"", "empty.csv", ProfileProblem::Malformed, {}, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const fs::path dir = kData / c.folder;
        const ProfileFiles files = ReadProfileFiles(dir, c.chosen);
        EXPECT_EQ(files.problem, c.problem);
        EXPECT_EQ(files.ok, c.problem == ProfileProblem::None);
        if (files.ok) {
            EXPECT_TRUE(files.message.empty());
            EXPECT_EQ(files.intensities, c.intensities);
            EXPECT_EQ(files.infoPath.filename(), fs::path(c.infoName));
            EXPECT_EQ(files.info.has_value(), c.infoItems >= 0);
            if (files.info) {
                EXPECT_EQ(files.info->items, c.infoItems);
            }
        } else {
            EXPECT_TRUE(files.infoPath.empty());
            EXPECT_TRUE(files.exportPath.empty());
        }

        // The window loads the same values, or shows the same refusal and keeps its state.
        test::Fixture fx;
        const bool loaded = fx.form.LoadFromDialog(dir, c.chosen);
        EXPECT_EQ(loaded, files.ok);
        if (files.ok) {
            EXPECT_TRUE(fx.platform.messages.empty());
            EXPECT_EQ(fx.form.ProfilePath, files.profilePath);
            EXPECT_EQ(fx.form.InfoPath, files.infoPath);
            EXPECT_EQ(fx.form.ExportPath, files.exportPath);
            EXPECT_EQ(fx.form.LastIndex + 1, static_cast<int>(files.intensities.size()));
            EXPECT_EQ(fx.form.InfoLoaded, files.info && files.info->complete() ? 1 : 0);
        } else {
            ASSERT_EQ(fx.platform.messages.size(), 1u);
            EXPECT_EQ(fx.platform.messages[0], files.message);
        }
    }
}

TEST(ProfileFiles, RefusalMessagesNameTheFileAndWhatIsWrong)
{
    const fs::path missing = kData / "no_such_profile.csv";
    EXPECT_EQ(ReadProfileFiles(kData, "no_such_profile.csv").message,
              "Cannot open the profile " + PathText(missing) +
                  "\nThe file is missing or cannot be read. Nothing was changed.");
    const fs::path report = kData / "run Export.csv";
    EXPECT_EQ(ReadProfileFiles(kData, "run Export.csv").message,
              PathText(report) +
                  " is an exported report, not a profile.\nChoose the profile it was made "
                  "from, the file without \" Export\" in its name. Nothing was changed.");
    const fs::path blank = kData / "blank_line_inside.csv";
    const std::string message = ReadProfileFiles(kData, "blank_line_inside.csv").message;
    EXPECT_EQ(message.rfind("Cannot load the profile " + PathText(blank) + "\nLine 2: ", 0), 0u)
        << message;
}

TEST(ProfileFiles, InfoItemsAsFarAsTheFileGivesThem)
{
    struct Case {
        const char* file;
        int items;
        bool complete;
        const char* eventDate;
        const char* uncertainty;
        const char* line4;
    };
    const Case cases[] = {
        {"info_complete.txt", 8, true, "2018-11-05", "0.01",
         "P1250.00   reference line  03:14:21.26"},
        {"info_seven_items.txt", 7, false, "2018-11-07", "0.03", ""},
        {"info_four_items.txt", 4, false, "2018-11-06", "0.02", ""},
        // items past the eighth are not read; the fields keep the items whole
        {"info_long_items_and_extra_items.txt", 8, true, "2018-11-09", "0.005",
         "P 400.00   reference line  06:00:04.00"},
    };
    const fs::path dir = fs::path(testing::TempDir()) / "lumentrace_profile_files_info";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "run.csv", std::ios::binary) << "0,10\r\n1,20\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::copy_file(kData / c.file, dir / "run.txt", fs::copy_options::overwrite_existing);
        const ProfileFiles files = ReadProfileFiles(dir, "run.csv");
        ASSERT_TRUE(files.ok);
        ASSERT_TRUE(files.info);
        EXPECT_EQ(files.info->items, c.items);
        EXPECT_EQ(files.info->complete(), c.complete);
        EXPECT_EQ(files.info->eventDate, c.eventDate);
        EXPECT_EQ(files.info->timingUncertainty, c.uncertainty);
        EXPECT_EQ(files.info->referenceLines[3], c.line4);
    }
    fs::remove(dir / "run.txt");
    EXPECT_FALSE(ReadProfileFiles(dir, "run.csv").info);
}

// Files that run on past any profile or information file are refused at their bound, in
// the window as in the fit, and an information file's tail after its items still loads.
TEST(ProfileFiles, FilesThatRunOnAreRefusedAtTheirBound)
{
    const fs::path dir = fs::path(testing::TempDir()) / "lumentrace_profile_files_bounds";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string pairs = "0,10\r\n1,20\r\n";
    std::ofstream(dir / "long.csv", std::ios::binary) << pairs << std::string(kMostProfileBytes, '\n');
    std::ofstream(dir / "endless.csv", std::ios::binary) << pairs;
    std::ofstream(dir / "endless.txt", std::ios::binary)
        << "2018-11-05\r\n03:00:00.00\r\n" << std::string(kMostInfoBytes, 'x');
    std::ofstream(dir / "notes.csv", std::ios::binary) << pairs;
    std::ofstream(dir / "notes.txt", std::ios::binary)
        << "2018-11-05\r\n03:00:00.00\r\n03:00:32.00\r\n0.01\r\n\r\n\r\n\r\n\r\n"
        << std::string(kMostInfoBytes, 'x');
    struct Case {
        fs::path folder;
        const char* chosen;
        std::string message;  // empty: loads
    };
    const Case cases[] = {
        {dir, "long.csv",
         "Cannot load the profile " + PathText(dir / "long.csv") +
             "\nThe file is longer than 16 MB, more than a profile the table holds can be.\n"
             "Nothing was changed."},
        {dir, "endless.csv",
         "Cannot load the profile " + PathText(dir / "endless.csv") + "\nIts information file " +
             PathText(dir / "endless.txt") +
             " runs on for more than 1 MB before its last item.\nNothing was changed."},
        {dir, "notes.csv", ""},
#ifndef _WIN32
        {"/dev", "zero",
         "Cannot load the profile /dev/zero\nThe file is longer than 16 MB, more than a profile "
         "the table holds can be.\nNothing was changed."},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const ProfileFiles files = ReadProfileFiles(c.folder, c.chosen);
        EXPECT_EQ(files.ok, c.message.empty());
        EXPECT_EQ(files.message, c.message);
        if (files.ok) {
            ASSERT_TRUE(files.info);
            EXPECT_EQ(files.info->items, kInfoItems);
        }
        test::Fixture fx;
        EXPECT_EQ(fx.form.LoadFromDialog(c.folder, c.chosen), files.ok);
        if (!files.ok) {
            ASSERT_EQ(fx.platform.messages.size(), 1u);
            EXPECT_EQ(fx.platform.messages[0], c.message);
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lumentrace
