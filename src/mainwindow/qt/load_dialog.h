#pragma once
// The load-profile dialog Form2: drive, directory and file lists, opened afresh in the
// process's current directory each time, modeless.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "mainwindow/form1.h"
#include "mainwindow/platform.h"

namespace lumentrace::ui {

// True for names that the file list shows: ".csv" followed by anything, any letter case.
bool MatchesProfilePattern(const QString& fileName);

// The directory list: the open path from its root down, then the folders inside it.
class DirectoryList : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryList(QWidget* parent);
    QString Path() const { return path_; }
    // False, and nothing changes, when the folder cannot be listed.
    bool SetPath(const QString& path);

signals:
    void PathChanged(const QString& path);

private:
    QString path_;
};

class LoadDialog : public QWidget {
    Q_OBJECT
public:
    LoadDialog(Form1& form, Platform& platform, QWidget* owner);

    QString Directory() const { return dir1_->Path(); }
    // Name only, without folder; empty when nothing is selected.
    QString SelectedFile() const;

    // The dialog's Load and Cancel buttons.
    void LoadClicked();
    void CancelClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillDrives();
    void DriveChosen(int index);
    void RefreshFiles(const QString& path);
    void ShowSelection();
    static QString DriveOf(const QString& path);

    Form1& form_;
    Platform& platform_;
    QComboBox* drive1_;
    DirectoryList* dir1_;
    QListWidget* file1_;
    QLabel* label2_;
};

}  // namespace lumentrace::ui
