#pragma once
// The real main window under the offscreen platform, with helpers to reach its widgets by
// their control names and to answer the modal message boxes the logic opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "mainwindow/qt/main_window.h"

namespace lumentrace::ui::test {

QApplication& App();

// A table of cases that needs the application but no window.
template <class Case>
class AppCases : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { App(); }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class W>
    W* Find(const char* name)
    {
        W* widget = window->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }
    QImage Grab() { return window->grab().toImage(); }

    // A folder with the example profile and its information file, made the working
    // directory so that the load dialog opens there.
    void EnterExampleFolder();
    // Presses LOAD, selects the file in the dialog and presses the dialog's Load.
    void LoadThroughDialog(const QString& fileName);
    // Clicks the plot at a pixel of the plot widget.
    void ClickPlot(QPoint pixel, Qt::MouseButton button = Qt::LeftButton);
    // The pixel column of the plot at which a sample coordinate lies in the current view.
    int PixelOfSample(double sample);
    // Runs action; every message box it opens is closed with OK and its text collected.
    QStringList AnswerMessages(const std::function<void()>& action);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> folder;
    QString previousDirectory;
};

}  // namespace lumentrace::ui::test
