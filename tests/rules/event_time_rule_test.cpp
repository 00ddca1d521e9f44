#include <gtest/gtest.h>

#include <string>

#include "support/timed_trail.h"
#include "rules/day_number.h"
#include "rules/event_time_rule.h"

namespace lumentrace {
namespace {

constexpr double kSecond = 1.0 / 86400;  // days
constexpr double kThreeAm = kBaseMidnight + 3.0 / 24;
using test::RefLines;

const MarkPositions kMarks{100, 300, 350, 1100};
const ExposureTexts kExposure{"03:00:00.00", "03:00:10.00"};

std::string Line(const char* position7, const char* time11)
{
    return test::TimedTrail::RefLineText(position7, time11);
}

TEST(EventTimeRule, WorkedEvents)
{
    struct Case {
        const char* name;
        ExposureTexts exposure;
        ReferenceLines references;
        double dis, re;  // seconds after the exposure start
        const char *disText, *reText, *disFine, *reFine;
        double span;  // seconds
    };
    // Marks 100, 300, 350, 1100 over 10 s: 10 s / 1000 samples.
    const Case cases[] = {
        {"plain", kExposure, {}, 2.0, 2.5, "03:00:02.00", "03:00:02.50", "03:00:02.000",
         "03:00:02.500", 10},
        // Evenly spaced lines: r2 = r3 = 1, each event 0.005 s inward.
        {"even lines", kExposure,
         RefLines("03:00:01.00", "03:00:02.00", "03:00:03.00", "03:00:04.00"), 2.005, 2.495,
         "03:00:02.01", "03:00:02.50", "03:00:02.005", "03:00:02.495", 10},
        // Line 2's time held as a single is 10802.2001953 s: r2 = 1.2001953.
        {"slow first stretch", kExposure,
         RefLines("03:00:01.00", "03:00:02.20", "03:00:03.00", "03:00:04.00"), 2.40539, 2.495,
         "03:00:02.41", "03:00:02.50", "03:00:02.406", "03:00:02.495", 10},
        // Lines not read whole leave the drift rate alone.
        {"lines not loaded", kExposure,
         {false, RefLines("03:00:01.00", "03:00:02.20", "03:00:03.00", "03:00:04.00").lines}, 2.0,
         2.5, "03:00:02.00", "03:00:02.50", "03:00:02.000", "03:00:02.500", 10},
        {"across midnight", {"23:59:50.00", "00:00:10.00"}, {}, 4.0, 5.0, "23:59:54.00",
         "23:59:55.00", "23:59:54.000", "23:59:55.000", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EventTimes t = ComputeEventTimes(4, kMarks, c.exposure, c.references);
        ASSERT_EQ(t.outcome, EventTimesOutcome::Computed);
        EXPECT_TRUE(t.startRead && t.endRead);
        EXPECT_NEAR((t.endJD - t.startJD) / kSecond, c.span, 1e-4);
        // day numbers near 1.7e6 resolve 20 us
        EXPECT_NEAR((t.disappearanceJD - t.startJD) / kSecond, c.dis, 5e-5);
        EXPECT_NEAR((t.reappearanceJD - t.startJD) / kSecond, c.re, 5e-5);
        EXPECT_EQ(t.duration, static_cast<float>((t.reappearanceJD - t.disappearanceJD) * 86400));
        EXPECT_EQ(t.disappearanceText, c.disText);
        EXPECT_EQ(t.reappearanceText, c.reText);
        EXPECT_EQ(t.disappearanceTextFine, c.disFine);
        EXPECT_EQ(t.reappearanceTextFine, c.reFine);
    }
    EXPECT_NEAR(ComputeEventTimes(4, kMarks, kExposure, {}).startJD, kThreeAm, 1e-9);
}

TEST(EventTimeRule, StopsWithTheReason)
{
    struct Case {
        const char* name;
        int markCount;
        MarkPositions marks;
        ExposureTexts exposure;
        ReferenceLines references;
        EventTimesOutcome outcome;
        bool startRead, endRead;
    };
    const ReferenceLines even =
        RefLines("03:00:01.00", "03:00:02.00", "03:00:03.00", "03:00:04.00");
    ReferenceLines p2AtP1 = even;
    p2AtP1.lines[1] = Line(" 200.00", "03:00:02.00");
    ReferenceLines t4AtT1 = even;
    t4AtT1.lines[3] = Line(" 800.00", "03:00:01.00");
    // Line 1 at the position of line 2, 3 or 4: p2 = p1, p3 = p1, p4 = p1.
    ReferenceLines p1AtP2 = even, p1AtP3 = even, p1AtP4 = even;
    p1AtP2.lines[0] = Line(" 400.00", "03:00:01.00");
    p1AtP3.lines[0] = Line(" 600.00", "03:00:01.00");
    p1AtP4.lines[0] = Line(" 800.00", "03:00:01.00");
    ReferenceLines unreadable = even;
    unreadable.lines[3] = Line(" 800.00", "03:00:1e999");
    using O = EventTimesOutcome;
    const Case cases[] = {
        {"three marks", 3, kMarks, kExposure, {}, O::NotFourMarks, false, false},
        {"fifth click", 5, kMarks, kExposure, {}, O::NotFourMarks, false, false},
        {"same texts", 4, kMarks, {"03:00:00.00", "03:00:00.00"}, {}, O::SameTexts, false, false},
        {"one colon", 4, kMarks, {"12:34", "03:00:10.00"}, {}, O::IllegalText, false, false},
        {"nothing before", 4, kMarks, {":12:34", "03:00:10.00"}, {}, O::IllegalText, false, false},
        {"nothing between", 4, kMarks, {"12::34", "03:00:10.00"}, {}, O::IllegalText, false,
         false},
        {"nothing after", 4, kMarks, {"12:34:", "03:00:10.00"}, {}, O::IllegalText, false, false},
        {"hours beyond 16 bits", 4, kMarks, {"32768:0:0", "03:00:10.00"}, {}, O::IllegalText,
         false, false},
        {"seconds beyond a single", 4, kMarks, {"0:0:1e99", "03:00:10.00"}, {}, O::IllegalText,
         false, false},
        {"minutes beyond 16 bits", 4, kMarks, {"0:-32769:0", "03:00:10.00"}, {}, O::IllegalText,
         false, false},
        {"illegal end", 4, kMarks, {"03:00:00.00", "12:34"}, {}, O::IllegalText, true, false},
        {"EndX = StartX", 4, {100, 300, 350, 100}, kExposure, {}, O::NoResult, true, true},
        {"p2 = p1", 4, kMarks, kExposure, p2AtP1, O::NoResult, true, true},
        {"p1 moved to p2", 4, kMarks, kExposure, p1AtP2, O::NoResult, true, true},
        {"p1 moved to p3", 4, kMarks, kExposure, p1AtP3, O::NoResult, true, true},
        {"p1 moved to p4", 4, kMarks, kExposure, p1AtP4, O::NoResult, true, true},
        {"t1 = t4", 4, kMarks, kExposure, t4AtT1, O::NoResult, true, true},
        {"unreadable line time", 4, kMarks, kExposure, unreadable, O::NoResult, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EventTimes t = ComputeEventTimes(c.markCount, c.marks, c.exposure, c.references);
        EXPECT_EQ(t.outcome, c.outcome);
        EXPECT_EQ(t.startRead, c.startRead);
        EXPECT_EQ(t.endRead, c.endRead);
        if (c.startRead) {
            EXPECT_NEAR(t.startJD, kThreeAm, 1e-9);
        }
        EXPECT_TRUE(t.disappearanceText.empty());
        EXPECT_EQ(t.disappearanceJD, 0);
    }
}

TEST(EventTimeRule, TimeTextsReadByTheirColons)
{
    struct Case {
        const char* text;
        double seconds;  // seconds of the day the text means
    };
    const Case cases[] = {
        {"1:2:3", 3723},
        {"1:2:3:4", 3723},      // seconds part "3:4" reads as 3
        {"12.6:0:0", 46800},    // hours RoundEven(12.6) = 13
        {"0:0:7.25", 7.25},
        {"32767:0:0", 32767.0 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EventTimes t = ComputeEventTimes(4, kMarks, {c.text, "0:0:0.5"}, {});
        ASSERT_TRUE(t.startRead);
        EXPECT_NEAR(t.startJD, kBaseMidnight + c.seconds * kSecond, 1e-9);
        EXPECT_NEAR(SecondsOfDayNumber(t.startJD), c.seconds, 1e-4);
    }
    // Different texts for the same time: no span, both events at the start.
    const EventTimes same = ComputeEventTimes(4, kMarks, {"1:0:0", "01:00:00"}, {});
    ASSERT_EQ(same.outcome, EventTimesOutcome::Computed);
    EXPECT_EQ(same.disappearanceText, "01:00:00.00");
    EXPECT_EQ(same.duration, 0);
}

}  // namespace
}  // namespace lumentrace
