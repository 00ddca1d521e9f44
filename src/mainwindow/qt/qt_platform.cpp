#include "mainwindow/qt/qt_platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QThread>
#include <QTime>

#include "mainwindow/qt/text.h"

namespace lumentrace::ui {

QtPlatform::QtPlatform(QWidget* window) : window_(window) { monotonic_.start(); }

void QtPlatform::ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, window_ ? window_->windowTitle() : QString(),
                    FromCp1252(text), QMessageBox::Ok, window_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

double QtPlatform::SecondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

double QtPlatform::MonotonicSeconds() { return static_cast<double>(monotonic_.nsecsElapsed()) * 1e-9; }

void QtPlatform::Wait(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    const auto total = static_cast<qint64>(seconds * 1000.0);
    // Repaints go on (the hourglass stays drawn), but the user's input waits in the queue
    // until the handler that waits has finished.
    while (timer.elapsed() < total) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

bool QtPlatform::LoadWindowIcon(const std::string& path)
{
    const QString file = FromCp1252(path);
    if (!window_ || !QFileInfo(file).isFile()) return false;
    QImageReader reader(file);
    if (!reader.canRead()) return false;
    const QIcon icon(file);
    if (icon.isNull()) return false;
    window_->setWindowIcon(icon);
    return true;
}

void QtPlatform::ShowLoadDialog()
{
    if (onShowLoadDialog) onShowLoadDialog();
}

}  // namespace lumentrace::ui
