// Pictures of the real windows for the documentation and for looking at the text: loads a
// profile through the load dialog as a user would, places the four marks, points at the
// plot, and saves what the screen shows.
//
//   window_shots main OUT.png FOLDER FILE [START DIS REAP END [POINT [BEGIN END DATE]]]
//       the main window after loading FOLDER/FILE, with marks at the given samples, the
//       pointer over sample POINT, and the exposure's times and date typed in first
//       (for a profile without an information file)
//   window_shots tip OUT.png FOLDER FILE
//       the main window with the file-name strip's tooltip showing
//   window_shots dialog OUT.png FOLDER [FILE [end|tip]]
//       the load dialog opened in FOLDER, with FILE selected, and the file list scrolled
//       to the end of its longest name or FILE's tooltip showing
//   window_shots picker OUT.png FOLDER IMAGE X,Y [CX,CY]
//       the trail picker with FOLDER/IMAGE open, the trail at X,Y clicked, the trail at
//       CX,CY Shift+clicked as the comparison, and the event fit finished
//
// Run it on a real display (for example under xvfb-run): the pictures are read back from
// the screen, tooltips included, not painted off screen.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <cstdio>
#include <vector>

#include "mainwindow/qt/main_window.h"
#ifdef LUMENTRACE_SHOTS_PICKER
#include <QSignalSpy>

#include "picker/desktop.h"
#include "picker/picker_window.h"
#endif

namespace {

using lumentrace::ui::MainWindow;

void Settle()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

// The screen's pixels under a widget's frame, and around it by margin pixels.
bool SaveScreen(QWidget* widget, const QString& out, QSize extra = QSize(0, 0))
{
    Settle();
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size() + extra);
    const QPixmap shot =
        widget->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return shot.save(out);
}

QPoint PixelOfSample(MainWindow& window, double sample)
{
    const double view = sample - window.Logic().PanValue();
    const QPointF pixel = window.Surface().ToPixel(static_cast<float>(view), 0);
    return {static_cast<int>(std::lround(pixel.x())), 60};
}

void ClickSample(MainWindow& window, double sample, Qt::MouseButton button)
{
    auto* plot = window.findChild<QWidget*>("Picture1");
    const QPoint pixel = PixelOfSample(window, sample);
    QTest::mouseMove(plot, pixel);
    QTest::mouseClick(plot, button, {}, pixel);
    Settle();
}

bool Load(MainWindow& window, const QString& file)
{
    QTest::mouseClick(window.findChild<QPushButton*>("Load"), Qt::LeftButton);
    Settle();
    auto* dialog = window.Dialog();
    if (!dialog) return false;
    auto* files = dialog->findChild<QListWidget*>("File1");
    const QList<QListWidgetItem*> found = files->findItems(file, Qt::MatchExactly);
    if (found.size() != 1) return false;
    files->setCurrentItem(found.front());
    QTest::mouseClick(dialog->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    Settle();
    return window.Dialog() == nullptr || !window.Dialog()->isVisible();
}

#ifdef LUMENTRACE_SHOTS_PICKER
// "X,Y" in FITS pixels.
bool ReadPoint(const QString& text, lumentrace::picker::Point& point)
{
    const QStringList parts = text.split(',');
    bool okX = false, okY = false;
    if (parts.size() == 2) point = {parts[0].toDouble(&okX), parts[1].toDouble(&okY)};
    return okX && okY;
}

int PickerShot(const QStringList& args, const QString& out)
{
    using namespace lumentrace::picker;
    Point target, comparison;
    if (args.size() < 6 || !ReadPoint(args[5], target) ||
        (args.size() > 6 && !ReadPoint(args[6], comparison))) {
        std::fputs("usage: window_shots picker OUT.png FOLDER IMAGE X,Y [CX,CY]\n", stderr);
        return 2;
    }
    QtPickerDesktop desktop;
    PickerWindow window(desktop);
    window.move(20, 20);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fputs("window_shots: the picker was never shown on the screen\n", stderr);
        return 1;
    }
    QSignalSpy loaded(&window, &PickerWindow::imageLoaded);
    window.OpenImage(QFileInfo(args[4]).absoluteFilePath());
    if (!loaded.wait(60000) || !window.Image()) {
        std::fprintf(stderr, "window_shots: %s did not open\n", qPrintable(args[4]));
        return 1;
    }
    Settle();
    QSignalSpy fitted(&window, &PickerWindow::fitFinished);
    window.PickAt(target);
    if (args.size() > 6) {
        if (!fitted.wait(120000)) return 1;
        window.PickComparisonAt(comparison);
    }
    if (!fitted.wait(120000)) {
        std::fputs("window_shots: the fit did not finish\n", stderr);
        return 1;
    }
    return SaveScreen(&window, out) ? 0 : 1;
}
#endif

int Usage()
{
    std::fputs("usage: window_shots main|tip|dialog OUT.png FOLDER [FILE [START DIS REAP END "
               "[POINT [BEGIN END DATE]]]]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 4) return Usage();
    const QString mode = args[1];
    const QString out = QFileInfo(args[2]).absoluteFilePath();  // before entering FOLDER
    if (!QDir::setCurrent(args[3])) {
        std::fprintf(stderr, "window_shots: cannot enter %s\n", qPrintable(args[3]));
        return 1;
    }
    const QString file = args.size() > 4 ? args[4] : QString();
#ifdef LUMENTRACE_SHOTS_PICKER
    if (mode == "picker") return PickerShot(args, out);
#endif

    MainWindow window;
    window.Start();
    window.move(40, 40);
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fputs("window_shots: the main window was never shown on the screen\n", stderr);
        return 1;
    }
    window.activateWindow();
    Settle();

    if (mode == "dialog") {
        QTest::mouseClick(window.findChild<QPushButton*>("Load"), Qt::LeftButton);
        Settle();
        auto* dialog = window.Dialog();
        if (!dialog) {
            std::fputs("window_shots: LOAD opened no dialog\n", stderr);
            return 1;
        }
        dialog->move(window.geometry().right() + 20, 40);
        if (!file.isEmpty()) {
            auto* files = dialog->findChild<QListWidget*>("File1");
            const QList<QListWidgetItem*> found = files->findItems(file, Qt::MatchExactly);
            if (found.size() != 1) {
                std::fprintf(stderr, "window_shots: the dialog does not list %s in %s\n",
                             qPrintable(file), qPrintable(QDir::currentPath()));
                return 1;
            }
            const QRect item = files->visualItemRect(found.front());
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, item.center());
            if (args.size() > 5 && args[5] == "end")
                files->horizontalScrollBar()->setValue(files->horizontalScrollBar()->maximum());
            if (args.size() > 5 && args[5] == "tip") {
                Settle();
                QHelpEvent help(QEvent::ToolTip, item.center(),
                                files->viewport()->mapToGlobal(item.center()));
                QApplication::sendEvent(files->viewport(), &help);
                return SaveScreen(dialog, out, {280, 0}) ? 0 : 1;
            }
        }
        return SaveScreen(dialog, out) ? 0 : 1;
    }

    if (file.isEmpty() || !Load(window, file)) {
        std::fprintf(stderr, "window_shots: could not load %s\n", qPrintable(file));
        return 1;
    }
    if (args.size() > 12) {
        const char* boxes[] = {"Text1", "Text2", "EventDate"};
        for (int i = 0; i < 3; ++i) {
            auto* box = window.findChild<QLineEdit*>(boxes[i]);
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, args[10 + i]);
        }
        Settle();
    }
    std::vector<double> marks;
    for (qsizetype i = 5; i < args.size() && i < 9; ++i)
        marks.push_back(args[i].toDouble());
    for (double mark : marks) {
        ClickSample(window, mark, Qt::LeftButton);  // zooms in around the mark
        ClickSample(window, mark, Qt::LeftButton);  // places it
        ClickSample(window, mark, Qt::RightButton); // back to the full view
    }
    if (args.size() > 9)
        QTest::mouseMove(window.findChild<QWidget*>("Picture1"),
                         PixelOfSample(window, args[9].toDouble()));

    if (mode == "tip") {
        auto* strip = window.findChild<QLabel*>("Label17");
        const QPoint at = strip->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, strip->mapToGlobal(at));
        QApplication::sendEvent(strip, &help);
        return SaveScreen(&window, out, {0, 30}) ? 0 : 1;
    }
    return SaveScreen(&window, out) ? 0 : 1;
}
