// Exposure start and end from the header cards, in the order of preference.

#include <gtest/gtest.h>

#include "rules/civil_date.h"
#include "trail/trail.h"

namespace lumentrace::trail {
namespace {

struct TimeCase {
    const char* name;
    std::vector<HeaderCard> cards;
    const char* date;
    const char* start;
    const char* end;
    std::vector<std::string> keywords; // empty: no time found
};

const TimeCase kTimeCases[] = {
    {"date_beg_and_end",
     {{"DATE-BEG", "2026-03-04T05:06:07.123"},
      {"DATE-END", "2026-03-04T05:07:09.456"},
      {"DATE-OBS", "2020-01-01T00:00:00"},
      {"EXPTIME", "5"}},
     "2026-03-04",
     "05:06:07.12",
     "05:07:09.46",
     {"DATE-BEG", "DATE-END"}},
    {"date_obs_with_time_and_exptime",
     {{"DATE-OBS", "2026-03-04T05:06:07.5"}, {"EXPTIME", "60.0"}},
     "2026-03-04",
     "05:06:07.50",
     "05:07:07.50",
     {"DATE-OBS", "EXPTIME"}},
    {"date_obs_and_time_obs_and_exposure",
     {{"DATE-OBS", "2026-03-04"}, {"TIME-OBS", "21:10:00.25"}, {"EXPOSURE", "12.5"}},
     "2026-03-04",
     "21:10:00.25",
     "21:10:12.75",
     {"DATE-OBS", "TIME-OBS", "EXPOSURE"}},
    {"date_obs_and_ut_and_exp_time",
     {{"DATE-OBS", "2026-03-04"}, {"UT", "01:02:03"}, {"EXP_TIME", "7"}},
     "2026-03-04",
     "01:02:03.00",
     "01:02:10.00",
     {"DATE-OBS", "UT", "EXP_TIME"}},
    {"date_obs_and_utstart",
     {{"DATE-OBS", "2026-03-04"}, {"UTSTART", "10:00:00.004"}, {"EXPTIME", "0.001"}},
     "2026-03-04",
     "10:00:00.00",
     "10:00:00.01",
     {"DATE-OBS", "UTSTART", "EXPTIME"}},
    {"date_obs_and_ut_start_old_date_form",
     {{"DATE-OBS", "05/11/98"}, {"UT-START", "03:14:10"}, {"EXPTIME", "12"}},
     "1998-11-05",
     "03:14:10.00",
     "03:14:22.00",
     {"DATE-OBS", "UT-START", "EXPTIME"}},
    {"date_avg_less_half_the_exposure",
     {{"DATE-AVG", "2026-03-04T05:06:37.5"}, {"EXPTIME", "60"}},
     "2026-03-04",
     "05:06:07.50",
     "05:07:07.50",
     {"DATE-AVG", "EXPTIME"}},
    {"end_past_midnight_is_the_next_days_time",
     {{"DATE-OBS", "2026-12-31T23:59:40.5"}, {"EXPTIME", "60"}},
     "2026-12-31",
     "23:59:40.50",
     "00:00:40.50",
     {"DATE-OBS", "EXPTIME"}},
    {"start_rounding_up_to_midnight_moves_the_date",
     {{"DATE-OBS", "2026-02-28T23:59:59.996"}, {"EXPTIME", "10"}},
     "2026-03-01",
     "00:00:00.00",
     "00:00:10.00",
     {"DATE-OBS", "EXPTIME"}},
    {"date_avg_before_midnight_starts_the_day_before",
     {{"DATE-AVG", "2026-03-01T00:00:10"}, {"EXPTIME", "60"}},
     "2026-02-28",
     "23:59:40.00",
     "00:00:40.00",
     {"DATE-AVG", "EXPTIME"}},
    {"rounding_to_hundredths",
     {{"DATE-BEG", "2026-03-04T05:06:07.125"}, {"DATE-END", "2026-03-04T05:06:08.994"}},
     "2026-03-04",
     "05:06:07.13",
     "05:06:08.99",
     {"DATE-BEG", "DATE-END"}},
    {"date_without_time_and_no_time_keyword",
     {{"DATE-OBS", "2026-03-04"}, {"EXPTIME", "60"}},
     "2026-03-04",
     "00:00:00.00",
     "00:00:00.00",
     {}},
    {"time_without_exposure",
     {{"DATE-OBS", "2026-03-04T05:06:07"}},
     "2026-03-04",
     "00:00:00.00",
     "00:00:00.00",
     {}},
    {"date_obs_and_date_end_without_a_length",
     {{"DATE-OBS", "2026-03-04T05:06:07.5"}, {"DATE-END", "2026-03-04T05:07:07.5"}},
     "2026-03-04",
     "05:06:07.50",
     "05:07:07.50",
     {"DATE-OBS", "DATE-END"}},
    {"nothing", {{"OBJECT", "star"}}, "", "00:00:00.00", "00:00:00.00", {}},
    {"unreadable_date",
     {{"DATE-OBS", "yesterday"}, {"EXPTIME", "60"}},
     "",
     "00:00:00.00",
     "00:00:00.00",
     {}},
};

class TimeCases : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeCases, StartEndAndTheirKeywords)
{
    const TimeCase& c = GetParam();
    const ExposureTimes t = ReadExposureTimes(c.cards);
    EXPECT_EQ(t.found, !c.keywords.empty());
    EXPECT_EQ(t.date, c.date);
    EXPECT_EQ(t.start, c.start);
    EXPECT_EQ(t.end, c.end);
    EXPECT_EQ(t.keywords, c.keywords);
}

TEST(ExactTimes, KeepTheHeadersDigitsAndTheStartsOwnDate)
{
    // Rounded, the start moves to the next day; exact, it stays on its own.
    const ExposureTimes t =
        ReadExposureTimes({{"DATE-OBS", "2026-02-28T23:59:59.9963"}, {"EXPTIME", "10"}});
    EXPECT_EQ(t.date, "2026-03-01");
    EXPECT_EQ(t.startDay, DaysFromCivil(2026, 2, 28));
    EXPECT_NEAR(t.startSeconds, 86399.9963, 1e-6);
    EXPECT_NEAR(t.endSeconds, 86409.9963, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Header, TimeCases, testing::ValuesIn(kTimeCases),
                         [](const testing::TestParamInfo<TimeCase>& p) {
                             return std::string(p.param.name);
                         });

TEST(InformationFile, FourItemsWithCrLf)
{
    ExposureTimes t;
    t.date = "2026-03-04";
    t.start = "05:06:07.50";
    t.end = "05:07:07.50";
    EXPECT_EQ(InformationText(t, 0.01), "2026-03-04\r\n05:06:07.50\r\n05:07:07.50\r\n0.01\r\n");
    EXPECT_EQ(InformationText(t, 0.005), "2026-03-04\r\n05:06:07.50\r\n05:07:07.50\r\n0.005\r\n");
    EXPECT_EQ(InformationText(t, 2), "2026-03-04\r\n05:06:07.50\r\n05:07:07.50\r\n2.00\r\n");
}

TEST(DefaultBase, ImageNameLessItsFitsEndings)
{
    EXPECT_EQ(DefaultBase("/data/run 7.fits"), std::filesystem::path("/data/run 7"));
    EXPECT_EQ(DefaultBase("/data/run.FIT"), std::filesystem::path("/data/run"));
    EXPECT_EQ(DefaultBase("run.fts"), std::filesystem::path("run"));
    EXPECT_EQ(DefaultBase("/d/run.fits.gz"), std::filesystem::path("/d/run"));
    EXPECT_EQ(DefaultBase("/d/run.fits.fz"), std::filesystem::path("/d/run"));
    EXPECT_EQ(DefaultBase("/d/run.img"), std::filesystem::path("/d/run.img"));
    EXPECT_EQ(DefaultBase("/d/.fits"), std::filesystem::path("/d/.fits"));
}

} // namespace
} // namespace lumentrace::trail
