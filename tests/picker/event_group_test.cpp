// The picker's Event group: the fit of every extraction off the interface thread, its
// numbers those of lumentrace-trail --fit on the same image, a new click cancelling a fit that
// still runs, and no significant event shown as plain words.

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

#include "fitcommand/fit_json.h"
#include "fitcommand/profile_fit.h"
#include "trailevent/event_readouts.h"
#include "picker/picker_fixture.h"
#include "picker/profile_plot.h"

namespace lumentrace::picker::test {
namespace {

using PickerEventTest = PickerTest;

synthetic::FitsWriteOptions WithTimes()
{
    synthetic::FitsWriteOptions options;
    options.cards = {{"DATE-OBS", "'2026-03-04T05:06:07.25'"}, {"EXPTIME", "60.0"}};
    return options;
}

// The readouts' labels as the group names its rows.
const std::pair<const char*, const char*> kRows[] = {
    {"D", "eventD"},
    {"R", "eventR"},
    {"Duration", "eventDuration"},
    {"Mid-time", "eventMid"},
    {"False alarm", "eventFalseAlarm"},
    {"DNR", "eventDnr"},
    {"Magnitude drop", "eventMagDrop"},
    {"Secondary", "eventSecondary"},
    {"Sensitivity", "eventSensitivity"},
};

TEST_F(PickerEventTest, AClickGivesTheNumbersOfTheCommandsFit)
{
    Open(WriteImage("event.fits", TiltedTrail(), WithTimes()));
    QSignalSpy fitted(window.get(), &PickerWindow::fitFinished);
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    ASSERT_TRUE(fitted.wait(20000));
    ASSERT_TRUE(window->Fit().has_value());
    EXPECT_FALSE(window->IsFitting());

    ASSERT_TRUE(window->Save());
    for (const char* name : {"event.csv", "event.txt", "event-fit.txt", "event-fit.png", "event-fit.json"})
        EXPECT_TRUE(QFile::exists(folder->filePath(name))) << name;

    // lumentrace-fit on the saved profile, with the blur started from the measured width.
    eventfit::FitOptions same = FewSimulations();
    same.knownBlurSigma = trailevent::BlurSigmaOf(window->Result()->extraction);
    trailevent::TrailFit saved;
    saved.profile = fitcommand::FitProfileFile(folder->filePath("event.csv").toStdString(), same);
    ASSERT_TRUE(saved.profile.ok) << saved.profile.problem;
    // The window's times run on the header's exact stamps, as lumentrace-trail --fit's do;
    // lumentrace-fit has only the saved file's hundredths.
    trail::ReadResult read = trail::ReadImage(folder->filePath("event.fits").toStdString());
    ASSERT_TRUE(read.ok) << read.problem;
    trailevent::TrailFitOptions asTheCommand;
    asTheCommand.fit = FewSimulations();
    const trailevent::TrailFit onTheImage = trailevent::FitTrail(
        read.image, *window->Result(), trail::TrailOptions{},
        folder->filePath("event.csv").toStdString(), asTheCommand);
    const trailevent::EventReadouts expected = trailevent::EventReadoutsOf(onTheImage);
    ASSERT_TRUE(expected.significant);
    EXPECT_EQ(Text("eventHeadline"), QString::fromStdString(expected.headline));
    for (const auto& [label, name] : kRows) {
        bool shown = false;
        for (const trailevent::EventRow& row : expected.rows)
            if (row.label == label) {
                EXPECT_EQ(Text(name), QString::fromStdString(row.value)) << label;
                shown = true;
            }
        EXPECT_TRUE(shown) << label;
    }
#ifdef LUMENTRACE_FIT_COMMAND
    // And the command itself, given the same blur and simulations, says the very same.
    const trail::Extraction& e = window->Result()->extraction;
    const double blurFwhm = e.line.fwhm / e.bin; // samples, as the window starts the fit
    QProcess command;
    command.start(LUMENTRACE_FIT_COMMAND,
                  {"--json", "--blur", QString::number(blurFwhm, 'g', 17), "--simulations", "300",
                   "--interval-simulations", "60", "--seed", "3", folder->filePath("event.csv")});
    ASSERT_TRUE(command.waitForFinished(60000));
    EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    EXPECT_EQ(command.readAllStandardOutput().toStdString(),
              fitcommand::FitJsonLine(saved.profile) + "\n");
#endif
    EXPECT_TRUE(Text("eventD").contains(" UTC ") && Text("eventD").endsWith(" s (95 %)"))
        << Text("eventD").toStdString();
    EXPECT_EQ(Text("eventComparison"), QStringLiteral("–"));
    EXPECT_TRUE(Find<QLabel>("eventHeadline")->font().bold());
}

TEST_F(PickerEventTest, ANewClickDuringAFitCancelsItAndOnlyTheNewOneIsShown)
{
    Open(WriteImage("cancel.fits", TiltedTrail(), WithTimes()));
    // A fit that would take minutes: the click after it must not wait for it.
    eventfit::FitOptions slow = FewSimulations();
    slow.falseAlarmSimulations = 5'000'000;
    window->SetFitOptions(slow);
    QSignalSpy fitted(window.get(), &PickerWindow::fitFinished);
    ClickImage({600, 80});
    ASSERT_TRUE(window->IsFitting());
    EXPECT_EQ(Text("eventHeadline"), "Fitting the event…");

    window->SetFitOptions(FewSimulations());
    ClickImage({700, 83});
    ASSERT_TRUE(fitted.wait(20000));
    QTest::qWait(50); // a late signal of the cancelled fit would come now
    EXPECT_EQ(fitted.count(), 1);
    ASSERT_TRUE(window->Fit().has_value());
    EXPECT_TRUE(window->Fit()->profile.ok) << window->Fit()->profile.problem;
    EXPECT_TRUE(window->Fit()->profile.fit.found);

    // Closing the window during a long fit stops it too.
    window->SetFitOptions(slow);
    ClickImage({600, 80});
    ASSERT_TRUE(window->IsFitting());
    window.reset();
}

TEST_F(PickerEventTest, NoSignificantEventIsSaidPlainlyWithItsProbability)
{
    synthetic::TrailScene scene = TiltedTrail();
    scene.gapStartX = scene.gapEndX = 0; // no occultation
    Open(WriteImage("nothing.fits", scene, WithTimes()));
    QSignalSpy fitted(window.get(), &PickerWindow::fitFinished);
    ClickImage({600, 80});
    ASSERT_TRUE(fitted.wait(20000));
    const QString headline = Text("eventHeadline");
    EXPECT_TRUE(headline.startsWith("No significant event: false-alarm probability "))
        << headline.toStdString();
    EXPECT_FALSE(Find<QLabel>("eventHeadline")->font().bold());
    EXPECT_EQ(Text("eventD"), QStringLiteral("–"));
    EXPECT_EQ(Text("eventMid"), QStringLiteral("–"));
    EXPECT_NE(Text("eventFalseAlarm"), QStringLiteral("–"));
}

TEST_F(PickerEventTest, AShiftClickedComparisonFlagsACloudAndPassesAClearSky)
{
    for (const bool cloud : {true, false}) {
        SCOPED_TRACE(cloud ? "cloud" : "clear");
        Open(WriteImage(cloud ? "cloud.fits" : "clear.fits", synthetic::TwoStarScene(cloud),
                        WithTimes()));
        QSignalSpy fitted(window.get(), &PickerWindow::fitFinished);
        ClickImage({500, 60});
        ASSERT_TRUE(fitted.wait(20000));
        EXPECT_FALSE(window->ImageArea().ComparisonOverlay());
        ClickImage({700, 130}, Qt::ShiftModifier);
        ASSERT_TRUE(fitted.wait(20000));
        ASSERT_TRUE(window->Fit() && window->Fit()->comparison);
        const trail::Comparison& c = *window->Fit()->comparison;
        ASSERT_TRUE(c.ok) << c.message;
        EXPECT_EQ(c.dims, cloud);
        EXPECT_EQ(window->Fit()->confirmed, !cloud);
        EXPECT_EQ(Text("eventComparison"), QString::fromStdString(c.verdict));
        EXPECT_EQ(Text("eventHeadline").startsWith("Event not confirmed"), cloud);

        // Its aperture on the image, its profile beneath the target's at the target's
        // columns of the same moments, the model and the four intervals over the samples.
        ASSERT_TRUE(window->ImageArea().ComparisonOverlay());
        EXPECT_NEAR(window->ImageArea().ComparisonOverlay()->intercept, 130, 1);
        const ProfilePlot::Fit& shown = window->Plot().FitShown();
        EXPECT_EQ(shown.model.size(), window->Plot().Along().size());
        EXPECT_EQ(shown.comparison.size(), c.extraction.samples.size());
        for (const auto& [low, high] : shown.intervals95)
            EXPECT_LE(low, high);
        EXPECT_NEAR(shown.intervals95[1].first, 600.3, 0.5); // the disappearance
        // A moment the comparison's trail records 40 columns on lands on the target's.
        const size_t k = static_cast<size_t>(700 + 40 - c.extraction.samples.front().column);
        EXPECT_NEAR(shown.comparisonAlong[k], 700, 1);

        const Point at = *window->ComparisonPoint();
        EXPECT_TRUE(
            Text("commandLine")
                .endsWith(
                    QString(" --fit --compare %1,%2").arg(at.x, 0, 'f', 1).arg(at.y, 0, 'f', 1)))
            << Text("commandLine").toStdString();

        // A new target click keeps the comparison.
        ClickImage({520, 60});
        ASSERT_TRUE(fitted.wait(20000));
        EXPECT_TRUE(window->Fit()->comparison);
    }
}

} // namespace
} // namespace lumentrace::picker::test
