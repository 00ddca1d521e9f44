// The option table: a choice written back as a command line reads as the same choice, and
// the limits are where the library and the picker put them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trail/command_options.h"

namespace lumentrace::trail {
namespace {

TEST(CommandOptionsTest, WrittenChoicesReadBackAsTheSame)
{
    struct Case {
        const char* name;
        TrailOptions options;
        std::vector<std::string> words;
    };
    TrailOptions every;
    every.find.direction = Direction::Vertical;
    every.find.near = std::pair<double, double>(600.3, 80.1);
    every.extract.reverse = true;
    every.extract.method = Method::Aperture;
    every.extract.halfWidth = 6.5;
    every.extract.bin = 3;
    every.extract.gain = 0.1 + 0.2; // digits a short form would lose
    every.extract.readNoise = 0;
    every.uncertainty = 0.05;
    every.clock.startDelay = 0.3;
    every.clock.endDelay = -0.015;
    every.clock.source = TimeSource::Ntp;
    const Case cases[] = {
        {"defaults", {}, {"a.fits"}},
        {"every option",
         every,
         {"a.fits", "--near", "600.3,80.1", "--vertical", "--reverse", "--method", "aperture",
          "--half-width", "6.5", "--bin", "3", "--uncertainty", "0.05", "--start-delay", "0.3",
          "--end-delay", "-0.015", "--time-source", "ntp", "--gain", "0.30000000000000004",
          "--read-noise", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> words = CommandArguments("a.fits", c.options);
        EXPECT_EQ(words, c.words);
        CommandChoices read;
        ASSERT_EQ(ParseCommand(words, read), "");
        EXPECT_EQ(read.image, "a.fits");
        EXPECT_EQ(read.options.find.direction, c.options.find.direction);
        EXPECT_EQ(read.options.find.near, c.options.find.near);
        EXPECT_EQ(read.options.extract.reverse, c.options.extract.reverse);
        EXPECT_EQ(read.options.extract.method, c.options.extract.method);
        EXPECT_EQ(read.options.extract.halfWidth, c.options.extract.halfWidth);
        EXPECT_EQ(read.options.extract.bin, c.options.extract.bin);
        EXPECT_EQ(read.options.extract.gain, c.options.extract.gain);
        EXPECT_EQ(read.options.extract.readNoise, c.options.extract.readNoise);
        EXPECT_EQ(read.options.uncertainty, c.options.uncertainty);
        EXPECT_EQ(read.options.clock.startDelay, c.options.clock.startDelay);
        EXPECT_EQ(read.options.clock.endDelay, c.options.clock.endDelay);
        EXPECT_EQ(read.options.clock.source, c.options.clock.source);
    }
}

TEST(CommandOptionsTest, LimitsAreTheLibrarys)
{
    struct Case {
        std::vector<std::string> words;
        std::string problem;
    };
    const std::string bin = std::to_string(kMaxBin);
    const Case cases[] = {
        {{"a.fits", "--bin", bin}, ""},
        {{"a.fits", "--bin=" + std::to_string(kMaxBin + 1)},
         "--bin needs a whole number from 1 to " + bin},
        {{"a.fits", "--half-width", "200"}, ""},
        {{"a.fits", "--half-width", "200.1"},
         "--half-width must be more than 0 and at most 200 pixels"},
        {{"a.fits", "--uncertainty", "1000"},
         "--uncertainty must be 0 or more seconds, below 1000"},
        {{"a.fits", "--gain", "x"}, "--gain needs electrons per ADU, not \"x\""},
        {{"a.fits", "--out"}, "--out needs a base name"},
        {{"a.fits", "--start-delay", "-10"}, ""},
        {{"a.fits", "--end-delay", "10.5"}, "--end-delay must be within 10 seconds either way"},
        {{"a.fits", "--time-source", "atomic"},
         "--time-source needs gps, ntp, pc or unknown, not \"atomic\""},
        // The comparison is measured over the fitted event; the threshold is the fit's.
        {{"a.fits", "--fit", "--threshold", "0.01", "--compare", "10,20.5"}, ""},
        {{"a.fits", "--compare", "10,20"}, "--compare needs --fit"},
        {{"a.fits", "--threshold", "0.01"}, "--threshold needs --fit"},
        // The forms are made from the fit; the observer file and the IOTA form feed them.
        {{"a.fits", "--fit", "--forms", "--observer", "me.txt", "--iota-form", "f.xlsx"}, ""},
        {{"a.fits", "--forms"}, "--forms needs --fit"},
        {{"a.fits", "--fit", "--observer", "me.txt"}, "--observer needs --forms"},
        {{"a.fits", "--fit", "--iota-form", "f.xlsx"}, "--iota-form needs --forms"},
        {{"a.fits", "--fit", "--forms", "--iota-form"}, "--iota-form needs an xlsx file name"},
        {{"a.fits", "--fit", "--threshold", "1"},
         "--threshold needs a probability above 0 and below 1"},
        {{"a.fits", "--fit", "--compare", "10"}, "--compare needs X,Y in pixels, not \"10\""},
    };
    for (const Case& c : cases) {
        CommandChoices read;
        EXPECT_EQ(ParseCommand(c.words, read), c.problem) << c.words.back();
    }
}

TEST(CommandOptionsTest, UsageListsEveryOptionInItsColumn)
{
    const std::string usage = CommandUsage();
    for (const char* line : {"  --near X,Y          a point on or near the target trail",
                             "                      (default: the brightest trail)\n",
                             "  --horizontal        the trail runs along the rows",
                             "  --read-noise E      electrons (default: header RDNOISE"})
        EXPECT_NE(usage.find(line), std::string::npos) << line;
}

} // namespace
} // namespace lumentrace::trail
