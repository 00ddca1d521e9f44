// The observation the forms are made from, filled from a fit: the main event, the
// secondary events with the archives' codes by their shape, and a negative's sensitivity.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitcommand/fit_observation.h"

namespace lumentrace::fitcommand {
namespace {

// Fits put together by hand go through ObservationOf, and the tests check the events, comments and
// sensitivity that come out. FitWith joins the main event's times with any secondary events into a
// successful fit, which a test may still alter before handing it over. Codes then flattens the
// resulting events into one string to compare.
eventfit::TimeEstimate At(double seconds)
{
    eventfit::TimeEstimate t;
    t.seconds.value = seconds;
    t.seconds.sigma = 0.01;
    return t;
}

// The middle is taken halfway, so 10790.9 and 10791.1 give 10791.0. Equal arguments give a single
// instant, as the step cases use.
eventfit::FittedTimes Times(double d, double r)
{
    eventfit::FittedTimes t;
    t.outcome = EventTimesOutcome::Computed;
    t.disappearance = At(d);
    t.reappearance = At(r);
    t.mid = At(0.5 * (d + r));
    return t;
}

eventfit::SecondaryEvent Secondary(eventfit::SecondaryKind kind, bool rise = false)
{
    eventfit::SecondaryEvent e;
    e.kind = kind;
    e.rise = rise;
    return e;
}

// A fit of a main event from 10800 to 10802 s (mid 10801), with the secondary events given.
ProfileFit FitWith(const std::vector<std::pair<eventfit::SecondaryEvent, eventfit::FittedTimes>>& extra)
{
    ProfileFit fit;
    fit.given = "run.csv";
    fit.ok = true;
    fit.eventDate = "2026-03-04";
    fit.exposure = {"03:00:00.00", "03:00:32.00"};
    fit.fit.found = true;
    fit.times = Times(10800, 10802);
    for (const auto& [event, times] : extra) {
        // Event and times are pushed together because the two lists are matched by index.
        fit.fit.secondary.push_back(event);
        fit.secondaryTimes.push_back(times);
    }
    return fit;
}

std::string Codes(const forms::Observation& o)
{
    // Joining in list order makes one comparison cover the codes, their order and their number.
    std::string codes;
    for (const forms::EventTime& e : o.events) codes += e.code;
    return codes;
}

TEST(FitObservation, SecondaryEventsTakeTheCodeOfTheirShape)
{
    using eventfit::SecondaryKind;
    struct Case {
        const char* name;
        std::vector<std::pair<eventfit::SecondaryEvent, eventfit::FittedTimes>> extra;
        const char* codes;
    };
    // In the ring case the dips' middles are 10791.0 and 10810.9, 10.0 s before and 9.9 s after
    // the main middle of 10801, so the match has to allow a small difference. The one-sided pair
    // lies 9.1 and 11.1 s after it.
    const Case cases[] = {
        {"none", {}, "DR"},
        {"a drop that stays: a second star", {{Secondary(SecondaryKind::Step), Times(10795, 10795)}}, "DRd"},
        {"a rise that stays", {{Secondary(SecondaryKind::Step, true), Times(10806, 10806)}}, "DRr"},
        {"a lone dip: a satellite", {{Secondary(SecondaryKind::Dip), Times(10810, 10810.3)}}, "DRBb"},
        {"two dips mirrored about the main event: a ring",
         {{Secondary(SecondaryKind::Dip), Times(10790.9, 10791.1)},
          {Secondary(SecondaryKind::Dip), Times(10810.8, 10811.0)}},
         "DRNnNn"},
        {"two dips on one side are no ring",
         {{Secondary(SecondaryKind::Dip), Times(10810, 10810.2)},
          {Secondary(SecondaryKind::Dip), Times(10812, 10812.2)}},
         "DRBbBb"},
    };
    for (const Case& c : cases) {
        const FitObservation made = ObservationOf(FitWith(c.extra), {}, true);
        ASSERT_TRUE(made.ok) << c.name << ": " << made.problem;
        EXPECT_EQ(Codes(made.observation), c.codes) << c.name;
        // The request to check must appear exactly when there are secondary events, so a plain DR
        // observation must come without it.
        EXPECT_EQ(made.observation.comments.find("check before submitting") != std::string::npos,
                  !c.extra.empty())
            << c.name;
    }
}

TEST(FitObservation, ANegativeCarriesItsSensitivityAndNoEvents)
{
    ProfileFit fit = FitWith({});
    // The main event's times stay filled in, so the empty event list below has to follow from
    // found being false.
    fit.fit.found = false;
    fit.fit.sensitivity.measured = true;
    fit.fit.sensitivity.totalEventSamples99 = 4.5;
    // 4.5 samples of 0.04 s each give the 0.18 s expected below.
    fit.secondsPerSample = 0.04;
    const FitObservation made = ObservationOf(fit, {}, true);
    ASSERT_TRUE(made.ok) << made.problem;
    EXPECT_FALSE(made.observation.positive);
    EXPECT_TRUE(made.observation.events.empty());
    ASSERT_TRUE(made.observation.sensitivitySeconds);
    EXPECT_DOUBLE_EQ(*made.observation.sensitivitySeconds, 0.18);
}

} // namespace
} // namespace lumentrace::fitcommand
