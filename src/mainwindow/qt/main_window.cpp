#include "mainwindow/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <vector>

#include "mainwindow/qt/bindings.h"
#include "mainwindow/qt/colours.h"
#include "mainwindow/qt/guard.h"
#include "mainwindow/qt/layout.h"
#include "mainwindow/qt/load_dialog.h"
#include "mainwindow/qt/scrollbar_view.h"
#include "mainwindow/qt/tooltips.h"

// Resources of a static library must be registered by hand, from the global namespace.
static void RegisterResources() { Q_INIT_RESOURCE(lumentrace); }

namespace lumentrace::ui {

namespace {

constexpr int kClientWidth = 497;   // 7455 twips
constexpr int kClientHeight = 361;  // 5415 twips
const char* const kCaption = "LUMENTRACE - Asteroid Occultation Drift-Scan Analyzer";
const char* const kVersion = "Ver.2018.11";
const char* const kCredit = "\u00A9 authors";

const QColor kFormGrey(192, 192, 192);
const QColor kPanel(72, 72, 128);
const QColor kStripText(224, 224, 224);
const QColor kHeading(0, 0, 128);
const QColor kInputText(30, 60, 130);
const QColor kFootnote(127, 127, 159);
const QColor kTimeText(255, 255, 255);
const QColor kMarkText(128, 255, 128);

// Buttons in a style that paints their face colour on every desktop.
QStyle* ButtonStyle()
{
    static QStyle* style = QStyleFactory::create("Fusion");
    return style;
}

// A 6 x 10 pixel magenta triangle on grey, 2 pixels wide at the ends and 6 in the middle.
QIcon TriangleIcon(bool pointsRight)
{
    QImage image(6, 10, QImage::Format_RGB32);
    image.fill(QColor(191, 191, 191));
    for (int row = 0; row < 10; ++row) {
        const int width = row < 5 ? row + 2 : 11 - row;
        for (int i = 0; i < width; ++i)
            image.setPixelColor(pointsRight ? i : 5 - i, row, QColor(255, 0, 255));
    }
    return QIcon(QPixmap::fromImage(image));
}

struct LabelLook {
    QRect place;
    QFont font;
    QColor text;
    QColor background;  // invalid: transparent
    Qt::Alignment align;
    bool border;
    bool wholeLetters = false;  // a caption drawn whole in a box smaller than its line
    Overflow overflow = Overflow::Narrow;
};

QLabel* MakeLabel(QWidget* parent, const char* name, const LabelLook& look)
{
    QLabel* label = look.wholeLetters ? static_cast<QLabel*>(new FittedCaption(parent))
                                      : new WindowLabel(parent, look.overflow);
    label->setObjectName(name);
    label->setGeometry(look.place);
    label->setFont(look.font);
    label->setAlignment(look.align | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    if (look.text.isValid()) SetForeground(label, look.text);
    if (look.background.isValid()) SetBackground(label, look.background);
    if (look.border) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    if (auto* windowLabel = dynamic_cast<WindowLabel*>(label)) windowLabel->SetBox(look.place);
    return label;
}

}  // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      surface_(Twips(0, 240, 7455, 2052).size(), SystemColour(kSysDesktop)),
      platform_(this),
      form_(surface_, platform_)
{
    RegisterResources();
    setObjectName("Form1");
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(":/lumentrace/lumentrace.png"));
    setFixedSize(kClientWidth, kClientHeight);
    SetBackground(this, kFormGrey);
    setFont(WindowFont(Face::Symbol, 9.75));
    BuildControls();
    AttachToolTips(this, form_);
    form_.Form1Window.onModelChanged = [this] { FollowWindowModel(); };
    platform_.onShowLoadDialog = [this] { OpenLoadDialog(); };
}

MainWindow::~MainWindow()
{
    // The widgets go first, while the models they watch still exist.
    delete dialog_.data();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    if (hourglass_) QApplication::restoreOverrideCursor();
}

void MainWindow::Guard(const std::function<void()>& call) { Guarded(platform_, call); }

void MainWindow::Start()
{
    Guard([this] { form_.Form1_Load(); });
}

bool MainWindow::OpenAtStart(const std::filesystem::path& profile)
{
    // The dialog hands over a folder and a name in it; a relative name is taken from the
    // working directory, where the dialog would have listed it.
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(profile, error);
    if (error) whole = profile;
    bool loaded = false;
    Guard([&] { loaded = form_.LoadFromDialog(whole.parent_path(), whole.filename()); });
    return loaded;
}

void MainWindow::FollowWindowModel()
{
    const bool wantHourglass = form_.Form1Window.Pointer() == WindowPointer::Hourglass;
    if (wantHourglass != hourglass_) {
        hourglass_ = wantHourglass;
        if (hourglass_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    if (form_.Form1Window.Visible() != isVisible()) setVisible(form_.Form1Window.Visible());
}

void MainWindow::BuildControls()
{
    const GuardFn guard = [this](const std::function<void()>& call) { Guard(call); };
    const QFont symbolBold = WindowFont(Face::Symbol, 9.75, true);
    const QFont sans = WindowFont(Face::Sans, 8.25);
    const QFont sansBold = WindowFont(Face::Sans, 8.25, true);
    const QFont heading = WindowFont(Face::Symbol, 12);
    const QFont footnote = WindowFont(Face::Symbol, 9, false, true);
    const QColor none;

    // Labels, listed front to back; they stay behind every other control.
    struct LabelRow {
        const char* name;
        Label* model;  // null: a fixed caption
        const char* caption;
        LabelLook look;
    };
    const LabelLook timeLook{{}, sansBold, kTimeText, kPanel, Qt::AlignHCenter, true};
    const LabelLook markLook{{}, sansBold, kMarkText, kPanel, Qt::AlignHCenter, true};
    const LabelLook headingLook{{}, heading, kHeading, none, Qt::AlignHCenter, false};
    auto at = [](LabelLook look, QRect place) {
        look.place = place;
        return look;
    };
    const std::vector<LabelRow> labels = {
        {"Label19", &form_.Label19, nullptr,
         {Twips(480, 3120, 1455, 255), sans, none, none, Qt::AlignLeft, false}},
        {"Label20", nullptr, kVersion,
         {Twips(0, 2280, 1095, 255), footnote, kFootnote, none, Qt::AlignLeft, false}},
        {"Label9", &form_.Label9, nullptr,
         {Twips(2400, 0, 2655, 255), symbolBold, kStripText, Qt::black, Qt::AlignHCenter, false}},
        {"Label18", &form_.Label18, nullptr,
         {Twips(5040, 0, 2415, 255), symbolBold, kStripText, Qt::black, Qt::AlignRight, false}},
        {"Label16", nullptr, kCredit,
         {Twips(6600, 2280, 855, 255), footnote, kFootnote, none, Qt::AlignRight, false}},
        {"Label17", &form_.Label17, nullptr,
         {Twips(0, 0, 2415, 255), symbolBold, kStripText, Qt::black, Qt::AlignLeft, false, false,
          Overflow::Elide}},
        {"Label15", &form_.Label15, nullptr, at(timeLook, Twips(2160, 4800, 3135, 255))},
        {"Label14", &form_.Label14, nullptr, at(timeLook, Twips(3840, 4440, 1455, 255))},
        {"Label13", &form_.Label13, nullptr, at(timeLook, Twips(2160, 4440, 1455, 255))},
        {"Label12", nullptr, "UTC",
         {Twips(3600, 4080, 255, 135), WindowFont(Face::Symbol, 8.25), kHeading, none,
          Qt::AlignHCenter, false, true}},
        {"Label11", &form_.Label11, nullptr, at(timeLook, Twips(3840, 4080, 1455, 255))},
        {"Label10", &form_.Label10, nullptr, at(timeLook, Twips(2160, 4080, 1455, 255))},
        {"Label8", &form_.Label8, nullptr, at(markLook, Twips(5520, 3720, 1455, 255))},
        {"Label7", &form_.Label7, nullptr, at(markLook, Twips(3840, 3720, 1455, 255))},
        {"Label6", &form_.Label6, nullptr, at(markLook, Twips(2160, 3720, 1455, 255))},
        {"Label5", &form_.Label5, nullptr, at(markLook, Twips(480, 3720, 1455, 255))},
        {"Label4", &form_.Label4, nullptr, at(headingLook, Twips(5520, 3480, 1455, 255))},
        {"Label3", &form_.Label3, nullptr, at(headingLook, Twips(3840, 3480, 1455, 255))},
        {"Label2", &form_.Label2, nullptr, at(headingLook, Twips(2160, 3480, 1455, 255))},
        {"Label1", &form_.Label1, nullptr, at(headingLook, Twips(480, 3480, 1455, 255))},
    };

    std::vector<QWidget*> frontToBack;
    auto textBox = [&](const char* name, TextBox& model, QRect place) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(place);
        edit->setFont(sansBold);
        edit->setAlignment(Qt::AlignCenter);
        edit->setTextMargins(0, 0, 0, 0);
        SetForeground(edit, kInputText);
        BindTextBox(edit, model);
        return edit;
    };
    auto button = [&](const char* name, Button& model, QRect place, const QFont& font) {
        auto* push = new QPushButton(this);
        push->setObjectName(name);
        push->setGeometry(place);
        push->setFont(font);
        push->setStyle(ButtonStyle());
        BindButton(push, model, guard);
        return push;
    };
    auto colourBox = [&](const char* name, ColourBox& model, QRect place) {
        auto* box = new QFrame(this);
        box->setObjectName(name);
        box->setGeometry(place);
        box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        BindColourBox(box, model);
        return box;
    };
    auto scrollBar = [&](const char* name, ScrollBar& model, QRect place) {
        auto* bar = new ScrollBarView(model, guard, this);
        bar->setObjectName(name);
        bar->setGeometry(place);
        return bar;
    };

    QWidget* command3 = button("Command3", form_.Command3, Twips(480, 4800, 1455, 255), symbolBold);
    QWidget* eventDate = textBox("EventDate", form_.EventDate, Twips(3000, 3120, 1455, 285));
    QWidget* exportButton = button("Export", form_.Export, Twips(5520, 4800, 1455, 255), symbolBold);
    auto* command2 = button("Command2", form_.Command2, Twips(5040, 2640, 255, 255), sans);
    auto* command1 = button("Command1", form_.Command1, Twips(2160, 2640, 255, 255), sans);
    command2->setIcon(TriangleIcon(true));
    command1->setIcon(TriangleIcon(false));
    command2->setIconSize({6, 10});
    command1->setIconSize({6, 10});
    QWidget* smooth = button("Smooth", form_.Smooth, Twips(2640, 2640, 2175, 252), symbolBold);
    QWidget* hscroll2 = scrollBar("HScroll2", form_.HScroll2, Twips(2400, 2640, 2655, 252));
    QWidget* picture6 = colourBox("Picture6", form_.Picture6, Twips(3720, 3000, 375, 120));
    QWidget* picture5 = colourBox("Picture5", form_.Picture5, Twips(3360, 3000, 375, 120));
    QWidget* load = button("Load", form_.Load, Twips(720, 2640, 975, 252), symbolBold);
    QWidget* text4 = textBox("Text4", form_.Text4, Twips(5520, 4440, 1455, 288));
    QWidget* text3 = textBox("Text3", form_.Text3, Twips(480, 4440, 1455, 288));
    QWidget* text2 = textBox("Text2", form_.Text2, Twips(5520, 4080, 1455, 288));
    QWidget* back = button("Back", form_.Back, Twips(5760, 2640, 975, 252), symbolBold);
    QWidget* hscroll1 = scrollBar("HScroll1", form_.HScroll1, Twips(0, 2280, 7455, 252));
    QWidget* text1 = textBox("Text1", form_.Text1, Twips(480, 4080, 1455, 288));
    for (QWidget* box : {eventDate, text1, text2, text3, text4})
        BindCommit(static_cast<QLineEdit*>(box), guard, [this] { form_.TimeBoxCommitted(); });

    picture1_ = new PlotWidget(surface_, this);
    picture1_->setObjectName("Picture1");
    picture1_->setGeometry(Twips(0, 240, 7455, 2052));
    picture1_->setFont(sans);
    form_.Picture1.onModelChanged = [this] {
        picture1_->setEnabled(form_.Picture1.Enabled());
        picture1_->setVisible(form_.Picture1.Visible());
    };
    picture1_->onMouseDown = [this](int b, int s, float x, float y) {
        Guard([&] { form_.Picture1_MouseDown(b, s, x, y); });
    };
    picture1_->onMouseMove = [this](int b, int s, float x, float y) {
        Guard([&] { form_.Picture1_MouseMove(b, s, x, y); });
    };
    picture1_->onKeyDown = [this](int key, int s) {
        Guard([&] { form_.Picture1_KeyDown(key, s); });
    };

    auto* picture4 = new QFrame(this);
    picture4->setObjectName("Picture4");
    picture4->setGeometry(Twips(480, 2520, 6495, 492));
    picture4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetBackground(picture4, kPanel);

    frontToBack = {command3, eventDate, exportButton, command2, command1, smooth, hscroll2,
                   picture6, picture5, load, text4, text3, text2, back, hscroll1, text1,
                   picture1_, picture4};
    for (const LabelRow& row : labels) {
        QLabel* label = MakeLabel(this, row.name, row.look);
        // The label fits its text as it draws it.
        if (row.model)
            BindLabel(label, *row.model);
        else
            label->setText(QString::fromUtf8(row.caption));
        frontToBack.push_back(label);
    }
    for (auto it = frontToBack.rbegin(); it != frontToBack.rend(); ++it) (*it)->raise();

    // Keyboard order; the scroll bars, the panels and the labels take no focus.
    const std::vector<QWidget*> tabOrder = {picture1_, text1, text3, text2, text4, smooth,
                                            back, load, command1, command2, exportButton,
                                            eventDate, command3};
    for (size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void MainWindow::OpenLoadDialog()
{
    // A closed dialog may still await its deletion; only an open one is raised.
    if (dialog_ && dialog_->isVisible()) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    dialog_ = new LoadDialog(form_, platform_, this);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The dialog belongs to this window and goes with it.
    if (dialog_) dialog_->close();
    event->accept();
}

}  // namespace lumentrace::ui
