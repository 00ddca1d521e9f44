// The Event group's texts from hand-filled fits: a result with its ±, a fit that found
// nothing shown as nothing, a cloud, a failure.

#include <gtest/gtest.h>

#include "trailevent/event_readouts.h"

namespace lumentrace::trailevent {
namespace {

eventfit::Estimate Around(double value, double down95, double up95)
{
    eventfit::Estimate e;
    e.value = value;
    e.interval68 = {value - down95 / 2, value + up95 / 2};
    e.interval95 = {value - down95, value + up95};
    return e;
}

// A significant event with times; the mid-time's 95 % interval is lopsided.
TrailFit Found()
{
    TrailFit fit;
    fit.profile.ok = true;
    eventfit::FitResult& f = fit.profile.fit;
    f.found = true;
    f.falseAlarmProbability = 3.2e-7;
    f.dnr = 12.34;
    f.magDrop = 1.5;
    eventfit::FittedTimes t;
    t.disappearance = {"03:00:18.013", Around(10818.013, 0.018, 0.018)};
    t.reappearance = {"03:00:19.628", Around(10819.628, 0.020, 0.020)};
    t.mid = {"03:00:18.820", Around(10818.820, 0.010, 0.030)};
    t.duration = Around(1.615, 0.004, 0.004);
    fit.profile.times = t;
    return fit;
}

std::string Row(const EventReadouts& r, const std::string& label)
{
    for (const EventRow& row : r.rows)
        if (row.label == label) return row.value;
    return "<no row " + label + ">";
}

TEST(EventReadouts, ASignificantEventGivesItsTimesWithTheirSpreads)
{
    const EventReadouts r = EventReadoutsOf(Found());
    EXPECT_TRUE(r.significant);
    EXPECT_EQ(r.headline, "Significant event (not checked: no comparison star)");
    EXPECT_EQ(r.note.rfind("These are the times to submit", 0), 0u) << r.note;
    EXPECT_EQ(Row(r, "D"), "03:00:18.013 UTC \u00b10.009 s (68 %), \u00b10.018 s (95 %)");
    EXPECT_EQ(Row(r, "Duration"), "1.615 s \u00b10.002 s (68 %), \u00b10.004 s (95 %)");
    // A lopsided interval is not folded into one ±.
    EXPECT_EQ(Row(r, "Mid-time"),
              "03:00:18.820 UTC +0.015 \u22120.005 s (68 %), +0.03 \u22120.01 s (95 %)");
    EXPECT_EQ(Row(r, "False alarm"), "3.2e-07");
    EXPECT_EQ(Row(r, "DNR"), "12.3");
    EXPECT_EQ(Row(r, "Magnitude drop"), "1.50");
    EXPECT_EQ(Row(r, "Comparison"), "<no row Comparison>");
}

TEST(EventReadouts, NoSignificantEventShowsItsProbabilityAndNoTimes)
{
    TrailFit fit = Found();
    fit.profile.fit.found = false;
    fit.profile.fit.falseAlarmProbability = 0.23;
    const EventReadouts r = EventReadoutsOf(fit);
    EXPECT_FALSE(r.significant);
    EXPECT_EQ(r.headline,
              "No significant event: false-alarm probability 0.230 (an event needs below 0.001)");
    EXPECT_EQ(r.note, "") << "nothing to submit";
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(Row(r, "False alarm"), "0.230");
}

TEST(EventReadouts, SecondaryEventsOutliersAndTheSensitivity)
{
    TrailFit fit = Found();
    eventfit::FitResult& f = fit.profile.fit;
    eventfit::SecondaryEvent ring;
    ring.disappearance = Around(1264.5, 1, 1);
    ring.reappearance = Around(1267.4, 1, 1);
    ring.depthFraction = 0.34;
    ring.falseAlarmProbability = 7.8e-11;
    eventfit::SecondaryEvent drop;
    drop.kind = eventfit::SecondaryKind::Step;
    drop.disappearance = Around(1800.2, 1, 1);
    drop.depthFraction = 0.65;
    drop.falseAlarmProbability = 2e-5;
    f.secondary = {ring, drop};
    f.outliers = {12, 340};
    f.sensitivity.measured = true;
    f.sensitivity.totalEventSamples99 = 5.6;
    // Without times in seconds, rows; with them, seconds.
    EventReadouts r = EventReadoutsOf(fit);
    EXPECT_EQ(Row(r, "Secondary"), "dip rows 1264.5 to 1267.4 (d 0.34, p 7.8e-11); drop row 1800.2 (d 0.65, p 2e-05)");
    EXPECT_EQ(Row(r, "Outliers"), "rows 12 340 left out of the fit");
    EXPECT_EQ(Row(r, "Sensitivity"), "a total event of 5.6 rows or longer would have been seen");
    fit.profile.secondsPerSample = 0.08;
    EXPECT_EQ(Row(EventReadoutsOf(fit), "Sensitivity"), "a total event of 0.45 s or longer would have been seen");
    // A negative states what it could have seen, and nothing else.
    f.found = false;
    r = EventReadoutsOf(fit);
    EXPECT_EQ(Row(r, "Sensitivity"), "a total event of 0.45 s or longer would have been seen");
    EXPECT_EQ(Row(r, "Secondary"), "<no row Secondary>");
    // A bright trail sees events far shorter than a sample: never "0.00 s".
    f.sensitivity.totalEventSamples99 = 0.05;
    fit.profile.secondsPerSample = 0.044;
    EXPECT_EQ(Row(EventReadoutsOf(fit), "Sensitivity"), "a total event of 0.0022 s or longer would have been seen");
    fit.profile.secondsPerSample = 0;
    EXPECT_EQ(Row(EventReadoutsOf(fit), "Sensitivity"), "a total event of 0.050 rows or longer would have been seen");
}

TEST(EventReadouts, ACloudAndAFailureSayWhatTheyAre)
{
    TrailFit cloud = Found();
    trail::Comparison c;
    c.ok = true;
    c.dims = true;
    c.verdict = "the comparison star dims at the same time (8.1 \u03c3): cloud or tracking, not an "
                "occultation";
    cloud.comparison = c;
    const EventReadouts r = EventReadoutsOf(cloud);
    EXPECT_EQ(r.headline, "Event not confirmed: the comparison star dims with it");
    EXPECT_EQ(Row(r, "Comparison"), c.verdict);

    TrailFit failed;
    failed.profile.problem = "run.csv: no trail stands above the noise";
    const EventReadouts f = EventReadoutsOf(failed);
    EXPECT_FALSE(f.significant);
    EXPECT_EQ(f.headline, "No fit: run.csv: no trail stands above the noise");
    EXPECT_TRUE(f.rows.empty());
}

} // namespace
} // namespace lumentrace::trailevent
