// The picker's choices as the library's options and as the command line that must give
// the same files, and the typed gain and read noise it takes or refuses.

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <optional>

#include "trail/numbers.h"
#include "picker/choices.h"
#include "picker/picker_fixture.h"

namespace lumentrace::picker::test {
namespace {

// The number after an option, read as the command reads it.
double CommandReads(const QString& text)
{
    const std::string bytes = text.toStdString();
    const char* end = nullptr;
    const double v = trail::ParseNumberC(bytes.c_str(), &end);
    EXPECT_EQ(*end, '\0') << bytes;
    return v;
}

TEST(PickerChoicesTest, GainAndReadNoiseReachTheOptionsAndTheCommandLineExactly)
{
    // The shown command must not follow the user's decimal comma.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    struct Case {
        const char* name;
        std::optional<double> gain;      // electrons per ADU
        std::optional<double> readNoise; // electrons
        bool reverseAndBin;
        QStringList options; // after --near
    };
    const Case cases[] = {
        {"neither: the header's", {}, {}, false, {}},
        {"gain", 2.5, {}, false, {"--gain", "2.5"}},
        {"read noise", {}, 8, false, {"--read-noise", "8"}},
        {"digits a short form would lose",
         0.1 + 0.2,
         1.0 / 3,
         false,
         {"--gain", "0.30000000000000004", "--read-noise", "0.3333333333333333"}},
        {"after the other choices",
         1.5e-3,
         12.25,
         true,
         {"--reverse", "--bin", "2", "--gain", "0.0015", "--read-noise", "12.25"}},
    };
    const Point near{600.3, 80.1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickerChoices choices;
        choices.gain = c.gain;
        choices.readNoise = c.readNoise;
        if (c.reverseAndBin) {
            choices.reverse = true;
            choices.bin = 2;
        }
        const trail::TrailOptions options = ToOptions(choices, near);
        EXPECT_EQ(options.extract.gain, c.gain);
        EXPECT_EQ(options.extract.readNoise, c.readNoise);

        const QStringList args = CommandArguments("night.fits", choices, near);
        EXPECT_EQ(args, QStringList({"night.fits", "--near", "600.3,80.1"}) + c.options);
        // Each value reads back as the very double the window extracted with.
        for (qsizetype i = 3; i + 1 < args.size(); ++i) {
            if (args[i] == "--gain") {
                EXPECT_EQ(CommandReads(args[i + 1]), *c.gain);
            }
            if (args[i] == "--read-noise") {
                EXPECT_EQ(CommandReads(args[i + 1]), *c.readNoise);
            }
        }
    }
    QLocale::setDefault(before);
}

TEST(PickerChoicesTest, TypedNumbersAreTakenInTheLocalesFormOrWithAPointAndOthersRefused)
{
    const QLocale c = QLocale::c();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* text;
        QLocale locale;
        bool ok;
        std::optional<double> value;
        ZeroAllowed zero = ZeroAllowed::No;
    };
    const Case cases[] = {
        {"", c, true, {}},         // empty: the header's
        {"   ", german, true, {}}, // blanks alone are empty too
        {" 2.5 ", c, true, 2.5},
        {"2,5", german, true, 2.5}, // the user's decimal comma
        {"2.5", german, true, 2.5}, // and the point the command takes
        {"1e-3", c, true, 0.001},
        {"1,500", english, false, {}}, // a group separator is no gain of 1500
        {"1.500,5", german, false, {}},
        {"2,5", english, false, {}},
        {"0", c, false, {}},
        {"0", c, true, 0.0, ZeroAllowed::Yes}, // a read noise of 0, as the command takes
        {"-0", c, true, 0.0, ZeroAllowed::Yes},
        {"-1.5", c, false, {}, ZeroAllowed::Yes},
        {"inf", c, false, {}},
        {"nan", c, false, {}},
        {"1e999", c, false, {}},
        {"abc", c, false, {}},
        {"2.5 e-", c, false, {}},
    };
    for (const Case& k : cases) {
        bool ok = !k.ok;
        const std::optional<double> v = ParseTypedNumber(k.text, k.locale, k.zero, ok);
        EXPECT_EQ(v, k.value) << k.text;
        if (v) {
            EXPECT_FALSE(std::signbit(*v)) << k.text;
        }
        EXPECT_EQ(ok, k.ok) << k.text;
    }
}

} // namespace
} // namespace lumentrace::picker::test
