#pragma once
// The real trail picker under the offscreen platform, with a desktop that answers its
// questions at once and records them, and synthetic drift-scan images in a temporary
// folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <ostream>

#include "synthetic_trail.h"
#include "picker/picker_window.h"

QT_BEGIN_NAMESPACE
// Failures print a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace lumentrace::picker::test {

class FakeDesktop : public PickerDesktop {
public:
    void ShowError(QWidget*, const QString& text) override { errors << text; }
    bool Confirm(QWidget*, const QString& text) override
    {
        questions << text;
        return answer;
    }
    QString ChooseImage(QWidget*, const QString& folder) override
    {
        dialogFolder = folder;
        return chosen;
    }
    bool StartDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override
    {
        started << program;
        startedArguments = arguments;
        startedIn = workingFolder;
        return true;
    }

    QStringList errors;
    QStringList questions;
    bool answer = true;
    QString chosen;
    QString dialogFolder;
    QStringList started;
    QStringList startedArguments;
    QString startedIn;
};

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The event fit with few simulations: the window's tests check the plumbing.
    static eventfit::FitOptions FewSimulations();
    // A horizontal trail of 1200 × 160 pixels tilted by 2°, with header times.
    static synthetic::TrailScene TiltedTrail();
    // Writes the image into the folder and returns its path.
    QString WriteImage(const QString& name, const synthetic::TrailScene& scene,
                       const synthetic::FitsWriteOptions& options = {});
    // Opens through the window's own reading thread and waits until it is done.
    void Open(const QString& path);
    // Moves to and clicks the image at a point in FITS pixels (Shift: the comparison).
    void ClickImage(Point image, Qt::KeyboardModifiers modifiers = {});
    QPoint WidgetPoint(Point image);
    template <class W> W* Find(const char* name)
    {
        W* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label);

    FakeDesktop desktop;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<PickerWindow> window;
};

} // namespace lumentrace::picker::test
