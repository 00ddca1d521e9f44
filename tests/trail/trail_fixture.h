#pragma once
// Shared pieces of the trail-extraction tests: a fresh folder per test, synthetic images
// written there at test time, the command run as a child process, and the truth compared
// with what was extracted.

#include <filesystem>
#include <string>
#include <vector>

#include "synthetic_trail.h"
#include "trail/trail.h"

// A build without Qt has no command to run.
#define SKIP_WITHOUT_COMMAND()                                                                     \
    if (std::string(LUMENTRACE_TRAIL_COMMAND).empty())                                             \
    GTEST_SKIP() << "no lumentrace-trail in this build"

namespace lumentrace::trail::test {

namespace fs = std::filesystem;

// An empty folder named for the running test.
fs::path TempFolder();

// Writes the image to folder/name and fails the test when the generator refuses.
fs::path WriteImage(const fs::path& folder, const std::string& name,
                    const synthetic::SyntheticImage& image,
                    const synthetic::FitsWriteOptions& options = {});

// The whole library run on a file, as the command does it; a failed read or run fails the
// test and returns a result with ok == false.
TrailResult RunOnFile(const fs::path& path, const TrailOptions& options = {});

struct CommandRun {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs lumentrace-trail with the arguments in `folder` (the working folder).
CommandRun RunCommand(const fs::path& folder, const std::vector<std::string>& arguments);

// The bytes of a file; empty when it cannot be read.
std::string Slurp(const fs::path& path);

// Names in a folder, sorted.
std::vector<std::string> FolderNames(const fs::path& folder);

// Along coordinate (FITS counting) at the middle of a sample.
double SampleCentre(const Extraction& ex, const Sample& s);

// True flux of a sample: the truth summed over its bin's columns, ADU.
double TrueSampleFlux(const synthetic::SyntheticImage& image, const Extraction& ex,
                      const Sample& s);

// Samples whose bins lie wholly in [from, to] (along, FITS counting).
std::vector<Sample> SamplesWithin(const Extraction& ex, double from, double to);

} // namespace lumentrace::trail::test
