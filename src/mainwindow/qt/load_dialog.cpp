#include "mainwindow/qt/load_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>

#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/bindings.h"
#include "mainwindow/qt/guard.h"
#include "mainwindow/qt/layout.h"
#include "mainwindow/qt/text.h"

namespace lumentrace::ui {

namespace {

// Pixels between a caption's letters and the control its box runs under.
constexpr int kCaptionGap = 3;

// The caption keeps its box and alignment; its letters stay clear of the control.
void KeepClearOf(WindowLabel* caption, const QWidget* control)
{
    const int overlap = caption->Box().right() + 1 - control->geometry().left();
    caption->setContentsMargins(0, 0, std::max(0, overlap + kCaptionGap), 0);
}

}  // namespace

bool MatchesProfilePattern(const QString& fileName)
{
    return fileName.contains(QLatin1String(".csv"), Qt::CaseInsensitive);
}

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Opening a folder is a double click (or Enter), as in a classic directory list.
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item) SetPath(item->data(Qt::UserRole).toString());
    });
}

bool DirectoryList::SetPath(const QString& path)
{
    const QDir dir(path);
    if (!dir.exists() || !dir.isReadable()) return false;
    const QString canonical = dir.canonicalPath();
    if (canonical.isEmpty()) return false;

    clear();
    // The chain of open folders from the root, each indented one step further.
    QStringList chain;
    for (QDir up(canonical);; ) {
        chain.prepend(up.absolutePath());
        if (up.isRoot() || !up.cdUp()) break;
    }
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    int depth = 0;
    for (const QString& folder : chain) {
        const QString name = depth == 0 ? QDir::toNativeSeparators(folder) : QDir(folder).dirName();
        auto* entry = new QListWidgetItem(open, QString(depth * 2, ' ') + name, this);
        entry->setData(Qt::UserRole, folder);
        ++depth;
    }
    QListWidgetItem* current = item(count() - 1);
    const QStringList children =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& child : children) {
        auto* entry = new QListWidgetItem(closed, QString(depth * 2, ' ') + child, this);
        entry->setData(Qt::UserRole, QDir(canonical).filePath(child));
    }
    setCurrentItem(current);
    path_ = canonical;
    emit PathChanged(path_);
    return true;
}

LoadDialog::LoadDialog(Form1& form, Platform& platform, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      form_(form),
      platform_(platform)
{
    setObjectName("Form2");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Load profile");
    setFixedSize(TwipsToPixels(5415), TwipsToPixels(6450));
    setFont(WindowFont(Face::Sans, 8.25));

    dir1_ = new DirectoryList(this);
    dir1_->setObjectName("Dir1");
    dir1_->setGeometry(Twips(120, 600, 2532, 5040));

    drive1_ = new QComboBox(this);
    drive1_->setObjectName("Drive1");
    drive1_->setGeometry(Twips(2760, 120, 2532, 288));

    auto* label1 = new WindowLabel(this);
    label1->setText("Drive:");
    label1->setObjectName("Label1");
    label1->SetBox(Twips(2280, 240, 732, 252));
    label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    KeepClearOf(label1, drive1_);

    file1_ = new QListWidget(this);
    file1_->setObjectName("File1");
    file1_->setGeometry(Twips(2760, 600, 2532, 4965));
    file1_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Whole names, scrolled sideways where they are longer than the list is wide.
    file1_->setTextElideMode(Qt::ElideNone);
    file1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* command1 = new QPushButton("Load", this);
    command1->setObjectName("Command1");
    command1->setGeometry(Twips(3480, 5880, 852, 372));
    auto* command2 = new QPushButton("Cancel", this);
    command2->setObjectName("Command2");
    command2->setGeometry(Twips(4440, 5880, 852, 372));
    for (QPushButton* b : {command1, command2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // A long name ends in "…" and shows whole in the tooltip.
    auto* label2 = new WindowLabel(this, Overflow::Elide);
    label2_ = label2;
    label2_->setObjectName("Label2");
    label2_->setFrameStyle(QFrame::Box | QFrame::Plain);
    label2_->setLineWidth(1);
    SetBackground(label2_, SystemColour(kSysHighlightText));
    label2->SetBox(Twips(480, 5880, 2892, 288));

    auto* label3 = new WindowLabel(this);
    label3->setText("File:");
    label3->setObjectName("Label3");
    label3->SetBox(Twips(120, 5880, 372, 252));
    label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    KeepClearOf(label3, label2_);
    // The labels sit behind the lists and buttons they touch.
    for (QLabel* l : std::initializer_list<QLabel*>{label1, label2_, label3}) l->lower();

    setTabOrder(dir1_, drive1_);
    setTabOrder(drive1_, file1_);
    setTabOrder(file1_, command1);
    setTabOrder(command1, command2);

    connect(dir1_, &DirectoryList::PathChanged, this, &LoadDialog::RefreshFiles);
    connect(file1_, &QListWidget::itemSelectionChanged, this, &LoadDialog::ShowSelection);
    connect(file1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!item) return;
        file1_->setCurrentItem(item);
        ShowSelection();
        LoadClicked();
    });
    connect(command1, &QPushButton::clicked, this, &LoadDialog::LoadClicked);
    connect(command2, &QPushButton::clicked, this, &LoadDialog::CancelClicked);

    FillDrives();
    dir1_->SetPath(QDir::currentPath());
    {
        const QSignalBlocker blocker(drive1_);
        drive1_->setCurrentIndex(drive1_->findData(DriveOf(dir1_->Path())));
    }
    connect(drive1_, &QComboBox::activated, this, &LoadDialog::DriveChosen);
    dir1_->setFocus();
}

QString LoadDialog::DriveOf(const QString& path) { return QStorageInfo(path).rootPath(); }

void LoadDialog::FillDrives()
{
    // On a desktop without drive letters the drives are the mounted file systems' roots.
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && QFileInfo(volume.rootPath()).isDir()) roots.append(volume.rootPath());
    roots.append(DriveOf(QDir::currentPath()));
    roots.sort(Qt::CaseInsensitive);
    roots.removeDuplicates();
    for (const QString& root : roots) drive1_->addItem(QDir::toNativeSeparators(root), root);
}

void LoadDialog::DriveChosen(int index)
{
    const QString root = drive1_->itemData(index).toString();
    if (DriveOf(dir1_->Path()) == root) return;
    if (!dir1_->SetPath(root)) {
        const QSignalBlocker blocker(drive1_);
        drive1_->setCurrentIndex(drive1_->findData(DriveOf(dir1_->Path())));
    }
}

void LoadDialog::RefreshFiles(const QString& path)
{
    file1_->clear();
    const QStringList files =
        QDir(path).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files)
        if (MatchesProfilePattern(name)) {
            auto* item = new QListWidgetItem(name, file1_);
            item->setToolTip(name);
        }
}

QString LoadDialog::SelectedFile() const
{
    const QList<QListWidgetItem*> selected = file1_->selectedItems();
    return selected.isEmpty() ? QString() : selected.front()->text();
}

void LoadDialog::ShowSelection()
{
    const QString name = SelectedFile();
    // Only a selection writes the name; a refreshed list leaves the last one shown.
    if (!name.isEmpty()) label2_->setText(name);
}

void LoadDialog::LoadClicked()
{
    const QString name = SelectedFile();
    if (name.isEmpty()) return;
    bool loaded = false;
    Guarded(platform_, [&] {
        loaded = form_.LoadFromDialog(NativePath(QDir::toNativeSeparators(Directory())),
                                      NativePath(name));
    });
    // A refused profile keeps the dialog open for another choice.
    if (loaded) close();
}

void LoadDialog::CancelClicked() { close(); }

void LoadDialog::closeEvent(QCloseEvent* event)
{
    form_.Picture1.SetEnabled(true);
    // The main window gets the keyboard back, so the plot can take the focus again.
    if (parentWidget()) parentWidget()->activateWindow();
    event->accept();
}

}  // namespace lumentrace::ui
