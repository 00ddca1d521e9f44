#pragma once
// What the picker asks of the desktop: modal messages, the open dialog and starting
// another program. The window uses the Qt implementation; tests put in one that answers
// at once and records what was asked, so nothing blocks.

#include <QString>
#include <QStringList>

class QWidget;

namespace lumentrace::picker {

class PickerDesktop {
public:
    virtual ~PickerDesktop() = default;
    // A warning with an OK button; returns when it is closed.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // The open dialog filtered to FITS names, starting in folder; empty when cancelled.
    virtual QString ChooseImage(QWidget* parent, const QString& folder) = 0;
    // Starts program without waiting for it; false when it could not be started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments,
                               const QString& workingFolder) = 0;
};

// Message boxes, QFileDialog and QProcess.
class QtPickerDesktop : public PickerDesktop {
public:
    void ShowError(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text) override;
    QString ChooseImage(QWidget* parent, const QString& folder) override;
    bool StartDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override;
};

// The FITS names the dialog and a drop accept: .fits .fit .fts, each also with .gz or .fz.
bool HasFitsName(const QString& path);
QString FitsNameFilter();

} // namespace lumentrace::picker
