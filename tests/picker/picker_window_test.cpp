// The trail picker driven through its widgets: open, click on the trail, change the
// choices, save, and the refusals.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "picker/picker_fixture.h"
#include "picker/profile_plot.h"
#include "trail/damaged_images.h"

namespace lumentrace::picker::test {
namespace {

using PickerWindowTest = PickerTest;

std::string FileBytes(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Types into a field as a user does, ending with Enter.
void Type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

synthetic::FitsWriteOptions WithTimes()
{
    synthetic::FitsWriteOptions options;
    options.cards = {{"DATE-OBS", "'2026-03-04T05:06:07.25'"}, {"EXPTIME", "60.0"}};
    return options;
}

TEST_F(PickerWindowTest, ClickOnTheTrailDrawsItsFitAndPlotsItsProfile)
{
    EXPECT_GE(window->width(), 900);
    EXPECT_GE(window->height(), 650);
    const synthetic::TrailScene scene = TiltedTrail();
    Open(WriteImage("tilted.fits", scene, WithTimes()));
    ASSERT_NE(window->Image(), nullptr);
    EXPECT_FALSE(Find<QPushButton>("saveButton")->isEnabled());

    // The status bar reads the pixel under the pointer in FITS counting.
    const QPoint pointer = WidgetPoint({40, 20});
    int column = 0, row = 0;
    ASSERT_TRUE(
        window->ImageArea().View().PixelAt({pointer.x() + 0.0, pointer.y() + 0.0}, column, row));
    EXPECT_NEAR(column, 40, 1);
    EXPECT_NEAR(row, 20, 1);
    QTest::mouseMove(&window->ImageArea(), pointer);
    EXPECT_EQ(Text("pointerReadout"), QString("x %1   y %2   value %3")
                                          .arg(column)
                                          .arg(row)
                                          .arg(window->Image()->At(column, row), 0, 'g', 7));

    // A click a few pixels beside the line, near the middle of the trail.
    const double tilt = std::tan(scene.tiltDeg * M_PI / 180);
    ClickImage({700, scene.centreY + 100 * tilt + 3});
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    ASSERT_TRUE(window->Result().has_value());
    ASSERT_TRUE(window->ImageArea().HasOverlay());
    const TrailOverlay& overlay = window->ImageArea().Overlay();
    EXPECT_FALSE(overlay.vertical);
    EXPECT_NEAR(overlay.slope, tilt, 0.002);
    EXPECT_NEAR(overlay.intercept + overlay.slope * scene.centreX, scene.centreY, 0.1);
    EXPECT_NEAR(overlay.start, scene.startX, 1.0);
    EXPECT_NEAR(overlay.end, scene.endX, 1.0);
    EXPECT_GT(overlay.skyInner, overlay.halfWidth);

    // The plot holds the extracted samples by image column with the trail's ends marked:
    // the flux of the flat part, none outside the trail.
    const ProfilePlot& plot = window->Plot();
    const auto& samples = window->Result()->extraction.samples;
    ASSERT_EQ(plot.Along().size(), samples.size());
    EXPECT_EQ(plot.Along().front(), window->Result()->extraction.firstColumn);
    EXPECT_NEAR(plot.Along().front(), scene.startX - 30, 1);
    EXPECT_NEAR(plot.Along().back(), scene.endX + 30, 1);
    EXPECT_DOUBLE_EQ(plot.Start(), overlay.start);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double along = plot.Along()[i];
        if (along > 300 && along < 550) {
            EXPECT_NEAR(plot.Intensity()[i], scene.flux, scene.flux * 0.05) << along;
        } else if (along < scene.startX - 5 || along > scene.endX + 5) {
            EXPECT_NEAR(plot.Intensity()[i], 0, scene.flux * 0.05) << along;
        }
    }

    // The side panel: the width, the times and where they came from.
    EXPECT_TRUE(Text("summaryWidth").startsWith(QString("FWHM %1").arg(scene.fwhm, 0, 'f', 1)))
        << Text("summaryWidth").toStdString();
    EXPECT_EQ(Text("summaryDate"), "2026-03-04");
    EXPECT_EQ(Text("summaryStart"), "05:06:07.25");
    EXPECT_TRUE(Text("summaryEnd").startsWith("05:07:07.25"));
    EXPECT_EQ(Text("summaryKeywords"), "DATE-OBS, EXPTIME");
    EXPECT_TRUE(Find<QPushButton>("saveButton")->isEnabled());
    EXPECT_GT(window->LastExtractionMilliseconds(), 0);
}

TEST_F(PickerWindowTest, ChoicesExtractAgainAndSaveWritesWhatTheCommandWrites)
{
    // Each set of choices on its own copy of the image, so that nothing is asked on saving;
    // the controls keep their settings from one image to the next.
    struct Case {
        const char* image;
        std::function<void()> choose; // through the controls, after the click
        QString options;              // of the command line shown, after --near
        std::function<void(const trail::Extraction&)> check;
    };
    int optimalSamples = 0;
    const Case cases[] = {
        // The image has no GAIN or RDNOISE: without the typed values the gain is estimated.
        {"night 1.fits",
         [&] {
             EXPECT_TRUE(Find<QLineEdit>("gain")->placeholderText().startsWith("estimated: "));
             Type(Find<QLineEdit>("gain"), "0.8");
             Type(Find<QLineEdit>("readNoise"), "12.5");
         },
         "--gain 0.8 --read-noise 12.5",
         [&](const trail::Extraction& e) {
             EXPECT_DOUBLE_EQ(e.gain, 0.8);
             EXPECT_DOUBLE_EQ(e.readNoise, 12.5);
             EXPECT_EQ(Text("summaryGain"), "0.8 e⁻/ADU  (entered)");
             EXPECT_EQ(Text("summaryReadNoise"), "12.5 e⁻  (entered)");
             // The typed values change the profile, so that the command must get them too.
             PickerChoices fromHeader = window->Choices();
             fromHeader.gain.reset();
             fromHeader.readNoise.reset();
             const trail::TrailResult estimated = trail::MakeTrailProfile(
                 *window->Image(), ToOptions(fromHeader, *window->NearPoint()));
             ASSERT_TRUE(estimated.ok);
             EXPECT_EQ(estimated.extraction.gainSource, "estimated");
             EXPECT_NE(trail::ProfileText(estimated.extraction), trail::ProfileText(e));
         }},
        {"night 2.fits",
         [&] {
             optimalSamples = static_cast<int>(window->Result()->extraction.samples.size());
             Find<QComboBox>("method")->setCurrentIndex(1);
             Find<QCheckBox>("reverse")->click();
             Find<QSpinBox>("bin")->setValue(2);
             Find<QDoubleSpinBox>("halfWidth")->setValue(6);
             Find<QDoubleSpinBox>("uncertainty")->setValue(0.05);
         },
         // The gain and read noise typed for the first image stay.
         "--reverse --method aperture --half-width 6 --bin 2 --uncertainty 0.05 --gain 0.8 "
         "--read-noise 12.5",
         [&](const trail::Extraction& e) {
             EXPECT_EQ(e.method, trail::Method::Aperture);
             EXPECT_TRUE(e.reverse);
             EXPECT_EQ(e.bin, 2);
             EXPECT_DOUBLE_EQ(e.geometry.halfWidth, 6);
             EXPECT_NEAR(static_cast<double>(e.samples.size()), optimalSamples / 2.0, 1);
             // Time runs toward lower columns.
             EXPECT_GT(e.samples.front().column, e.samples.back().column);
             // Each point of the plot sits at the middle of the two columns its sample sums,
             // where the trail's start and end marks measure from.
             const ProfilePlot& plot = window->Plot();
             ASSERT_EQ(plot.Along().size(), e.samples.size());
             for (size_t i = 0; i < e.samples.size(); ++i)
                 EXPECT_DOUBLE_EQ(plot.Along()[i], e.samples[i].column - 0.5) << i;
             EXPECT_DOUBLE_EQ(window->Result()->uncertainty, 0.05);
         }},
        // A forced direction reaches the extraction and the command line alike.
        {"night 3.fits", [&] { Find<QComboBox>("direction")->setCurrentIndex(1); },
         "--horizontal --reverse --method aperture --half-width 6 --bin 2 --uncertainty 0.05 "
         "--gain 0.8 --read-noise 12.5",
         [&](const trail::Extraction& e) {
             EXPECT_EQ(window->Choices().direction, trail::Direction::Horizontal);
             EXPECT_FALSE(e.line.vertical);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const QString name = c.image;
        Open(WriteImage(name, TiltedTrail(), WithTimes()));
        ClickImage({600, 80});
        ASSERT_TRUE(window->Result().has_value());
        c.choose();
        ASSERT_TRUE(window->Result().has_value()) << desktop.errors.join('\n').toStdString();
        EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
        c.check(window->Result()->extraction);
        // The click lands on a whole widget pixel; the point used is rounded to 0.1 pixel.
        const Point near = *window->NearPoint();
        EXPECT_NEAR(near.x, 600, 1);
        EXPECT_DOUBLE_EQ(near.x * 10, std::round(near.x * 10));
        // With --fit, as Save writes the fit's files too.
        EXPECT_EQ(Text("commandLine"), QString("lumentrace-trail '%1' --near %2,%3 %4 --fit")
                                           .arg(name)
                                           .arg(near.x)
                                           .arg(near.y)
                                           .arg(c.options));

        // Ctrl+S writes beside the image the very bytes the library gives for these choices.
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(desktop.questions.isEmpty());
        const QString base = folder->filePath(QFileInfo(name).completeBaseName());
        const trail::TrailResult direct =
            trail::MakeTrailProfile(*window->Image(), ToOptions(window->Choices(), near));
        ASSERT_TRUE(direct.ok);
        EXPECT_EQ(FileBytes(base + ".csv"), trail::ProfileText(direct.extraction));
        EXPECT_EQ(FileBytes(base + ".txt"),
                  trail::InformationText(direct.times, window->Result()->uncertainty));
#ifdef LUMENTRACE_TRAIL_COMMAND
        // The command shown beside the window writes the same bytes.
        QProcess command;
        command.setWorkingDirectory(folder->path());
        command.start(LUMENTRACE_TRAIL_COMMAND, CommandArguments(name, window->Choices(), near)
                                                    << "--out"
                                                    << "by command");
        ASSERT_TRUE(command.waitForFinished(60000));
        EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
        EXPECT_EQ(FileBytes(folder->filePath("by command.csv")), FileBytes(base + ".csv"));
        EXPECT_EQ(FileBytes(folder->filePath("by command.txt")), FileBytes(base + ".txt"));
#endif
    }
    const QString csv = folder->filePath("night 3.csv");
    const QString txt = folder->filePath("night 3.txt");
    const std::string written = FileBytes(csv);
    EXPECT_EQ(FileBytes(txt), "2026-03-04\r\n05:06:07.25\r\n05:07:07.25\r\n0.05\r\n");

    // Saving again asks first; No leaves both files as they are, Yes replaces them.
    for (const QString& path : {csv, txt}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\r\n");
    }
    desktop.answer = false;
    QTest::mouseClick(Find<QPushButton>("saveButton"), Qt::LeftButton);
    ASSERT_EQ(desktop.questions.size(), 1);
    // The fit's report, figure and JSON, saved beside them, are named too.
    EXPECT_TRUE(desktop.questions[0].contains(
        "night 3.csv, night 3.txt, night 3-fit.txt, night 3-fit.png and night 3-fit.json already "
        "exist"))
        << desktop.questions[0].toStdString();
    EXPECT_TRUE(desktop.questions[0].contains(folder->path()));
    EXPECT_EQ(FileBytes(csv), "kept\r\n");
    EXPECT_EQ(FileBytes(txt), "kept\r\n");
    desktop.answer = true;
    QTest::mouseClick(Find<QPushButton>("saveButton"), Qt::LeftButton);
    EXPECT_EQ(desktop.questions.size(), 2);
    EXPECT_EQ(FileBytes(csv), written);
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
}

TEST_F(PickerWindowTest, SaveNeverWritesOverTheImageThroughALinkNamedLikeAnOutput)
{
    // BASE.csv or BASE-fit.json leading to the image itself: replacing it would lose the image.
    struct Case {
        const char* image;
        const char* link;
        bool symbolic;
        const char* what;
    };
    const Case cases[] = {{"night 5.fits", "night 5.csv", true, "the profile"},
                          {"night 6.fits", "night 6-fit.json", false, "the fit's JSON"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const QString image = WriteImage(c.image, TiltedTrail(), WithTimes());
        const std::filesystem::path link = folder->filePath(c.link).toStdString();
        if (c.symbolic) std::filesystem::create_symlink(image.toStdString(), link);
        else std::filesystem::create_hard_link(image.toStdString(), link);
        const std::string before = FileBytes(image);
        Open(image);
        ClickImage({600, 80});
        ASSERT_TRUE(window->Result().has_value());
        desktop.errors.clear();
        desktop.questions.clear();
        EXPECT_FALSE(window->Save());
        EXPECT_TRUE(desktop.questions.isEmpty()) << desktop.questions.join('\n').toStdString();
        ASSERT_EQ(desktop.errors.size(), 1);
        EXPECT_TRUE(desktop.errors[0].contains(QString(c.link) + ": " + c.what + " would be written over the image"))
            << desktop.errors[0].toStdString();
        EXPECT_EQ(FileBytes(image), before);
    }
}

TEST_F(PickerWindowTest, GainAndReadNoiseFieldsRefuseBadEntriesAndEmptyTakesTheHeaders)
{
    synthetic::FitsWriteOptions header = WithTimes();
    header.cards.emplace_back("GAIN", "2.0");
    Open(WriteImage("camera.fits", TiltedTrail(), header));
    QLineEdit* gain = Find<QLineEdit>("gain");
    QLineEdit* readNoise = Find<QLineEdit>("readNoise");
    EXPECT_EQ(gain->placeholderText(), "from the header, else estimated");

    // Typed before the click, the value counts at the click.
    Type(gain, "3");
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    EXPECT_DOUBLE_EQ(window->Result()->extraction.gain, 3);
    EXPECT_EQ(readNoise->placeholderText(), "none in the header");

    // A refused entry says so, goes back to the value in use and changes nothing.
    struct Bad {
        QLineEdit* field;
        const char* text;
        const char* what;
    };
    const Bad bad[] = {
        {gain, "abc", "Gain"},
        {gain, "0", "Gain"},
        {gain, "-2", "Gain"},
        {gain, "inf", "Gain"},
        {gain, "2.5.1", "Gain"},
        {readNoise, "-1", "Read noise"},
        {readNoise, "8 e", "Read noise"},
    };
    for (const Bad& b : bad) {
        desktop.errors.clear();
        Type(b.field, b.text);
        ASSERT_EQ(desktop.errors.size(), 1) << b.text;
        EXPECT_TRUE(
            desktop.errors[0].startsWith(QString("%1 \"%2\" is refused").arg(b.what, b.text)))
            << desktop.errors[0].toStdString();
        EXPECT_EQ(b.field->text(), b.field == gain ? "3" : "") << b.text;
        ASSERT_TRUE(window->Result().has_value());
        EXPECT_DOUBLE_EQ(window->Result()->extraction.gain, 3) << b.text;
        EXPECT_DOUBLE_EQ(window->Result()->extraction.readNoise, 0) << b.text;
    }

    // Under a decimal comma the field takes "2,5"; the command line keeps the point.
    desktop.errors.clear();
    gain->setLocale(QLocale(QLocale::German, QLocale::Germany));
    Type(gain, "2,5");
    EXPECT_TRUE(desktop.errors.isEmpty());
    EXPECT_DOUBLE_EQ(window->Result()->extraction.gain, 2.5);
    EXPECT_TRUE(Text("commandLine").endsWith("--gain 2.5 --fit"))
        << Text("commandLine").toStdString();

    // Emptied, the field gives the header's gain back and shows it in grey.
    Type(gain, "");
    EXPECT_DOUBLE_EQ(window->Result()->extraction.gain, 2);
    EXPECT_EQ(window->Result()->extraction.gainSource, "GAIN");
    EXPECT_EQ(gain->placeholderText(), "header GAIN: 2");
    EXPECT_EQ(Text("summaryGain"), "2 e⁻/ADU  (GAIN)");
    EXPECT_FALSE(Text("commandLine").contains("--gain")) << Text("commandLine").toStdString();
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(PickerWindowTest, WheelZoomsAroundThePointerDragPansAndNeitherPicks)
{
    Open(WriteImage("view.fits", TiltedTrail()));
    ImageWidget& area = window->ImageArea();
    const QPoint pointer = WidgetPoint({300, 100});
    const Point under = area.View().ToImage({pointer.x() + 0.0, pointer.y() + 0.0});
    const double fitted = area.View().Scale();
    for (int notch = 0; notch < 3; ++notch) {
        QWheelEvent wheel(pointer, area.mapToGlobal(QPointF(pointer)), {}, {0, 120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&area, &wheel);
    }
    EXPECT_NEAR(area.View().Scale(), fitted * 1.25 * 1.25 * 1.25, 1e-9);
    const Point still = area.View().ToWidget(under);
    EXPECT_NEAR(still.x, pointer.x(), 1e-6);
    EXPECT_NEAR(still.y, pointer.y(), 1e-6);

    // A drag across the trail moves the image and finds nothing.
    const QPoint from = WidgetPoint({300, 80});
    QTest::mousePress(&area, Qt::LeftButton, {}, from);
    QTest::mouseMove(&area, from + QPoint(30, 20));
    QTest::mouseMove(&area, from + QPoint(60, 40));
    QTest::mouseRelease(&area, Qt::LeftButton, {}, from + QPoint(60, 40));
    const Point moved = area.View().ToWidget({300, 80});
    EXPECT_NEAR(moved.x, from.x() + 60, 1);
    EXPECT_NEAR(moved.y, from.y() + 40, 1);
    EXPECT_FALSE(window->Result().has_value());
    EXPECT_TRUE(desktop.errors.isEmpty());

    // The contrast slider lifts the sky; a right click shows the whole image again.
    const QPoint sky = WidgetPoint({300, 20});
    const int before = qGray(area.grab().toImage().pixel(sky));
    Find<QSlider>("contrast")->setValue(100);
    EXPECT_GT(qGray(area.grab().toImage().pixel(sky)), before + 20);
    QTest::mouseClick(&area, Qt::RightButton, {}, sky);
    EXPECT_TRUE(area.View().IsFitted());
    EXPECT_DOUBLE_EQ(area.View().Scale(), fitted);
}

TEST(ImageWidgetTest, AFarShrunkViewShowsAThinTrailAlongItsWholeLength)
{
    // A trail one pixel wide on a flat sky, climbing a row every 64 columns, shown at an
    // eighth of its size: a view that samples one pixel in 64 misses it in most columns.
    auto image = std::make_shared<trail::Image>();
    image->width = 2048;
    image->height = 64;
    image->pixels.assign(static_cast<size_t>(image->width) * static_cast<size_t>(image->height), 0);
    for (int x = 1; x <= image->width; ++x)
        image->pixels[static_cast<size_t>(20 + x / 64 - 1) * 2048 + static_cast<size_t>(x - 1)] =
            1000;
    ImageWidget widget;
    widget.resize(256, 64);
    widget.SetImage(image);
    ASSERT_DOUBLE_EQ(widget.View().Scale(), 0.125);
    const QImage shot = widget.grab().toImage();
    const Point top = widget.View().ToWidget({0.5, 64.5});
    const int firstRow = static_cast<int>(std::lround(top.y));
    int sky = 255;
    std::vector<int> brightest;
    for (int x = 0; x < 256; ++x) {
        int most = 0;
        for (int y = firstRow; y < firstRow + 8; ++y) {
            const int grey = qGray(shot.pixel(x, y));
            sky = std::min(sky, grey);
            most = std::max(most, grey);
        }
        brightest.push_back(most);
    }
    for (int x = 0; x < 256; ++x)
        EXPECT_GE(brightest[static_cast<size_t>(x)], sky + 15) << "widget column " << x;
}

TEST_F(PickerWindowTest, ReadingRunsBesideTheWindowAndANewOpenCancelsIt)
{
    synthetic::TrailScene large = TiltedTrail();
    large.width = 3000;
    large.height = 3000;
    large.centreX = 1500;
    large.centreY = 1500;
    large.noise = false;
    const QString first = WriteImage("large.fits", large);
    const QString second = WriteImage("small.fits", TiltedTrail());

    // OpenImage returns at once; the status bar shows the progress.
    QSignalSpy loaded(window.get(), &PickerWindow::imageLoaded);
    window->OpenImage(first);
    EXPECT_TRUE(window->IsLoading());
    EXPECT_TRUE(Find<QProgressBar>("readProgress")->isVisible());
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_FALSE(Find<QProgressBar>("readProgress")->isVisible());
    EXPECT_EQ(window->Image()->width, 3000);

    // Opening another image while one is read drops the first.
    window->OpenImage(first);
    window->OpenImage(second);
    ASSERT_TRUE(loaded.wait(60000));
    QTest::qWait(50);
    EXPECT_EQ(loaded.size(), 2);
    EXPECT_EQ(window->ImagePath(), second);
    EXPECT_EQ(window->Image()->width, 1200);
    EXPECT_TRUE(desktop.errors.isEmpty());

    // Closing the window while it reads waits for the reading to stop.
    window->OpenImage(first);
    window.reset();
}

TEST_F(PickerWindowTest, BadInputShowsAMessageAndTheWindowKeepsWhatItHad)
{
    const QString good = WriteImage("good.fits", TiltedTrail());
    Open(good);
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    const auto samples = window->Result()->extraction.samples.size();

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"notes.fits", "SIMPLE? no, a shopping list\n"},
        {"empty.fit", ""},
    };
    for (const Case& c : cases) {
        desktop.errors.clear();
        QFile f(folder->filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // Through File > Open, which starts in the open image's folder.
        desktop.chosen = f.fileName();
        QSignalSpy loaded(window.get(), &PickerWindow::imageLoaded);
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(loaded.wait(20000)) << c.name;
        EXPECT_EQ(desktop.dialogFolder, folder->path());
        ASSERT_EQ(desktop.errors.size(), 1) << c.name;
        EXPECT_TRUE(desktop.errors[0].contains(c.name)) << desktop.errors[0].toStdString();
        EXPECT_EQ(window->ImagePath(), good) << c.name;
        EXPECT_EQ(window->Result()->extraction.samples.size(), samples) << c.name;
    }

    // A file dropped on the window is read like one opened; a missing one is refused.
    desktop.errors.clear();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder->filePath("gone.fits"))});
    // Qt delivers a drop only after the drag has entered.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QSignalSpy loaded(window.get(), &PickerWindow::imageLoaded);
    QApplication::sendEvent(window.get(), &drop);
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_TRUE(desktop.errors[0].contains("gone.fits")) << desktop.errors[0].toStdString();

}

// A click that finds nothing says why in the status bar and the panel, with no message
// box, and keeps the trail found before; a new image starts with a fresh status.
TEST_F(PickerWindowTest, AClickThatFindsNothingSaysSoBesideThePicture)
{
    synthetic::TrailScene tall = TiltedTrail();
    tall.height = 600;
    tall.tiltDeg = 0;
    Open(WriteImage("tall.fits", tall));
    auto* notice = Find<QLabel>("notice");
    auto* timing = Find<QLabel>("extractionTime");
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    EXPECT_TRUE(timing->text().startsWith("Found and extracted")) << timing->text().toStdString();
    const Point found = *window->NearPoint();
    ClickImage({600, 450});
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    const QString status = window->statusBar()->currentMessage();
    // The refusal says what the search saw there.
    EXPECT_TRUE(status.contains("tall.fits") && status.contains("strongest line near") &&
                status.contains("no trail there"))
        << status.toStdString();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().startsWith(status)) << notice->text().toStdString();
    EXPECT_FALSE(timing->text().contains("Found")) << timing->text().toStdString();
    ASSERT_TRUE(window->Result().has_value());
    EXPECT_NEAR(window->ImageArea().Overlay().intercept, 80, 0.2);
    EXPECT_DOUBLE_EQ(window->NearPoint()->y, found.y);

    Open(WriteImage("next.fits", TiltedTrail()));
    EXPECT_EQ(window->statusBar()->currentMessage(), "Click on the target's trail.");
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(timing->text().isEmpty()) << timing->text().toStdString();
}

// A trail too long for one profile: the remedy names the window's control, and taking it
// extracts; a warning is shown whole in the panel, where it wraps.
TEST_F(PickerWindowTest, MessagesNameTheWindowsControlsAndWarningsShowWhole)
{
    Open(WriteImage("long.fits", synthetic::LongTrailScene()));
    ClickImage({2300, 24});
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    const QString status = window->statusBar()->currentMessage();
    EXPECT_TRUE(status.endsWith("a profile can hold; set Bin to 2")) << status.toStdString();
    EXPECT_FALSE(status.contains("--")) << status.toStdString();
    EXPECT_TRUE(Find<QLabel>("notice")->text().startsWith(status));
    EXPECT_FALSE(window->Result().has_value());
    Find<QSpinBox>("bin")->setValue(2);
    ASSERT_TRUE(window->Result().has_value());
    EXPECT_FALSE(Find<QLabel>("notice")->isVisible());

    synthetic::TrailScene edge = TiltedTrail();
    edge.tiltDeg = 0;
    edge.startX = -50;
    Open(WriteImage("edge.fits", edge));
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());
    auto* notice = Find<QLabel>("notice");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->wordWrap());
    EXPECT_TRUE(notice->text().contains("The trail begins at the image's edge."))
        << notice->text().toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("see the Trail panel"));
    EXPECT_TRUE(desktop.errors.isEmpty());
}

TEST_F(PickerWindowTest, CompressedImagesAreReadInAChildAndDamagedOnesRefused)
{
    synthetic::FitsWriteOptions rice;
    rice.bitpix = 16;
    rice.bzero = 32768;
    rice.compression = "rice";
    const QString good = WriteImage("rice.fits.fz", TiltedTrail(), rice);
    Open(good);
    EXPECT_TRUE(desktop.errors.isEmpty()) << desktop.errors.join('\n').toStdString();
    ASSERT_NE(window->Image(), nullptr);
    EXPECT_EQ(window->Image()->width, 1200);
    EXPECT_EQ(window->ImagePath(), good);

    // cfitsio crashes on this one in the child; the window says so and keeps what it had.
    const QString damaged = folder->filePath("rice_damaged_heap.fits.fz");
    ASSERT_TRUE(QFile::copy(LUMENTRACE_TRAIL_DATA "/rice_damaged_heap.fits.fz", damaged));
    Open(damaged);
    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_EQ(desktop.errors[0],
              damaged + ": the compressed image data are damaged and cannot be decompressed");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->ImagePath(), good);
    ClickImage({600, 80});
    EXPECT_TRUE(window->Result().has_value());
    EXPECT_EQ(desktop.errors.size(), 1) << desktop.errors.join('\n').toStdString();

    // Headers that crash cfitsio as it parses them; the control is refused in its own words.
    struct Case {
        const char* file;
        const char* problem;
    };
    const Case cases[] = {
        {"zbitpix-29-characters.fits",
         "the compressed image data are damaged and cannot be decompressed"},
        {"ztile2-zero.fits", "the compressed image data are damaged and cannot be decompressed"},
        {"zval2-complex-value.fits",
         "the compressed image data are damaged and cannot be decompressed"},
        {"zbitpix-28-characters.fits",
         "cannot read the image header (bad string to int conversion)"},
    };
    // The same inside gzip and bzip2, and behind a header of 10,001 blocks, where the byte
    // test cannot see them.
    std::vector<trail::test::DamagedImage> all;
    for (const Case& c : cases) all.push_back({c.file, c.problem});
    for (const trail::test::DamagedImage& c : trail::test::WrappedDamagedImages()) all.push_back(c);
    for (const trail::test::DamagedImage& c : all)
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMENTRACE_TRAIL_DATA "/") + QString::fromStdString(c.file),
                                folder->filePath(QString::fromStdString(c.file))));
    trail::test::WriteBehindHugeHeader(LUMENTRACE_TRAIL_DATA "/ztile2-zero.fits",
                                       folder->filePath("long-header.fits").toStdString());
    all.push_back({"long-header.fits", cases[0].problem});
    for (const trail::test::DamagedImage& c : all) {
        desktop.errors.clear();
        const QString path = folder->filePath(QString::fromStdString(c.file));
        Open(path);
        ASSERT_EQ(desktop.errors.size(), 1) << c.file;
        EXPECT_EQ(desktop.errors[0], path + ": " + QString::fromStdString(c.problem));
        EXPECT_TRUE(window->isVisible()) << c.file;
        EXPECT_EQ(window->ImagePath(), good) << c.file;
    }
}

TEST_F(PickerWindowTest, OpenInLumentraceStartsTheProgramInTheImageFolder)
{
    Open(WriteImage("handover.fits", TiltedTrail()));
    ClickImage({600, 80});
    ASSERT_TRUE(window->Result().has_value());

    // The program is looked for on the PATH when it is not beside this executable.
    const QString bin = folder->filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile program(bin + "/lumentrace");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");

    qputenv("PATH", folder->filePath("nowhere").toLocal8Bit());
    desktop.answer = false; // declining to save first still opens the folder
    QTest::mouseClick(Find<QPushButton>("openInLumentrace"), Qt::LeftButton);
    ASSERT_EQ(desktop.errors.size(), 1);
    EXPECT_TRUE(desktop.errors[0].contains("lumentrace is neither beside"))
        << desktop.errors[0].toStdString();
    EXPECT_TRUE(desktop.started.isEmpty());

    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    desktop.answer = true;
    QTest::mouseClick(Find<QPushButton>("openInLumentrace"), Qt::LeftButton);
    qputenv("PATH", path);
    EXPECT_EQ(desktop.questions.size(), 2);
    EXPECT_TRUE(QFile::exists(folder->filePath("handover.csv")));
    EXPECT_EQ(desktop.started, QStringList{bin + "/lumentrace"});
    EXPECT_EQ(desktop.startedIn, folder->path());
    // Declined, it opened the folder alone; saved, it passes the profile it saved.
    EXPECT_EQ(desktop.startedArguments, QStringList{folder->filePath("handover.csv")});
    EXPECT_EQ(desktop.errors.size(), 1);
}

} // namespace
// The cosmic rays left out are ringed on the image and counted beside the samples.
TEST_F(PickerWindowTest, CosmicRaysLeftOutAreRingedAndCounted)
{
    synthetic::TrailScene scene = TiltedTrail();
    scene.cosmicRays = 30;
    scene.shapedCosmicRays = true;
    Open(WriteImage("hits.fits", scene));
    const double tilt = std::tan(scene.tiltDeg * M_PI / 180);
    ClickImage({700, scene.centreY + 100 * tilt});
    ASSERT_TRUE(window->Result().has_value());
    const std::vector<std::pair<int, int>> hits = synthetic::MakeTrailImage(scene).cosmicRayPixels;
    const TrailOverlay& overlay = window->ImageArea().Overlay();
    ASSERT_FALSE(overlay.cosmicRays.empty());
    for (const auto& p : overlay.cosmicRays)
        EXPECT_NE(std::find(hits.begin(), hits.end(), p), hits.end()) << p.first << "," << p.second;
    EXPECT_TRUE(Text("summaryColumns")
                    .endsWith(QString("; %1 pixels left out as cosmic rays").arg(overlay.cosmicRays.size())))
        << Text("summaryColumns").toStdString();
}

} // namespace lumentrace::picker::test
