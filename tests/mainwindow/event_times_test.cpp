#include <gtest/gtest.h>

#include <algorithm>

#include "support/timed_trail.h"
#include "mainwindow/timing.h"
#include "rules/event_time_rule.h"

namespace lumentrace {
namespace {

using test::TimedTrail;

constexpr double kSecond = 1.0 / 86400; // days
constexpr double kThreeAm = 1721026.5 + 3.0 / 24;

// Seconds from the exposure start to a day number.
double After(const Form1& f, double jd)
{
    return (jd - f.StartJD) / kSecond;
}

TEST(EventTimes, WorkedEventWithAndWithoutReferenceLines)
{
    struct Case {
        const char* name;
        const char* lines[4]; // empty: no reference lines
        double dis, re;       // seconds after the exposure start
        const char *label10, *label11, *label15;
    };
    // Marks 100, 300, 350, 1100 over 03:00:00 to 03:00:10: 10 s / 1000 samples.
    const Case cases[] = {
        {"plain", {}, 2.0, 2.5, "03:00:02.00", "03:00:02.50", "Duration:  0.50  seconds"},
        // Line 2 at 1.2 s per 200 samples moves only the disappearance; its time held as a
        // single is 10802.2001953 s, so r2 = 1.2001953 and the event is at 2.40539 s.
        {"slow first stretch",
         {"03:00:01.00", "03:00:02.20", "03:00:03.00", "03:00:04.00"},
         2.40539,
         2.495,
         "03:00:02.41",
         "03:00:02.50",
         "Duration:  0.09  seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedTrail fx;
        Form1& f = fx.form;
        if (c.lines[0]) fx.SetRefLines(c.lines[0], c.lines[1], c.lines[2], c.lines[3]);
        f.ComputeTimes();
        EXPECT_NEAR(f.StartJD, kThreeAm, 1e-9);
        EXPECT_NEAR(After(f, f.EndJD), 10.0, 1e-4);
        EXPECT_NEAR(After(f, f.DisJD), c.dis, 5e-5); // day numbers near 1.7e6 resolve 20 us
        EXPECT_NEAR(After(f, f.ReJD), c.re, 5e-5);
        EXPECT_NEAR(f.Duration, c.re - c.dis, 5e-5); // day numbers near 1.7e6 resolve 20 us
        EXPECT_EQ(f.Label10.Caption(), c.label10);
        EXPECT_EQ(f.Label11.Caption(), c.label11);
        EXPECT_EQ(f.Label15.Caption(), c.label15);
        EXPECT_EQ(f.Label19.Caption(), "4");
        EXPECT_EQ(f.EventDateText, "2018-11-05");
        EXPECT_EQ(f.StartTimeText, "03:00:00.00");
        EXPECT_EQ(f.EndTimeText, "03:00:10.00");
        EXPECT_EQ(f.TimingUncText, "\xB1"
                                   "0.01");
        EXPECT_TRUE(fx.platform.messages.empty());
    }
}

// The window shows exactly what the rule gives for the marks and texts it holds.
TEST(EventTimes, TheWindowShowsTheRulesResult)
{
    for (const bool withLines : {false, true}) {
        SCOPED_TRACE(withLines);
        TimedTrail fx;
        Form1& f = fx.form;
        test::SetMarks(f, 100.3f, 300.7f, 350.1f, 1100.9f);
        if (withLines) fx.SetRefLines("03:00:01.00", "03:00:02.20", "03:00:03.00", "03:00:04.07");
        f.ComputeTimes();
        const ReferenceLines r{f.InfoLoaded == 1,
                               {f.RefLine[1], f.RefLine[2], f.RefLine[3], f.RefLine[4]}};
        const EventTimes t = ComputeEventTimes(4, {f.StartX, f.DisX, f.ReX, f.EndX},
                                               {f.Text1.Text(), f.Text2.Text()}, r);
        EXPECT_EQ(f.StartJD, t.startJD);
        EXPECT_EQ(f.EndJD, t.endJD);
        EXPECT_EQ(f.DisJD, t.disappearanceJD);
        EXPECT_EQ(f.ReJD, t.reappearanceJD);
        EXPECT_EQ(f.Duration, t.duration);
        EXPECT_EQ(f.Label10.Caption(), t.disappearanceText);
        EXPECT_EQ(f.Label11.Caption(), t.reappearanceText);
    }
}

TEST(EventTimes, TimeTextsParseByTheirColons)
{
    struct Case {
        const char* text;
        bool legal;
        double seconds; // seconds of the day the text means
    };
    // One text of each kind; the rule's table of texts is EventTimeRule's.
    const Case cases[] = {
        {"12.6:0:0", true, 46800}, // hours RoundEven(12.6) = 13
        {"12::34", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TimedTrail fx;
        Form1& f = fx.form;
        f.Label10.SetCaption("before");
        f.StartJD = 5;
        f.Text1.SetText(c.text);
        f.ComputeTimes();
        EXPECT_EQ(f.StartTimeText, c.text); // copied before parsing
        if (c.legal) {
            EXPECT_TRUE(fx.platform.messages.empty());
            EXPECT_NEAR(f.StartJD, 1721026.5 + c.seconds * kSecond, 1e-9);
        } else {
            ASSERT_EQ(fx.platform.messages.size(), 1u);
            EXPECT_EQ(fx.platform.messages[0], "Illegal Time Entry!");
            EXPECT_EQ(f.StartJD, 5);
            // No time of an earlier run stays beside the new texts.
            EXPECT_EQ(f.Label10.Caption(), "");
        }
    }
}

TEST(EventTimes, IllegalEndKeepsTheNewStart)
{
    TimedTrail fx;
    Form1& f = fx.form;
    f.EndJD = 7;
    f.Label15.SetCaption("before");
    f.Text2.SetText("12:34");
    f.ComputeTimes();
    ASSERT_EQ(fx.platform.messages.size(), 1u);
    EXPECT_NEAR(f.StartJD, kThreeAm, 1e-9);
    EXPECT_EQ(f.EndJD, 7);
    EXPECT_EQ(f.EndTimeText, "12:34");
    EXPECT_EQ(f.Label15.Caption(), "");
}

TEST(EventTimes, StopsEarlyWithoutFourMarksOrDistinctTexts)
{
    struct Case {
        const char* name;
        int marks;
        bool loaded;
        const char* endText;
        std::string_view label10; // "before" stays unless four marks want times typed
    };
    const Case cases[] = {
        {"three marks", 3, true, "03:00:10.00", "before"},
        {"fifth click", 5, true, "03:00:10.00", "before"},
        {"no profile", 4, false, "03:00:10.00", "before"},
        {"same texts", 4, true, "03:00:00.00", kEnterTimesText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedTrail fx;
        Form1& f = fx.form;
        f.MarkCount = static_cast<int16_t>(c.marks);
        if (!c.loaded) f.Label17.SetCaption("");
        f.Text2.SetText(c.endText);
        f.Label10.SetCaption("before");
        f.ComputeTimes();
        EXPECT_EQ(f.Label19.Caption(), std::to_string(c.marks));
        EXPECT_EQ(f.Label10.Caption(), c.label10);
        EXPECT_FALSE(f.TimesAreCurrent());
        EXPECT_TRUE(f.StartTimeText.empty());
        EXPECT_EQ(f.StartJD, 0);
        EXPECT_TRUE(fx.platform.messages.empty());
    }
}

TEST(EventTimes, ZeroSpanShowsTheTimesButNoEstimate)
{
    TimedTrail fx;
    Form1& f = fx.form;
    f.Text1.SetText("1:0:0");
    f.Text2.SetText("01:00:00"); // a different text for the same time
    f.ComputeTimes();
    EXPECT_EQ(f.Label10.Caption(), "01:00:00.00");
    EXPECT_EQ(f.Label11.Caption(), "01:00:00.00");
    EXPECT_EQ(f.Label15.Caption(), "Duration:  0.00  seconds");
    EXPECT_EQ(f.Label13.Caption(), kNoEstimateText);
    EXPECT_EQ(f.Label14.Caption(), kNoEstimateText);
}

TEST(EventTimes, ZeroDivisorsShowThatNoTimeWasComputed)
{
    // One case without reference lines and one with; every zero divisor of the rule is in
    // EventTimeRule's table.
    struct Case {
        const char* name;
        float endX;
        const char* lines[4];
        const char* position1;
    };
    const char* even[4] = {"03:00:01.00", "03:00:02.00", "03:00:03.00", "03:00:04.00"};
    const Case cases[] = {
        {"EndX = StartX", 100, {}, nullptr},
        {"p2 = p1", 1100, {even[0], even[1], even[2], even[3]}, " 400.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedTrail fx;
        Form1& f = fx.form;
        f.EndX = c.endX;
        if (c.lines[0]) fx.SetRefLines(c.lines[0], c.lines[1], c.lines[2], c.lines[3]);
        if (c.position1) f.RefLine[1] = TimedTrail::RefLineText(c.position1, c.lines[0]);
        f.DisJD = 11;
        f.ReJD = 12;
        f.ComputeTimes();
        EXPECT_EQ(f.Label10.Caption(), kNoTimeText);
        EXPECT_EQ(f.Label11.Caption(), kNoTimeText);
        EXPECT_EQ(f.Label15.Caption(), kNoDurationText);
        EXPECT_EQ(f.Label13.Caption(), kNoEstimateText);
        EXPECT_EQ(f.Label14.Caption(), kNoEstimateText);
        EXPECT_EQ(f.DisJD, 11);
        EXPECT_EQ(f.ReJD, 12);
        EXPECT_TRUE(fx.platform.messages.empty());
    }
}

TEST(EventTimes, AStoppedRunLeavesNoResultOfTheRunBefore)
{
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        std::string_view times; // what the two event time readouts then show
        size_t messages;
    };
    const Case cases[] = {
        {"same texts", "03:00:10.00", "03:00:10.00", kEnterTimesText, 0},
        {"illegal start", "12:34", "03:00:10.00", "", 1},
        {"illegal end", "03:00:00.00", "12:34", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimedTrail fx;
        Form1& f = fx.form;
        f.ComputeTimes();
        ASSERT_TRUE(f.TimesAreCurrent());
        const std::string before[] = {f.Label10.Caption(), f.Label11.Caption(), f.Label13.Caption(),
                                      f.Label14.Caption(), f.Label15.Caption()};
        f.Text1.SetText(c.start);
        f.Text2.SetText(c.end);
        f.ComputeTimes();
        EXPECT_FALSE(f.TimesAreCurrent());
        EXPECT_EQ(fx.platform.messages.size(), c.messages);
        EXPECT_EQ(f.Label10.Caption(), c.times);
        EXPECT_EQ(f.Label11.Caption(), c.times);
        for (const Label* l : {&f.Label13, &f.Label14, &f.Label15})
            EXPECT_EQ(l->Caption(), "");

        // The texts of the first run bring back its readouts to the letter.
        f.Text1.SetText("03:00:00.00");
        f.Text2.SetText("03:00:10.00");
        f.ComputeTimes();
        EXPECT_TRUE(f.TimesAreCurrent());
        const std::string after[] = {f.Label10.Caption(), f.Label11.Caption(), f.Label13.Caption(),
                                     f.Label14.Caption(), f.Label15.Caption()};
        EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    }
}

TEST(EventTimes, CurrentOnlyForTheMarksAndTextsOfTheLastCompleteRun)
{
    TimedTrail fx;
    Form1& f = fx.form;
    EXPECT_FALSE(f.TimesAreCurrent()); // never computed
    f.ComputeTimes();
    ASSERT_TRUE(f.TimesAreCurrent());

    // Every text the run read and every mark counts; putting it back restores the match.
    TextBox* boxes[] = {&f.EventDate, &f.Text1, &f.Text2, &f.Text3, &f.Text4};
    for (TextBox* box : boxes) {
        const std::string was = box->Text();
        std::string changed = was; // the same length, so that no box cuts it
        changed.back() = changed.back() == '9' ? '8' : '9';
        box->SetText(changed);
        EXPECT_FALSE(f.TimesAreCurrent()) << was;
        box->SetText(was);
        EXPECT_TRUE(f.TimesAreCurrent()) << was;
    }
    for (float* mark : {&f.StartX, &f.DisX, &f.ReX, &f.EndX}) {
        const float was = *mark;
        *mark = was + 0.01f;
        EXPECT_FALSE(f.TimesAreCurrent()) << was;
        *mark = was;
        EXPECT_TRUE(f.TimesAreCurrent()) << was;
    }

    // A run without four marks forgets the result, as does clearing the marks.
    f.MarkCount = 5;
    f.ComputeTimes();
    f.MarkCount = 4;
    EXPECT_FALSE(f.TimesAreCurrent());
    f.ComputeTimes();
    ASSERT_TRUE(f.TimesAreCurrent());
    f.ClearMarks();
    f.MarkCount = 4;
    EXPECT_FALSE(f.TimesAreCurrent());
}

TEST(EventTimes, ACommittedBoxComputesAgainOnlyWithFourMarks)
{
    TimedTrail fx;
    Form1& f = fx.form;
    f.ComputeTimes();
    f.Text2.SetText("03:00:20.00");
    EXPECT_EQ(f.Label10.Caption(), "03:00:02.00");
    f.TimeBoxCommitted();
    EXPECT_EQ(f.Label10.Caption(), "03:00:04.00"); // 20 s over 1000 samples
    EXPECT_EQ(f.Label15.Caption(), "Duration:  1.00  seconds");
    EXPECT_TRUE(f.TimesAreCurrent());

    f.MarkCount = 3;
    f.Label19.SetCaption("before");
    f.Text2.SetText("03:00:10.00");
    f.TimeBoxCommitted();
    EXPECT_EQ(f.Label19.Caption(), "before");
    EXPECT_EQ(f.Label10.Caption(), "03:00:04.00");
}

} // namespace
} // namespace lumentrace
