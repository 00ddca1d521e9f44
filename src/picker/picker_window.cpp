/*
 * Reads an image in the background, extracts a trail at each click, fits the event in it and saves
 * the resulting files. A pick or a changed choice goes through Run into result_, then ShowResult
 * fills the panel and calls StartFit, whose answer arrives in FinishFit. result_ belongs to image_
 * and near_, and fit_ to result_, so ClearResult drops the last two together. Both background
 * tasks work on job objects of their own and report by queued calls; loading_ and fitting_ name
 * the current job, so that a cancelled one's message is ignored.
 */
#include "picker/picker_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "fileio/replace_file.h"
#include "threads/runner.h"
#include "trail/camera_settings.h"
#include "trail/open_image.h"
#include "trailevent/event_readouts.h"
#include "trailevent/trail_forms.h"
#include "trailfigure/trail_fit_picture.h"
#include "picker/observer_dialog.h"
#include "picker/profile_plot.h"

namespace lumentrace::picker {

namespace {

// Windows paths are wide strings; elsewhere encodeName gives the bytes in the encoding Qt uses for
// file names, so that names outside ASCII reach the same file.
std::filesystem::path ToPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Undoes ToPath with the same split by platform. A path shown to the user or handed to Qt goes
// through here, as fromStdString would read the bytes as UTF-8 whatever the file names' encoding
// is.
QString FromPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// A refusal that leaves the picture as it is, shown beside it rather than in a message box.
bool ShownBesideThePicture(trail::ProblemKind kind)
{
    return kind == trail::ProblemKind::NothingFound || kind == trail::ProblemKind::TooManySamples ||
           kind == trail::ProblemKind::Choice;
}

// A refusal of the choices rather than of the point: changing them extracts there.
bool RefusesTheChoices(trail::ProblemKind kind)
{
    // NothingFound is absent here, unlike in the list above: there the point itself was no good,
    // and PickAt then keeps the trail found earlier.
    return kind == trail::ProblemKind::TooManySamples || kind == trail::ProblemKind::Choice;
}

// A value that is not finite shows as a dash. Otherwise digits counts significant figures, not
// decimals: with 6, 0.1234567 becomes 0.123457.
QString Figure(double v, int digits = 6)
{
    return std::isfinite(v) ? QString::number(v, 'g', digits) : QStringLiteral("–");
}

// Makes one word for a shell. Text without any of the listed characters stays bare; other text
// goes between single quotes, inside which a shell takes everything but the quote itself
// literally. A quote inside closes the quoting, adds an escaped quote and opens it again, so it's
// becomes 'it'\''s'. An empty argument is quoted too, or it would vanish from the command.
QString Quoted(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(QRegularExpression(R"([\s'"\\$`!*?;&|<>()])")))
        return argument;
    QString q = argument;
    q.replace("'", R"('\'')");
    return "'" + q + "'";
}

QLabel* SummaryLabel(const char* name)
{
    // The dash is the same mark that ClearResult and ShowEvent put back when there is no value.
    auto* label = new QLabel(QStringLiteral("–"));
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

// The along coordinate of a profile row's middle, as the plot places its samples.
double AlongOfRow(const trail::Extraction& e, double row)
{
    const double dir = e.reverse ? -1 : 1;
    // A sample's column is the first of its bin in the direction of time, so its middle lies (bin
    // - 1) / 2 further on. With bin 4, a first column of 100 and row 2 this gives 100 + 1.5 + 8 =
    // 109.5, the middle of columns 108 to 111; reversed, 100 - 1.5 - 8 = 90.5. row may be a
    // fraction. front() needs at least one sample, which ShowFitOverPlot checks before calling.
    return e.samples.front().column + dir * (e.bin - 1) / 2.0 + dir * e.bin * row;
}

} // namespace

// One reading of one file, shared by the window and its background task, so that it lives until
// both have let go. cancel is atomic because the window sets it while the task reads. read is
// filled by the task and taken by the window only in FinishLoading, after the task's end message.
struct PickerWindow::LoadJob {
    QString path;
    std::atomic<bool> cancel{false};
    trail::ReadResult read;
};

// One fit of one extraction, with its own copies: the window may extract again meanwhile.
struct PickerWindow::FitJob {
    // fitOptions.fit.cancel holds the address of this member, so the job must not be copied or
    // moved once StartFit has set it up; the shared pointer keeps it in one place until the task
    // is done with it.
    std::atomic<bool> cancel{false};
    std::shared_ptr<const trail::Image> image;
    trail::TrailResult result;
    trail::TrailOptions options;
    std::string profileName;  // BASE.csv as Save writes it
    trailevent::TrailFitOptions fitOptions;
    trailevent::TrailFit fit;
};

PickerWindow::PickerWindow(PickerDesktop& desktop, QWidget* parent)
    : QMainWindow(parent), desktop_(desktop)
{
    setObjectName("trailPicker");
    setWindowTitle(tr("Lumentrace trail picker"));
    setAcceptDrops(true);

    // Made before the side panel and the menus, because BuildSidePanel connects the contrast
    // slider to this widget and BuildMenus the whole-image action.
    imageWidget_ = new ImageWidget;
    plot_ = new ProfilePlot;
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName("imageAndPlot");
    splitter->addWidget(imageWidget_);
    splitter->addWidget(plot_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    splitter_ = splitter;

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter, 1);
    layout->addWidget(BuildSidePanel());
    setCentralWidget(central);

    BuildMenus();

    pointerLabel_ = new QLabel;
    pointerLabel_->setObjectName("pointerReadout");
    // Room for the longest readouts, and no more: the status bar's messages get the rest.
    pointerLabel_->setMinimumWidth(
        pointerLabel_->fontMetrics().horizontalAdvance(tr("x 00000   y 00000   value -0.000000e+00")));
    timingLabel_ = new QLabel;
    timingLabel_->setObjectName("extractionTime");
    timingLabel_->setMinimumWidth(
        timingLabel_->fontMetrics().horizontalAdvance(tr("Found and extracted in 0000.0 ms")));
    progress_ = new QProgressBar;
    progress_->setObjectName("readProgress");
    // The bar counts in thousandths, matching the factor of 1000 that OpenImage applies to the
    // read fraction.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(220);
    progress_->setTextVisible(false);
    progress_->hide();
    // Permanent widgets stay visible while the status bar shows a message.
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(pointerLabel_);
    statusBar()->addPermanentWidget(timingLabel_);

    imageWidget_->onPick = [this](Point p) { PickAt(p); };
    imageWidget_->onPickComparison = [this](Point p) { PickComparisonAt(p); };
    imageWidget_->onPointer = [this](bool on, int c, int r) { ShowPointer(on, c, r); };

    // Fit for looking at an image: most of a 1280 × 1024 screen, never beyond it.
    QSize size(1220, 860);
    // With 1280 × 1024 available, 95 % is 1216 × 973, so the window opens at 1216 × 860.
    if (const QScreen* s = screen()) size = size.boundedTo(s->availableSize() * 0.95);
    resize(size.expandedTo(QSize(900, 650)));
    // Last, as it sets the state of the menu's actions and of the side panel's buttons, which must
    // all exist by now.
    UpdateActions();
}

PickerWindow::~PickerWindow()
{
    // Both tasks refer to this window or its widgets, so each is told to stop and waited for
    // before the members go.
    CancelLoading();
    CancelFit();
    // A field that has the focus ends its edit as the window goes, after this object's
    // members are gone: the choices must not extract again then.
    for (QObject* control : std::initializer_list<QObject*>{
             direction_, reverse_, method_, halfWidth_, bin_, uncertainty_, gain_, readNoise_})
        control->disconnect(this);
}

void PickerWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open…"), this, &PickerWindow::ChooseAndOpen);
    open->setShortcut(QKeySequence::Open);
    saveAction_ = file->addAction(tr("&Save profile"), this, [this] { Save(); });
    saveAction_->setShortcut(QKeySequence::Save);
    lumentraceAction_ =
        file->addAction(tr("Open in &Lumentrace"), this, &PickerWindow::OpenInLumentrace);
    lumentraceAction_->setShortcut(Qt::CTRL | Qt::Key_L);
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    QAction* fit = view->addAction(tr("&Whole image"), imageWidget_, &ImageWidget::FitView);
    fit->setShortcut(Qt::CTRL | Qt::Key_0);

    QMenu* settings = menuBar()->addMenu(tr("&Settings"));
    QAction* observer = settings->addAction(tr("&Observer details…"), this, [this] {
        auto* dialog =
            new ObserverDialog(image_ ? image_->header : std::vector<trail::HeaderCard>{}, this);
        // open() returns at once, so the dialog lives on the heap and is deleted when closed.
        // Without this, each use would leave another hidden dialog behind as a child of the
        // window.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    observer->setObjectName("observerDetails");
}

// The Exposure group: the header's times, the time base's checks, and the camera's delays
// and time source, kept per camera.
QGroupBox* PickerWindow::BuildExposureGroup()
{
    auto* timeBox = new QGroupBox(tr("Exposure"));
    auto* timeForm = new QFormLayout(timeBox);
    dateLabel_ = SummaryLabel("summaryDate");
    startLabel_ = SummaryLabel("summaryStart");
    endLabel_ = SummaryLabel("summaryEnd");
    keywordsLabel_ = SummaryLabel("summaryKeywords");
    timeForm->addRow(tr("Date:"), dateLabel_);
    timeForm->addRow(tr("Start:"), startLabel_);
    timeForm->addRow(tr("End:"), endLabel_);
    timeForm->addRow(tr("From:"), keywordsLabel_);
    driftLabel_ = SummaryLabel("summaryDrift");
    clockLabel_ = SummaryLabel("summaryClock");
    timeForm->addRow(tr("Drift:"), driftLabel_);
    timeForm->addRow(tr("Clock:"), clockLabel_);
    timeWarningsLabel_ = SummaryLabel("summaryTimeWarnings");
    timeForm->addRow(tr("Checks:"), timeWarningsLabel_);
    // The camera's delays and time source: kept per camera, so typed once.
    auto delaySpin = [](const char* name, const QString& tip) {
        auto* spin = new QDoubleSpinBox;
        spin->setObjectName(name);
        spin->setRange(-trail::kMaxDelay, trail::kMaxDelay);
        spin->setDecimals(3);
        spin->setSingleStep(0.005);
        spin->setSuffix(QObject::tr(" s"));
        spin->setKeyboardTracking(false);
        spin->setToolTip(tip);
        return spin;
    };
    startDelay_ = delaySpin("startDelay", tr("Seconds by which the shutter's opening at the star "
                                             "lags the header's start stamp"));
    endDelay_ = delaySpin("endDelay", tr("Seconds by which the shutter's closing at the star lags "
                                         "the header's end stamp"));
    timeSource_ = new QComboBox;
    timeSource_->setObjectName("timeSource");
    // Row 0 means that nothing was chosen here. Rows 1 to 4 must keep the order of kSources in
    // Choices and of the row numbers in LoadCalibration, since both go by position.
    timeSource_->addItems({tr("as the header says"), tr("GPS"), tr("PC clock kept by NTP"),
                           tr("PC clock"), tr("unknown")});
    keepCalibration_ = new QPushButton(tr("Keep for this camera"));
    keepCalibration_->setObjectName("keepCalibration");
    // LoadCalibration enables this once the open image's header names a camera, as the name is the
    // key the values are kept under.
    keepCalibration_->setEnabled(false);
    timeForm->addRow(tr("Start delay:"), startDelay_);
    timeForm->addRow(tr("End delay:"), endDelay_);
    timeForm->addRow(tr("Time source:"), timeSource_);
    timeForm->addRow(QString(), keepCalibration_);
    // The delays and the source are part of the extraction's options, so a change runs the
    // extraction again. Reextract returns at once while no image is open or no point is picked.
    connect(startDelay_, &QDoubleSpinBox::valueChanged, this, [this] { Reextract(); });
    connect(endDelay_, &QDoubleSpinBox::valueChanged, this, [this] { Reextract(); });
    connect(timeSource_, &QComboBox::currentIndexChanged, this, [this] { Reextract(); });
    connect(keepCalibration_, &QPushButton::clicked, this, &PickerWindow::KeepCalibration);
    return timeBox;
}

QWidget* PickerWindow::BuildSidePanel()
{
    auto* panel = new QWidget;
    panel->setObjectName("sidePanel");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 0, 6, 0);

    // Image
    auto* imageBox = new QGroupBox(tr("Image"));
    auto* imageForm = new QFormLayout(imageBox);
    fileLabel_ = SummaryLabel("fileName");
    fileLabel_->setText(tr("none"));
    contrast_ = new QSlider(Qt::Horizontal);
    contrast_->setObjectName("contrast");
    contrast_->setRange(0, ContrastStretch::kSliderMax);
    contrast_->setValue(ContrastStretch::kSliderDefault);
    contrast_->setToolTip(tr("Left: bright trails in detail; right: faint trails lifted"));
    // The contrast goes straight to the image widget: it alters only how the pixels are shown, so
    // it starts no extraction and leaves the result as it is.
    connect(contrast_, &QSlider::valueChanged, imageWidget_, &ImageWidget::SetStretchSlider);
    imageForm->addRow(tr("File:"), fileLabel_);
    imageForm->addRow(tr("Contrast:"), contrast_);
    column->addWidget(imageBox);

    // Extraction choices, as the command line has them.
    auto* choiceBox = new QGroupBox(tr("Extraction"));
    auto* form = new QFormLayout(choiceBox);
    direction_ = new QComboBox;
    direction_->setObjectName("direction");
    direction_->addItems({tr("Automatic"), tr("Horizontal"), tr("Vertical")});
    reverse_ = new QCheckBox(tr("Reverse"));
    reverse_->setToolTip(tr("Time runs toward lower columns (rows for a vertical trail)"));
    reverse_->setObjectName("reverse");
    method_ = new QComboBox;
    method_->setObjectName("method");
    method_->addItems({tr("Optimal (Horne)"), tr("Aperture sum")});
    halfWidth_ = new QDoubleSpinBox;
    halfWidth_->setObjectName("halfWidth");
    halfWidth_->setRange(0, trail::kMaxHalfWidth);
    halfWidth_->setDecimals(1);
    halfWidth_->setSingleStep(0.5);
    halfWidth_->setSuffix(tr(" px"));
    // Qt shows this text in place of the number at the range's minimum, here 0, so 0 is the way to
    // leave the half-width to the extraction.
    halfWidth_->setSpecialValueText(tr("from the width"));
    bin_ = new QSpinBox;
    bin_->setObjectName("bin");
    bin_->setRange(1, trail::kMaxBin);
    bin_->setSuffix(tr(" per sample"));
    bin_->setToolTip(tr("Image columns (rows for a vertical trail) summed into one sample"));
    uncertainty_ = new QDoubleSpinBox;
    uncertainty_->setObjectName("uncertainty");
    // Thousandths below the limit, which is not included.
    uncertainty_->setRange(0, trail::kMaxUncertainty - 0.001);
    uncertainty_->setDecimals(3);
    uncertainty_->setSingleStep(0.01);
    uncertainty_->setValue(0.01);
    uncertainty_->setSuffix(tr(" s"));
    for (QAbstractSpinBox* spin :
         {static_cast<QAbstractSpinBox*>(halfWidth_), static_cast<QAbstractSpinBox*>(bin_),
          static_cast<QAbstractSpinBox*>(uncertainty_)})
        spin->setKeyboardTracking(false); // extract once the number is typed, not per digit
    // Gain and read noise: empty takes the header's, as the command does without the option.
    gain_ = new QLineEdit;
    gain_->setObjectName("gain");
    gain_->setToolTip(tr("Electrons per ADU; empty: the header's GAIN or EGAIN, else estimated "
                         "from the trail's own noise"));
    readNoise_ = new QLineEdit;
    readNoise_->setObjectName("readNoise");
    readNoise_->setToolTip(tr("Electrons; empty: the header's RDNOISE or READNOIS, else none "
                              "(the sky bands' noise holds it)"));
    // Both unit labels are given the width of the wider unit, so that the gain and read noise
    // fields end at the same place although their units differ in length.
    auto withUnit = [](QLineEdit* field, const QString& unit, const QString& widest) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(unit);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest));
        row->addWidget(field, 1);
        row->addWidget(label);
        return row;
    };
    form->addRow(tr("Direction:"), direction_);
    form->addRow(QString(), reverse_);
    form->addRow(tr("Method:"), method_);
    form->addRow(tr("Half-width:"), halfWidth_);
    form->addRow(tr("Bin:"), bin_);
    form->addRow(tr("Uncertainty:"), uncertainty_);
    form->addRow(tr("Gain:"), withUnit(gain_, tr("e⁻/ADU"), tr("e⁻/ADU")));
    form->addRow(tr("Read noise:"), withUnit(readNoise_, tr("e⁻"), tr("e⁻/ADU")));
    // result_ is still empty here, so the two fields start with the general wording of where a
    // value will come from.
    ShowNoiseSources();
    column->addWidget(choiceBox);

    auto again = [this] { Reextract(); };
    connect(direction_, &QComboBox::currentIndexChanged, this, again);
    connect(reverse_, &QCheckBox::toggled, this, again);
    connect(method_, &QComboBox::currentIndexChanged, this, again);
    connect(halfWidth_, &QDoubleSpinBox::valueChanged, this, again);
    connect(bin_, &QSpinBox::valueChanged, this, again);
    connect(uncertainty_, &QDoubleSpinBox::valueChanged, this, again);
    // editingFinished comes on Enter and again when the focus leaves the field. AcceptNumber
    // compares the entry with the text accepted last, so the second signal does not extract again.
    connect(gain_, &QLineEdit::editingFinished, this,
            [this] { AcceptNumber(gain_, gainText_, tr("Gain"), tr("electrons per ADU"), ZeroAllowed::No); });
    connect(readNoise_, &QLineEdit::editingFinished, this, [this] {
        AcceptNumber(readNoise_, readNoiseText_, tr("Read noise"), tr("electrons"),
                     ZeroAllowed::Yes);
    });

    // The event fit of the profile, filled when it finishes: the result, above the
    // trail's figures it comes from.
    eventBox_ = new QGroupBox(tr("Event"));
    eventBox_->setObjectName("eventGroup");
    auto* eventForm = new QFormLayout(eventBox_);
    eventHeadline_ = SummaryLabel("eventHeadline");
    eventForm->addRow(eventHeadline_);
    // The first text of each pair is a key as well as a label: ShowEvent puts a readout into the
    // row whose label equals its own. A label changed here alone would leave its row at the dash.
    const std::pair<const char*, const char*> eventRows[] = {
        {"D", "eventD"},
        {"R", "eventR"},
        {"Duration", "eventDuration"},
        {"Mid-time", "eventMid"},
        {"False alarm", "eventFalseAlarm"},
        {"DNR", "eventDnr"},
        {"Magnitude drop", "eventMagDrop"},
        {"Secondary", "eventSecondary"},
        {"Outliers", "eventOutliers"},
        {"Sensitivity", "eventSensitivity"},
        {"Comparison", "eventComparison"},
    };
    for (const auto& [label, name] : eventRows) {
        QLabel* value = SummaryLabel(name);
        // The label is stored untranslated and passed through tr only for the form, so that the
        // matching in ShowEvent works in every language.
        eventRows_.emplace_back(label, value);
        eventForm->addRow(tr(label) + ":", value);
    }
    eventNote_ = SummaryLabel("eventNote");
    eventNote_->setStyleSheet(QStringLiteral("color: #555555;"));
    eventForm->addRow(eventNote_);
    column->addWidget(eventBox_);

    // What was found.
    auto* trailBox = new QGroupBox(tr("Trail"));
    auto* trailForm = new QFormLayout(trailBox);
    noticeLabel_ = SummaryLabel("notice");
    noticeLabel_->setWordWrap(true);
    noticeLabel_->hide();
    trailForm->addRow(noticeLabel_);
    lineLabel_ = SummaryLabel("summaryLine");
    widthLabel_ = SummaryLabel("summaryWidth");
    apertureLabel_ = SummaryLabel("summaryAperture");
    columnsLabel_ = SummaryLabel("summaryColumns");
    extentLabel_ = SummaryLabel("summaryExtent");
    fluxLabel_ = SummaryLabel("summaryFlux");
    snrLabel_ = SummaryLabel("summarySnr");
    gainLabel_ = SummaryLabel("summaryGain");
    readNoiseLabel_ = SummaryLabel("summaryReadNoise");
    trailForm->addRow(tr("Line:"), lineLabel_);
    trailForm->addRow(tr("Width:"), widthLabel_);
    trailForm->addRow(tr("Aperture:"), apertureLabel_);
    trailForm->addRow(tr("Samples:"), columnsLabel_);
    trailForm->addRow(tr("Trail:"), extentLabel_);
    trailForm->addRow(tr("Median flux:"), fluxLabel_);
    trailForm->addRow(tr("S/N per sample:"), snrLabel_);
    trailForm->addRow(tr("Gain:"), gainLabel_);
    trailForm->addRow(tr("Read noise:"), readNoiseLabel_);
    column->addWidget(trailBox);

    column->addWidget(BuildExposureGroup());

    auto* commandBox = new QGroupBox(tr("Same files from the command line"));
    auto* commandLayout = new QVBoxLayout(commandBox);
    commandLine_ = SummaryLabel("commandLine");
    commandLine_->setText({});
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    commandLine_->setFont(mono);
    commandLayout->addWidget(commandLine_);
    column->addWidget(commandBox);

    auto* buttons = new QHBoxLayout;
    saveButton_ = new QPushButton(tr("Save profile"));
    saveButton_->setObjectName("saveButton");
    lumentraceButton_ = new QPushButton(tr("Open in Lumentrace"));
    lumentraceButton_->setObjectName("openInLumentrace");
    connect(saveButton_, &QPushButton::clicked, this, [this] { Save(); });
    connect(lumentraceButton_, &QPushButton::clicked, this, &PickerWindow::OpenInLumentrace);
    buttons->addWidget(saveButton_);
    buttons->addWidget(lumentraceButton_);
    column->addLayout(buttons);
    column->addStretch(1);

    // On a short screen the panel scrolls rather than squeezing its rows.
    panel->setFixedWidth(370);
    auto* scroll = new QScrollArea;
    scroll->setWidget(panel);
    // Rows that wrap or a notice that comes and goes change the panel's height: it follows.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wide enough for the panel and a vertical scroll bar together, so that the bar covers none of
    // the panel when it appears. That matters because horizontal scrolling is switched off.
    scroll->setFixedWidth(370 + scroll->verticalScrollBar()->sizeHint().width());
    return scroll;
}

// Gathers the controls into one value, from which both the extraction's options and the shown
// command are made. The combo boxes are read by row number, so a reordered list must be changed
// here as well. For gain and read noise it reads the texts AcceptNumber let through, not the
// fields, so an entry still being typed does not slip into an extraction started by another
// control.
PickerChoices PickerWindow::Choices() const
{
    PickerChoices c;
    c.direction = direction_->currentIndex() == 1   ? trail::Direction::Horizontal
                  : direction_->currentIndex() == 2 ? trail::Direction::Vertical
                                                    : trail::Direction::Automatic;
    c.reverse = reverse_->isChecked();
    c.method = method_->currentIndex() == 1 ? trail::Method::Aperture : trail::Method::Optimal;
    c.halfWidth = halfWidth_->value();
    c.bin = bin_->value();
    c.uncertainty = uncertainty_->value();
    bool ok = false; // the accepted entries were checked when typed
    c.gain = ParseTypedNumber(gainText_, gain_->locale(), ZeroAllowed::No, ok);
    c.readNoise = ParseTypedNumber(readNoiseText_, readNoise_->locale(), ZeroAllowed::Yes, ok);
    c.startDelay = startDelay_->value();
    c.endDelay = endDelay_->value();
    static constexpr trail::TimeSource kSources[] = {trail::TimeSource::Gps, trail::TimeSource::Ntp,
                                                     trail::TimeSource::Pc,
                                                     trail::TimeSource::Unknown};
    // Row 0 leaves the time source as PickerChoices sets it up, and row 1 takes kSources[0]. The
    // test also covers -1, which Qt gives when no row is selected.
    if (const int i = timeSource_->currentIndex(); i >= 1 && i <= 4) c.timeSource = kSources[i - 1];
    return c;
}

// A copy beside this program wins over one on the PATH, so that two programs installed together
// also start together. The answer is empty when neither is found, which OpenInLumentrace reports.
QString PickerWindow::LumentraceProgram()
{
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumentrace"));
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("lumentrace"));
}

// --- Opening ------------------------------------------------------------------------------

void PickerWindow::ChooseAndOpen()
{
    const QString folder =
        imagePath_.isEmpty() ? QDir::currentPath() : QFileInfo(imagePath_).absolutePath();
    const QString path = desktop_.ChooseImage(this, folder);
    // An empty path means that nothing was chosen; the present image and trail then stay as they
    // are.
    if (!path.isEmpty()) OpenImage(path);
}

// Starts the reading and returns at once. The image and trail already shown stay usable until
// FinishLoading replaces them, and they remain if the new file cannot be read. A reading still
// under way is cancelled and waited for first, so only one runs at a time.
void PickerWindow::OpenImage(const QString& path)
{
    if (path.isEmpty()) return;
    CancelLoading();
    auto job = std::make_shared<LoadJob>();
    job->path = path;
    loading_ = job;
    progress_->setValue(0);
    progress_->show();
    statusBar()->showMessage(tr("Reading %1…").arg(QFileInfo(path).fileName()));

    // The task runs beside the window and must not touch its members. What it needs is taken by
    // value beforehand: the bar's pointer, the program's path and the job.
    QProgressBar* bar = progress_;
    const QString childProgram = readChildProgram_.isEmpty()
                                     ? QCoreApplication::applicationFilePath()
                                     : readChildProgram_;
    // The task's own pointer, for the message that it ended: set before that message is read.
    auto self = std::make_shared<std::weak_ptr<threads::Background>>();
    loadTask_ = std::make_shared<threads::Background>([job, bar, childProgram] {
        trail::OpenOptions options;
        options.program = ToPath(childProgram);
        options.read.cancel = &job->cancel;
        options.read.progress = [bar](double fraction) {
            const int value = static_cast<int>(fraction * 1000);
            // Widgets may be changed only on the window's thread, so the new value is posted
            // there. With the bar as context, Qt drops the call if the bar is deleted before it is
            // delivered. A fraction of 0.425 sets the bar to 425.
            QMetaObject::invokeMethod(
                bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
        };
        job->read = trail::OpenImage(ToPath(job->path), options);
    }, [this, job, self] {
        QMetaObject::invokeMethod(this, [this, job, self] {
            // Only the task that sent this message is let go: after a cancel and another
            // OpenImage, loadTask_ already belongs to the next reading and differs from self. The
            // pointer in self is weak because a strong one, held by the task's own callback, would
            // keep the task alive. The next line filters by job in the same way, so a cancelled
            // reading is not shown.
            if (loadTask_ && loadTask_ == self->lock()) loadTask_.reset();
            if (loading_ == job) FinishLoading();
        }, Qt::QueuedConnection);
    });
    *self = loadTask_;
}

// Does nothing when no reading is under way. loading_ is let go before the wait, so that an end
// message already in the queue no longer finds its job there and is passed over. Wait then blocks
// until the reader has noticed the flag and returned. imageLoaded is not emitted for a reading
// stopped here.
void PickerWindow::CancelLoading()
{
    if (!loading_) return;
    loading_->cancel = true;
    loading_.reset();
    if (loadTask_) {
        loadTask_->Wait();
        loadTask_.reset();
    }
    progress_->hide();
    statusBar()->clearMessage();
}

void PickerWindow::LoadCalibration()
{
    const std::string camera = image_ ? trail::CameraNameOf(image_->header) : std::string();
    keepCalibration_->setEnabled(!camera.empty());
    keepCalibration_->setToolTip(camera.empty()
                                     ? tr("The image's header names no camera (INSTRUME)")
                                     : tr("Keep the delays, the time source and the uncertainty "
                                          "for %1 in %2")
                                           .arg(QString::fromStdString(camera),
                                                QString::fromStdString(
                                                    trail::CameraSettingsPath().string())));
    std::vector<std::string> problems;
    // Without a camera name the settings file is not read, and the lookup in the empty settings
    // finds nothing, so the delays go to 0 and the source to what the header says.
    const trail::CameraSettings settings =
        camera.empty() ? trail::CameraSettings{}
                       : trail::ReadCameraSettings(trail::CameraSettingsPath(), problems);
    if (!problems.empty()) ShowNotice(QString::fromStdString(problems.front()), true);
    const auto it = settings.cameras.find(camera);
    const trail::CameraCalibration c =
        it != settings.cameras.end() ? it->second : trail::CameraCalibration{};
    // Set quietly: the image has no trail picked yet.
    const QSignalBlocker a(startDelay_), b(endDelay_), d(timeSource_), e(uncertainty_);
    startDelay_->setValue(c.startDelay.value_or(0));
    endDelay_->setValue(c.endDelay.value_or(0));
    if (c.uncertainty) uncertainty_->setValue(*c.uncertainty);
    // The row numbers are those of the list in BuildExposureGroup. Row 0 means that no source was
    // kept, and a source other than GPS, NTP or PC clock shows as row 4, unknown.
    timeSource_->setCurrentIndex(!c.source                              ? 0
                                 : *c.source == trail::TimeSource::Gps ? 1
                                 : *c.source == trail::TimeSource::Ntp ? 2
                                 : *c.source == trail::TimeSource::Pc  ? 3
                                                                       : 4);
}

void PickerWindow::KeepCalibration()
{
    if (!image_) return;
    const std::string camera = trail::CameraNameOf(image_->header);
    if (camera.empty()) return;
    const std::filesystem::path path = trail::CameraSettingsPath();
    std::vector<std::string> problems;
    // Read again right before writing, so that the observer's details and the other cameras'
    // values go back as the file has them now, not as they were when the image was opened.
    trail::CameraSettings settings = trail::ReadCameraSettings(path, problems);
    const PickerChoices c = Choices();
    // The index makes an empty entry for a camera kept for the first time and finds the old one
    // otherwise. With the source combo at row 0, kept.source gets no value, which LoadCalibration
    // turns back into row 0.
    trail::CameraCalibration& kept = settings.cameras[camera];
    kept.startDelay = c.startDelay;
    kept.endDelay = c.endDelay;
    kept.uncertainty = c.uncertainty;
    kept.source = c.timeSource;
    // Fail returns nothing, so returning its call is a short way to show the message and leave,
    // here before the status bar would say that the values were kept.
    if (const std::string why = trail::WriteCameraSettings(path, settings); !why.empty())
        return Fail(QString::fromStdString(why));
    statusBar()->showMessage(tr("Kept for %1 in %2")
                                 .arg(QString::fromStdString(camera),
                                      QString::fromStdString(path.string())));
}

void PickerWindow::FinishLoading()
{
    // Taken out of loading_ first, so that nothing called from here, such as a receiver of
    // imageLoaded that opens the next file, finds this job still marked as running.
    const std::shared_ptr<LoadJob> job = std::move(loading_);
    loading_.reset();
    progress_->hide();
    statusBar()->clearMessage();
    // A cancelled reading is no failure: the window keeps what it shows, without a message and
    // without the signal.
    if (job->read.cancelled) return;
    if (!job->read.ok) {
        Fail(QString::fromStdString(job->read.problem)); // it names the file
        emit imageLoaded(false);
        return;
    }
    // From here on the pixels are constant and shared with the image widget and the fit jobs. A
    // fit of the previous image may still be running until ClearResult below stops it; its job
    // keeps that image alive through a pointer of its own.
    image_ = std::make_shared<const trail::Image>(std::move(job->read.image));
    imagePath_ = QFileInfo(job->path).absoluteFilePath();
    // The split comes before SetImage, which fits the view to the size the widget has at that
    // moment.
    FitSplitToImage(image_->width, image_->height);
    imageWidget_->SetImage(image_);
    fileLabel_->setText(QStringLiteral("%1 (%2 × %3)")
                            .arg(QFileInfo(imagePath_).fileName())
                            .arg(image_->width)
                            .arg(image_->height));
    fileLabel_->setToolTip(imagePath_);
    setWindowTitle(tr("%1 — Lumentrace trail picker").arg(QFileInfo(imagePath_).fileName()));
    // Both points are in the previous image's coordinates. Left in place, the next changed choice
    // would extract from the new image at the old spot, and the next fit would measure a
    // comparison star there.
    near_.reset();
    comparison_.reset();
    LoadCalibration();
    ClearResult();
    timingLabel_->clear();
    statusBar()->showMessage(tr("Click on the target's trail."));
    emit imageLoaded(true);
}

// A wide drift-scan image needs little height: the plot gets the rest, but never more
// than half of the column, nor less than a third.
void PickerWindow::FitSplitToImage(int imageWidth, int imageHeight)
{
    const int total = splitter_->height() - splitter_->handleWidth();
    // Without a usable height, or with an empty image, the split stays as it is; imageWidth is
    // also the divisor in the next line.
    if (total <= 0 || imageWidth <= 0 || imageHeight <= 0) return;
    const double fitted = static_cast<double>(splitter_->width()) * imageHeight / imageWidth;
    // fitted is the height at which the image fills the splitter's width, and 24 pixels are added
    // to it. With 900 pixels to share and a width of 800, a 4096 × 500 image asks for 97 + 24 =
    // 121 and gets the lower limit of 450, while a square image asks for 824 and gets the upper
    // limit of 600.
    const int image = std::clamp(static_cast<int>(fitted) + 24, total / 2, total * 2 / 3);
    splitter_->setSizes({image, total - image});
}

void PickerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the first address counts, here and in dropEvent. A drag that is not accepted here, such
    // as text or a web address, is not followed by a drop.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void PickerWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    OpenImage(urls.front().toLocalFile());
}

void PickerWindow::closeEvent(QCloseEvent* event)
{
    // Closing merely hides a window that is not set to be deleted on close, so the reading is
    // stopped here and not left to the destructor.
    CancelLoading();
    QMainWindow::closeEvent(event);
}

// --- Finding and extracting -----------------------------------------------------------------

void PickerWindow::PickAt(Point image)
{
    if (!image_) return;
    // The same rounded point goes into the extraction, into near_ and from there into the shown
    // command, so that the command extracts exactly where the click did.
    const Point near = RoundedNear(image);
    trail::TrailResult result = Run(near);
    // A miss keeps the trail found before, with the point that found it. A choice that
    // cannot be met keeps the point instead, so that changing the choice extracts there.
    if (!result.ok && RefusesTheChoices(result.kind)) {
        near_ = near;
        ClearResult();
    }
    // After a plain miss near_ and result_ are untouched here. After a refused choice ClearResult
    // has run, and it must come before this call because it also hides the notice that
    // NothingFound is about to show.
    if (!result.ok) return NothingFound(result, lastExtractionMs_);
    // near_ is set whenever result_ is: ShowCommandLine and StartFit dereference it without a test
    // of their own. Code that sets result_ elsewhere must keep to this.
    near_ = near;
    result_ = std::move(result);
    ShowResult();
}

void PickerWindow::PickComparisonAt(Point image)
{
    if (!image_) return;
    // No extraction runs here. The point is handed to the fit, which measures the comparison
    // itself. Without a target yet it just waits, and the fit after the next successful pick takes
    // it along.
    comparison_ = RoundedNear(image);
    // The comparison is measured over the fitted event: the fit runs again with it.
    if (result_) {
        ShowCommandLine();
        StartFit();
    }
    else statusBar()->showMessage(tr("Comparison star set; click on the target's trail."));
}

// A typed gain or read noise counts once it is complete (Enter, or leaving the field);
// anything but a number above 0 (or 0, where allowed) is refused, and the field goes back
// to what it held.
void PickerWindow::AcceptNumber(QLineEdit* field, QString& accepted, const QString& what,
                                const QString& unit, ZeroAllowed zero)
{
    const QString typed = field->text().trimmed();
    bool ok = false;
    ParseTypedNumber(typed, field->locale(), zero, ok);
    if (!ok) {
        // Back first: the message box takes the focus, which ends the edit once more.
        field->setText(accepted);
        return Fail(tr("%1 \"%2\" is refused: type %3 as a number %4, or leave the field "
                       "empty to use the image header's.")
                        .arg(what, typed, unit,
                             zero == ZeroAllowed::Yes ? tr("of 0 or more") : tr("above 0")));
    }
    // The trimmed text goes back into the field. setText does not emit editingFinished, so this
    // does not call the method again.
    field->setText(typed);
    if (typed == accepted) return;
    // Stored before Reextract, which reads the accepted text through Choices and not from the
    // field.
    accepted = typed;
    Reextract();
}

void PickerWindow::Reextract()
{
    if (!image_ || !near_) return;
    // near_ outlives a failed extraction, so each further change of a choice tries the same point
    // again. Widening the bin after a refusal for too many samples thus brings the trail up
    // without another click.
    trail::TrailResult result = Run(*near_);
    if (!result.ok) {
        // The choices shown no longer match what was found: nothing to save until they do.
        ClearResult();
        return NothingFound(result, lastExtractionMs_);
    }
    result_ = std::move(result);
    ShowResult();
}

// Extracts at near with the present choices, on the window's own thread, so the window does not
// respond until it returns. image_ must be set, which both callers check first. The result is only
// returned, not stored, so that the caller can decide what a failure does to the trail already
// shown.
trail::TrailResult PickerWindow::Run(Point near)
{
    const trail::TrailOptions options = ToOptions(Choices(), near);
    QElapsedTimer clock;
    clock.start();
    trail::TrailResult result = trail::MakeTrailProfile(*image_, options);
    // Kept for refusals too, since the callers pass it on to NothingFound for its text; only a
    // success writes the time here. 12345678 ns shows as 12.3 ms.
    lastExtractionMs_ = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (result.ok)
        timingLabel_->setText(
            tr("Found and extracted in %1 ms").arg(lastExtractionMs_, 0, 'f', 1));
    return result;
}

void PickerWindow::NothingFound(const trail::TrailResult& result, double milliseconds)
{
    // The library's problems name the image; a remedy it gives as data is worded here in
    // the window's controls.
    QString text = QString::fromStdString(result.problem);
    // Problems of any other kind go to a message box and leave the timing, the status bar and the
    // notice as they are.
    if (!ShownBesideThePicture(result.kind)) return Fail(text);
    if (result.kind == trail::ProblemKind::TooManySamples && result.suggestedBin > 0)
        text += tr("; set Bin to %1").arg(result.suggestedBin);
    timingLabel_->setText(result.kind == trail::ProblemKind::NothingFound
                              ? tr("Nothing found (%1 ms)").arg(milliseconds, 0, 'f', 1)
                              : tr("Not extracted"));
    statusBar()->showMessage(text);
    // result_ still holds a value only when PickAt missed, because Reextract and a refused choice
    // have cleared it by now. The added sentence therefore appears just when an older trail is
    // still on the screen.
    ShowNotice(result_ ? text + "\n" + tr("The trail shown is the one found before.") : text,
               true);
}

// Shows text at the top of the Trail group, red for a refusal and brown for a warning. There is
// one notice at a time: a new text replaces the old one, and an empty text hides the label, which
// is how ClearResult removes it.
void PickerWindow::ShowNotice(const QString& text, bool problem)
{
    noticeLabel_->setText(text);
    noticeLabel_->setStyleSheet(problem ? QStringLiteral("color: #b00020;")
                                        : QStringLiteral("color: #8a5a00;"));
    noticeLabel_->setVisible(!text.isEmpty());
}

// Needs result_ to be set. It fills the overlay, the plot and the panel from it, then marks the
// profile as unsaved and starts the fit. e, line, t and base refer into result_, so nothing called
// before their last use may replace or clear it.
void PickerWindow::ShowResult()
{
    const trail::Extraction& e = result_->extraction;
    const trail::TrailLine& line = e.line;
    imageWidget_->SetOverlay(trailfigure::OverlayOf(e));

    // For a vertical trail the along axis runs over the rows, and the fields named for columns,
    // such as firstColumn, then count rows. The line is written to match: y from x for a
    // horizontal trail, x from y for a vertical one.
    const QString unit = line.vertical ? tr("row") : tr("column");
    plot_->SetProfile(trailfigure::CurveOf(e, tr("image %1 (FITS pixels)").arg(unit),
                                            tr("intensity (image units)")));

    // The summary's figures, so that the panel says what the command prints.
    const trail::ResultFigures f = trail::FiguresOf(*result_);
    auto text = [](const std::string& figure) { return QString::fromStdString(figure); };
    lineLabel_->setText(QStringLiteral("%1 = %2 %3·%4  (%5°)")
                            .arg(line.vertical ? "x" : "y", text(f.intercept), text(f.slope),
                                 line.vertical ? "y" : "x", text(f.tilt)));
    widthLabel_->setText(tr("FWHM %1 px").arg(text(f.fwhm)));
    apertureLabel_->setText(tr("±%1 px; sky %2–%3 px each side")
                                .arg(text(f.halfWidth), text(f.skyInner), text(f.skyOuter)));
    QString samples = tr("%1 %2–%3: %4")
                          .arg(line.vertical ? tr("rows") : tr("columns"))
                          .arg(e.firstColumn)
                          .arg(e.lastColumn)
                          .arg(e.samples.size());
    // With a bin of 1 each sample is a single column or row, and the addition would say nothing.
    if (e.bin > 1)
        samples += tr(" of %1 %2").arg(e.bin).arg(line.vertical ? tr("rows") : tr("columns"));
    // The hits ringed on the image, counted as the command's summary counts them.
    if (!e.cosmicRays.empty())
        samples += tr("; %1 pixels left out as cosmic rays").arg(e.cosmicRays.size());
    columnsLabel_->setText(samples);
    extentLabel_->setText(tr("from %1 to %2").arg(text(f.trailStart), text(f.trailEnd)));
    fluxLabel_->setText(tr("%1 per sample").arg(text(f.medianFlux)));
    snrLabel_->setText(text(f.signalToNoise));
    // Where a value came from, in the window's words: a typed one was "entered".
    auto source = [this](trail::ValueFrom from, const std::string& s) {
        // A value of unknown origin gets no brackets, so that the word "unknown" is not followed
        // by an empty source.
        if (from == trail::ValueFrom::Unknown) return QString();
        return QStringLiteral("  (%1)").arg(from == trail::ValueFrom::Given
                                                ? tr("entered")
                                                : QString::fromStdString(s));
    };
    gainLabel_->setText((f.gain.empty() ? tr("unknown") : tr("%1 e⁻/ADU").arg(text(f.gain))) +
                        source(e.gainFrom, e.gainSource));
    readNoiseLabel_->setText(
        (f.readNoise.empty() ? tr("unknown") : tr("%1 e⁻").arg(text(f.readNoise))) +
        source(e.readNoiseFrom, e.readNoiseSource));
    ShowNoiseSources();

    const trail::ExposureTimes& t = result_->times;
    dateLabel_->setText(t.date.empty() ? tr("none") : QString::fromStdString(t.date));
    startLabel_->setText(QString::fromStdString(t.start));
    endLabel_->setText(
        QString::fromStdString(t.end) +
        (t.exposureSeconds > 0 ? tr("  (%1 s)").arg(Figure(t.exposureSeconds)) : QString()));
    QStringList keys;
    for (const std::string& k : t.keywords)
        keys << QString::fromStdString(k);
    const trail::TimeBase& base = result_->timeBase;
    // The order of the tests matters: a header without any time is named as such before the time
    // base's own refusal is looked at. The keywords are listed only when times were found and can
    // be used.
    keywordsLabel_->setText(!t.found      ? tr("no time in the header: both times are 00:00:00.00")
                            : !base.usable ? tr("none: %1").arg(QString::fromStdString(base.refusal))
                                           : keys.join(", "));
    {
        // The summary's Drift line, less its label.
        std::string drift = trail::DriftLine(*result_);
        // Cuts up to the first character after the colon that is no space, so a label, a colon and
        // three spaces before 1.5 leave 1.5. Without a colon find gives npos, npos + 1 wraps to 0,
        // and only leading spaces are removed.
        drift.erase(0, drift.find_first_not_of(' ', drift.find(':') + 1));
        driftLabel_->setText(QString::fromStdString(drift));
        clockLabel_->setText(QString::fromStdString(trail::ClockStatement(base)));
        QStringList warnings;
        for (const std::string& w : base.warnings)
            warnings << QString::fromStdString(w);
        timeWarningsLabel_->setText(warnings.isEmpty() ? tr("the drift and the times agree")
                                                       : warnings.join('\n'));
        timeWarningsLabel_->setStyleSheet(warnings.isEmpty() ? QString()
                                                             : QStringLiteral("color: #8a5a00;"));
    }
    QStringList notes;
    // Messages below warning level are passed over here. A remedy arrives as a code rather than as
    // text, so it is put into words that name this window's Direction control.
    for (const trail::Message& m : result_->messages)
        if (m.severity == trail::Severity::Warning)
            notes << QString::fromStdString(m.text) +
                         (m.remedy == trail::Remedy::ChooseDirection
                              ? tr("; choose Horizontal or Vertical under Direction if the fit "
                                   "is wrong.")
                              : QString());
    keywordsLabel_->setToolTip(notes.join('\n'));
    // Warnings in full in the panel, where they wrap; the status bar, which the pointer's
    // readout shares, points there.
    ShowNotice(notes.join('\n'), false);
    if (notes.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(notes.size() == 1 ? tr("1 warning: see the Trail panel")
                                                   : tr("%1 warnings: see the Trail panel")
                                                         .arg(notes.size()));

    ShowCommandLine();
    // Each extraction counts as unsaved, even with the choices of the last one, so
    // OpenInLumentrace offers to save again and does not open the profile saved before.
    saved_ = false;
    UpdateActions();
    StartFit();
}

// The command that writes what Save writes: the profile and, fitted, the fit's files.
void PickerWindow::ShowCommandLine()
{
    // Made anew for each result and each new comparison point. The image is given by its file name
    // without the folder, so the command fits a shell working in the image's own folder.
    QStringList command{QStringLiteral("lumentrace-trail")};
    for (const QString& arg : CommandArguments(QFileInfo(imagePath_).fileName(), Choices(), *near_))
        command << Quoted(arg);
    command << QStringLiteral("--fit");
    // A plain %1 formats numbers with a point whatever the locale, giving for example 512.3,40.0.
    // A decimal comma would be mixed up with the comma that separates the two coordinates.
    if (comparison_)
        command << QStringLiteral("--compare")
                << QStringLiteral("%1,%2").arg(comparison_->x, 0, 'f', 1).arg(comparison_->y, 0, 'f', 1);
    commandLine_->setText(command.join(' '));
}

// Empties the panel, the plot and the image's overlays and disables saving. The running fit goes
// first, as it works on the result being dropped. image_, near_ and comparison_ stay, so that the
// next changed choice can extract at the same point with the same comparison star.
void PickerWindow::ClearResult()
{
    CancelFit();
    fit_.reset();
    ShowEvent();
    result_.reset();
    imageWidget_->ClearOverlay();
    plot_->Clear();
    for (QLabel* l : {lineLabel_, widthLabel_, apertureLabel_, columnsLabel_, extentLabel_,
                      fluxLabel_, snrLabel_, gainLabel_, readNoiseLabel_, dateLabel_, startLabel_,
                      endLabel_, keywordsLabel_, driftLabel_, clockLabel_, timeWarningsLabel_}) {
        l->setText(QStringLiteral("–"));
        l->setToolTip({});
    }
    timeWarningsLabel_->setStyleSheet({});
    commandLine_->clear();
    ShowNotice({}, false);
    // After result_ is gone, so that the empty gain and read noise fields go back from the last
    // trail's figures to the general wording.
    ShowNoiseSources();
    UpdateActions();
}

// --- The event fit ----------------------------------------------------------------------

void PickerWindow::StartFit()
{
    // The old fit is dropped before anything else, so that fit_ is either empty or made from the
    // result_ now shown. Save and ShowFitOverPlot rely on this when they use the two together.
    CancelFit();
    fit_.reset();
    if (!result_ || !image_) return ShowEvent();
    auto job = std::make_shared<FitJob>();
    job->image = image_;
    job->result = *result_;
    job->options = ToOptions(Choices(), *near_);
    // += appends to the name as it stands, where replace_extension would cut at a dot: a base of
    // run.2 becomes run.2.csv, not run.csv.
    std::filesystem::path csv = trail::DefaultBase(ToPath(imagePath_));
    csv += ".csv";
    job->profileName = csv.string();
    job->fitOptions.fit = fitOptions_;
    job->fitOptions.fit.cancel = &job->cancel;
    if (comparison_) job->fitOptions.compare = std::pair(comparison_->x, comparison_->y);
    // Set before ShowEvent, which tells by fitting_ that it should show the waiting line rather
    // than "No fit".
    fitting_ = job;
    ShowEvent();
    auto self = std::make_shared<std::weak_ptr<threads::Background>>();
    // The fit itself touches only the job, so the window may take a new result or new choices
    // meanwhile. Its end message is posted to the window's thread and finishes the fit only if
    // fitting_ is still this job; self serves as in OpenImage.
    fitTask_ = std::make_shared<threads::Background>([job] {
        job->fit = trailevent::FitTrail(*job->image, job->result, job->options, job->profileName,
                                      job->fitOptions);
    }, [this, job, self] {
        QMetaObject::invokeMethod(this, [this, job, self] {
            if (fitTask_ && fitTask_ == self->lock()) fitTask_.reset();
            if (fitting_ == job) FinishFit(job);
        }, Qt::QueuedConnection);
    });
    *self = fitTask_;
}

// A new click or choice makes the running fit's answer stale: it stops at its next check.
void PickerWindow::CancelFit()
{
    // Goes the same way as CancelLoading: fitting_ is let go before the wait, so that an end
    // message already queued is passed over. The wait lasts until the fit looks at its flag, and a
    // pick or a changed choice is held up for that long.
    if (!fitting_) return;
    fitting_->cancel = true;
    fitting_.reset();
    if (fitTask_) {
        fitTask_->Wait();
        fitTask_.reset();
    }
}

void PickerWindow::FinishFit(const std::shared_ptr<FitJob>& job)
{
    fitting_.reset();
    if (job->cancel || job->fit.profile.fit.problem == eventfit::FitProblemKind::Cancelled) return;
    fit_ = std::move(job->fit);
    // A fit that ran through without success comes here too and is shown in the panel; the signal
    // follows once fit_ and the panel are both up to date.
    ShowEvent();
    emit fitFinished();
}

void PickerWindow::ShowEvent()
{
    // Runs on every path, before the early returns below, so that the plot loses the old model and
    // the image the old comparison aperture as soon as fit_ is dropped.
    ShowFitOverPlot();
    const QString none = QStringLiteral("–");
    // All rows are emptied first, because the new readouts may lack a row that the last event had,
    // and its old value would otherwise stay.
    for (auto& [label, value] : eventRows_) value->setText(none);
    eventNote_->clear();
    // The label's present font may still be bold from the last significant event, so the bold is
    // taken off explicitly.
    QFont plain = eventHeadline_->font();
    plain.setBold(false);
    eventHeadline_->setFont(plain);
    eventHeadline_->setStyleSheet({});
    if (fitting_) {
        eventHeadline_->setText(tr("Fitting the event…"));
        return;
    }
    if (!fit_) {
        eventHeadline_->setText(result_ ? tr("No fit") : none);
        return;
    }
    const trailevent::EventReadouts readouts = trailevent::EventReadoutsOf(*fit_);
    eventHeadline_->setText(QString::fromStdString(readouts.headline));
    // Only a significant event is shown as a result; anything else is plain grey words.
    if (readouts.significant) {
        QFont bold = plain;
        bold.setBold(true);
        eventHeadline_->setFont(bold);
    } else {
        eventHeadline_->setStyleSheet(QStringLiteral("color: #555555;"));
    }
    eventNote_->setText(QString::fromStdString(readouts.note));
    // Rows are matched by label, not by position, so the readouts may come in any order and leave
    // some out; a label that the panel does not have is passed over.
    for (const trailevent::EventRow& row : readouts.rows)
        for (auto& [label, value] : eventRows_)
            if (label == row.label) value->setText(QString::fromStdString(row.value));
}

// The model and the edges' intervals over the profile, the comparison beneath it and its
// aperture on the image.
void PickerWindow::ShowFitOverPlot()
{
    // The test for samples belongs here because AlongOfRow reads the first one. Everything drawn
    // below depends on this value, and the comparison is used only if it succeeded and has samples
    // of its own.
    const bool fitted = fit_ && fit_->profile.ok && result_ && !result_->extraction.samples.empty();
    const trail::Comparison* comparison =
        fitted && fit_->comparison && fit_->comparison->ok && !fit_->comparison->extraction.samples.empty()
            ? &*fit_->comparison
            : nullptr;
    // Called without a comparison as well, which takes the previous aperture off the image.
    imageWidget_->SetComparisonOverlay(comparison ? std::optional(trailfigure::OverlayOf(comparison->extraction))
                                                  : std::nullopt);
    if (!fitted) return plot_->SetFit({});
    const trail::Extraction& e = result_->extraction;
    ProfilePlot::Fit shown;
    shown.model = fit_->profile.fit.model;
    for (size_t i = 0; i < 4; ++i) {
        const eventfit::Interval& in = fit_->profile.fit.edges[i].interval95;
        // low and high are rows in the order of time. On a reversed trail the coordinate falls as
        // the row rises, so the ends must be put in order: with a first column of 200 and bin 1,
        // rows 10 and 12 give 190 and 188, kept as 188 to 190.
        const double a = AlongOfRow(e, in.low), b = AlongOfRow(e, in.high);
        shown.intervals95[i] = {std::min(a, b), std::max(a, b)};
    }
    for (const eventfit::SecondaryEvent& s : fit_->profile.fit.secondary) {
        const double a = AlongOfRow(e, s.disappearance.interval95.low);
        // An event without a reappearance is drawn over the interval of its disappearance alone;
        // otherwise the span reaches from the disappearance's low end to the reappearance's high
        // end.
        const double b = AlongOfRow(e, (s.reappearance ? *s.reappearance : s.disappearance).interval95.high);
        shown.secondary.emplace_back(std::min(a, b), std::max(a, b));
    }
    if (comparison) {
        const trail::Extraction& c = comparison->extraction;
        // Scaled to the target's level, at the target's columns of the same moments.
        const double scale = c.medianFlux > 0 ? e.medianFlux / c.medianFlux : 1.0;
        // With medians of 2000 for the target and 500 for the comparison, the factor is 4. A
        // comparison median of 0 or less would give no usable factor or turn the curve over, so
        // the factor is 1 then.
        for (size_t k = 0; k < c.samples.size(); ++k) {
            // Gives the target's row at the moment of the comparison's sample k: with an offset of
            // 5 and a scale of 1, sample 10 is drawn at the target's row 15. The two trails may
            // thus start at different times.
            const double row = comparison->rowOffset + comparison->rowScale * static_cast<double>(k);
            shown.comparisonAlong.push_back(AlongOfRow(e, row));
            shown.comparison.push_back(c.samples[k].intensity * scale);
        }
    }
    plot_->SetFit(std::move(shown));
}

// An empty gain or read noise field says what the extraction used in its place.
void PickerWindow::ShowNoiseSources()
{
    // A placeholder shows only while its field is empty, so a value that was typed needs no
    // wording of its own below and leaves this general one, which stays hidden behind the entry.
    QString gain = tr("from the header, else estimated");
    QString noise = tr("from the header, else none");
    if (result_) {
        const trail::Extraction& e = result_->extraction;
        const QString gainFrom = QString::fromStdString(e.gainSource);
        const QString noiseFrom = QString::fromStdString(e.readNoiseSource);
        const trail::ResultFigures f = trail::FiguresOf(*result_);
        const QString gainFigure = QString::fromStdString(f.gain);
        const QString noiseFigure = QString::fromStdString(f.readNoise);
        // Written as a negation so that a gain that is not a number also counts as unknown, which
        // a test for <= 0 would let through. The read noise below is tested in the same way.
        if (!(e.gain > 0))
            gain = tr("unknown: sky noise only");
        else if (e.gainFrom == trail::ValueFrom::Estimated)
            gain = tr("estimated: %1").arg(gainFigure);
        else if (e.gainFrom == trail::ValueFrom::Header)
            gain = tr("header %1: %2").arg(gainFrom, gainFigure);
        if (!(e.readNoise > 0))
            noise = tr("none in the header");
        else if (e.readNoiseFrom == trail::ValueFrom::Header)
            noise = tr("header %1: %2").arg(noiseFrom, noiseFigure);
    }
    gain_->setPlaceholderText(gain);
    readNoise_->setPlaceholderText(noise);
}

void PickerWindow::ShowPointer(bool onImage, int column, int row)
{
    if (!onImage || !image_) {
        pointerLabel_->clear();
        return;
    }
    // A pixel that is not a number is shown as blank, while an infinite one gets the dash from
    // Figure. Seven digits are asked for instead of the six used elsewhere.
    const double v = image_->At(column, row);
    pointerLabel_->setText(tr("x %1   y %2   value %3")
                               .arg(column)
                               .arg(row)
                               .arg(std::isnan(v) ? tr("blank") : Figure(v, 7)));
}

// Saving needs a result, opening Lumentrace only an image. ShowResult and ClearResult call this
// after changing result_; FinishLoading gets it through ClearResult, once image_ is set.
void PickerWindow::UpdateActions()
{
    const bool canSave = result_.has_value();
    saveAction_->setEnabled(canSave);
    saveButton_->setEnabled(canSave);
    lumentraceAction_->setEnabled(image_ != nullptr);
    lumentraceButton_->setEnabled(image_ != nullptr);
}

void PickerWindow::Fail(const QString& text)
{
    desktop_.ShowError(this, text);
}

// --- Saving and handing over ----------------------------------------------------------------

bool PickerWindow::Save()
{
    if (!result_ || !image_) return false;
    // The fit's report and figure go with the profile: a fit still running is waited for.
    if (fitting_ && fitTask_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fitTask_->Wait();
        QApplication::restoreOverrideCursor();
        // An end message posted while Wait was blocking this thread is delivered here, so that
        // fit_ is in place before withFit is worked out below.
        QCoreApplication::sendPostedEvents(this);
        if (fitting_) FinishFit(fitting_);
    }
    const std::filesystem::path base = trail::DefaultBase(ToPath(imagePath_));
    const trailevent::FitFiles fitFiles = trailevent::FitFilesOf(base);
    // Without a successful fit the profile is saved all the same, with its information file only.
    const bool withFit = fit_ && fit_->profile.ok;
    // An image named or linked like one of the files (run.txt, a link to run.csv) is never
    // offered for replacing: it would be lost.
    if (const std::string clash =
            options::Clash({{"the image", ToPath(imagePath_)}}, trailevent::SavedFiles(base, withFit));
        !clash.empty()) {
        Fail(QString::fromStdString(clash));
        return false;
    }
    std::vector<std::filesystem::path> existing = trail::ExistingOutputs(base);
    // With an error code, exists does not throw; a file that cannot be looked at counts as not
    // there. One code serves all three calls, as its value is not read.
    std::error_code error;
    if (withFit)
        for (const auto& p : {fitFiles.report, fitFiles.picture, fitFiles.json})
            if (std::filesystem::exists(p, error)) existing.push_back(p);
    if (!existing.empty()) {
        QStringList names;
        for (const auto& p : existing)
            names << QFileInfo(FromPath(p)).fileName();
        const QString folder = QFileInfo(imagePath_).absolutePath();
        // The last name is joined by "and" and the ones before it by commas, so three files read
        // as A, B and C. The user is asked once for the whole set, not per file.
        const QString question =
            existing.size() == 1 ? tr("%1 already exists in %2.\nReplace it with the new profile?")
                                       .arg(names.front(), folder)
                                 : tr("%1 already exist in %2.\nReplace them with the new profile?")
                                       .arg(names.mid(0, names.size() - 1).join(", ") + tr(" and ") +
                                                names.back(),
                                            folder);
        // Nothing has been staged or written up to here, so a refusal leaves every file as it was.
        if (!desktop_.Confirm(this, question)) return false;
    }
    // The profile, its information file and the fit's files as one set, as the command
    // writes them: all made ready before any moves in, together under BASE's folder lock.
    std::vector<fileio::Staged> staged;
    const trail::WriteResult written = trail::StageTrailFiles(base, *result_, staged);
    if (!written.ok) {
        Fail(QString::fromStdString(written.problem));
        return false;
    }
    std::string problem;
    // Prepares one file and adds it to the set. The problem's text is made before ready is moved
    // from, as it reads the reason. A file that could not be prepared is added too, so that the
    // clean-up below goes over it with the others.
    auto stage = [&](const std::filesystem::path& target, const std::string& bytes) {
        fileio::Staged ready = fileio::Stage(target, bytes);
        if (!ready.Ready()) problem = target.string() + ": cannot be written (" + ready.reason + ")";
        staged.push_back(std::move(ready));
    };
    if (withFit) {
        stage(fitFiles.report, trailevent::ReportText(*fit_));
        // Each step is skipped once problem is set, so that the first reason is the one reported
        // and no further files are prepared for a set that will not be committed.
        if (problem.empty()) stage(fitFiles.json, trailevent::JsonLine(*fit_) + "\n");
        if (problem.empty()) {
            // The title names the observer, the site, the object and the date: the header's
            // and the kept details, as the command's figure has them without an observer file.
            std::vector<std::string> ignored;
            const forms::ObserverDetails observer =
                image_ ? trailevent::ObserverOfTrail(
                             *fit_, *image_,
                             trail::ReadCameraSettings(trail::CameraSettingsPath(), ignored).observer, {})
                       : forms::ObserverDetails{};
            const std::string png = trailfigure::TrailFitPicturePng(
                *fit_, forms::ObservationHeading(observer, fit_->profile.eventDate));
            // A picture that cannot be drawn stops the whole save, so the profile and the report
            // are not replaced while the old picture stays beside them.
            if (png.empty()) problem = fitFiles.picture.string() + ": there is no fit to draw";
            else stage(fitFiles.picture, png);
        }
    }
    // Receives the index in staged of the file that stopped the commit. StageTrailFiles runs
    // before the fit's files are added, and the message below treats entries 0 and 1 as the
    // profile's pair, so the order of staging must stay as it is.
    size_t failed = 0;
    if (problem.empty())
        if (const std::string why = fileio::CommitTogether(staged, trail::SetFolder(base), &failed);
            !why.empty())
            problem = staged[failed].target.string() +
                      (failed < 2 ? ": cannot be replaced (" : ": cannot be written (") + why + ")";
    if (!problem.empty()) {
        // Every entry is given up, whether its own preparation worked or not. saved_ and
        // savedProfile_ are left alone on this path, so the trail is still taken as unsaved.
        for (fileio::Staged& s : staged) fileio::Abandon(s);
        Fail(QString::fromStdString(problem));
        return false;
    }
    // The two belong together: savedProfile_ may still name an earlier trail's file, and only
    // saved_, which ShowResult sets back, tells whether it is the profile now shown.
    // OpenInLumentrace tests both before passing the path on.
    saved_ = true;
    savedProfile_ = FromPath(written.profilePath);
    QStringList names{QFileInfo(FromPath(written.profilePath)).fileName(),
                      QFileInfo(FromPath(written.infoPath)).fileName()};
    if (withFit)
        names << QFileInfo(FromPath(fitFiles.report)).fileName()
              << QFileInfo(FromPath(fitFiles.picture)).fileName()
              << QFileInfo(FromPath(fitFiles.json)).fileName();
    statusBar()->showMessage(tr("Saved %1").arg(names.join(", ")), 10000);
    return true;
}

void PickerWindow::OpenInLumentrace()
{
    if (!image_) return;
    // Answering no goes on without the profile. Answering yes and then failing to save stops here
    // without another message, since Save has shown the reason or the user has declined to replace
    // the files.
    if (result_ && !saved_ &&
        desktop_.Confirm(this, tr("Save the profile before opening Lumentrace?")) && !Save())
        return;
    // Looked up after the question about saving, so a profile the user agreed to save is written
    // even if Lumentrace turns out to be missing.
    const QString program = LumentraceProgram();
    const QString folder = QFileInfo(imagePath_).absolutePath();
    if (program.isEmpty())
        return Fail(tr("Cannot start Lumentrace: the program lumentrace is neither beside %1 "
                       "nor on the PATH.")
                        .arg(QCoreApplication::applicationDirPath()));
    // The profile just saved opens at once; without one the load dialog starts in its folder.
    const QStringList arguments =
        saved_ && !savedProfile_.isEmpty() ? QStringList{QFileInfo(savedProfile_).absoluteFilePath()}
                                           : QStringList{};
    if (!desktop_.StartDetached(program, arguments, folder))
        return Fail(tr("Cannot start %1 in %2.").arg(program, folder));
    statusBar()->showMessage(tr("Started Lumentrace in %1").arg(folder), 10000);
}

} // namespace lumentrace::picker
