#pragma once
// The trail picker: open a drift-scan FITS image, click on the target's trail, check the
// fitted line and the profile, adjust the extraction, save BASE.csv and BASE.txt beside
// the image and open the folder in Lumentrace.

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trail/trail.h"
#include "trailevent/trail_fit.h"
#include "picker/choices.h"
#include "picker/desktop.h"
#include "picker/image_widget.h"

class QCheckBox;
class QGroupBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QSplitter;

namespace lumentrace::threads {
class Background;
}

namespace lumentrace::picker {

class ProfilePlot;

class PickerWindow : public QMainWindow {
    Q_OBJECT
public:
    // desktop: message boxes, dialogs and program start; the window does not own it.
    explicit PickerWindow(PickerDesktop& desktop, QWidget* parent = nullptr);
    ~PickerWindow() override;

    // Starts reading an image off the interface thread; the window stays usable and the
    // status bar shows the progress. A read still running is cancelled.
    void OpenImage(const QString& path);
    // True while an image is being read.
    bool IsLoading() const { return loading_ != nullptr; }
    // Finds and extracts the trail nearest a point (FITS pixels), as a click does.
    void PickAt(Point image);
    // Shift+click: the trail nearest a point (FITS pixels) is the comparison star of every
    // fit from now on, until another image is opened.
    void PickComparisonAt(Point image);
    std::optional<Point> ComparisonPoint() const { return comparison_; }
    // File > Save: writes BASE.csv and BASE.txt, and the fit's BASE-fit.txt and
    // BASE-fit.png, asking before it replaces them.
    bool Save();
    void OpenInLumentrace();

    const QString& ImagePath() const { return imagePath_; }
    const trail::Image* Image() const { return image_.get(); }
    const std::optional<trail::TrailResult>& Result() const { return result_; }
    PickerChoices Choices() const;
    std::optional<Point> NearPoint() const { return near_; }
    double LastExtractionMilliseconds() const { return lastExtractionMs_; }
    ImageWidget& ImageArea() { return *imageWidget_; }
    ProfilePlot& Plot() { return *plot_; }
    // The event fit of the shown extraction, once it has finished; it runs off the
    // interface thread after every extraction, and a new one cancels it.
    const std::optional<trailevent::TrailFit>& Fit() const { return fit_; }
    bool IsFitting() const { return fitting_ != nullptr; }
    // The fit's simulations and seed (tests ask for few); the next extraction uses them.
    void SetFitOptions(const eventfit::FitOptions& options) { fitOptions_ = options; }
    // The program "Open in Lumentrace" starts: beside this executable, else on PATH.
    static QString LumentraceProgram();
    // The program that reads a compressed image in a child (lumentrace-trail, with its
    // internal read option); this executable unless set, as tests set it.
    void SetReadChildProgram(const QString& program) { readChildProgram_ = program; }

signals:
    void imageLoaded(bool ok);
    // A fit of the shown extraction finished (not one that was cancelled).
    void fitFinished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct LoadJob;
    struct FitJob;

    void BuildMenus();
    QWidget* BuildSidePanel();
    QGroupBox* BuildExposureGroup();
    void ChooseAndOpen();
    void FinishLoading();
    // The camera's calibration from the settings file into the controls, and back.
    void LoadCalibration();
    void KeepCalibration();
    void FitSplitToImage(int imageWidth, int imageHeight);
    void CancelLoading();
    void Reextract();
    void AcceptNumber(QLineEdit* field, QString& accepted, const QString& what,
                      const QString& unit, ZeroAllowed zero);
    void ShowNoiseSources();
    trail::TrailResult Run(Point near);
    void ShowResult();
    void ClearResult();
    void ShowPointer(bool onImage, int column, int row);
    void UpdateActions();
    void Fail(const QString& text);
    // A search that found nothing (or a choice it cannot meet): the status bar and the
    // panel say why, no message box.
    void NothingFound(const trail::TrailResult& result, double milliseconds);
    void ShowNotice(const QString& text, bool problem);
    // The event fit of result_, off the interface thread; a running one is cancelled.
    void StartFit();
    void CancelFit();
    void FinishFit(const std::shared_ptr<FitJob>& job);
    void ShowEvent();
    void ShowFitOverPlot();
    void ShowCommandLine();

    PickerDesktop& desktop_;
    ImageWidget* imageWidget_ = nullptr;
    ProfilePlot* plot_ = nullptr;
    QSplitter* splitter_ = nullptr;

    // Controls
    QComboBox* direction_ = nullptr;
    QCheckBox* reverse_ = nullptr;
    QComboBox* method_ = nullptr;
    QDoubleSpinBox* halfWidth_ = nullptr;
    QSpinBox* bin_ = nullptr;
    QDoubleSpinBox* uncertainty_ = nullptr;
    QLineEdit* gain_ = nullptr;      // electrons per ADU; empty: from the header, else estimated
    QLineEdit* readNoise_ = nullptr; // electrons; empty: from the header
    QString gainText_;               // the last accepted entries, as typed
    QString readNoiseText_;
    QSlider* contrast_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* lumentraceButton_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* lumentraceAction_ = nullptr;

    // Summary
    QLabel* fileLabel_ = nullptr;
    QLabel* lineLabel_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QLabel* apertureLabel_ = nullptr;
    QLabel* columnsLabel_ = nullptr;
    QLabel* extentLabel_ = nullptr;
    QLabel* fluxLabel_ = nullptr;
    QLabel* snrLabel_ = nullptr;
    QLabel* gainLabel_ = nullptr;
    QLabel* readNoiseLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* startLabel_ = nullptr;
    QLabel* endLabel_ = nullptr;
    QLabel* keywordsLabel_ = nullptr;
    QLabel* driftLabel_ = nullptr; // the expected and measured drift rates and their ratio
    QLabel* clockLabel_ = nullptr; // the time source, the delays and the clock's share
    QLabel* timeWarningsLabel_ = nullptr; // the time base's warnings, "none" when all agrees
    QDoubleSpinBox* startDelay_ = nullptr;
    QDoubleSpinBox* endDelay_ = nullptr;
    QComboBox* timeSource_ = nullptr; // from the header, gps, ntp, pc, unknown
    QPushButton* keepCalibration_ = nullptr; // the delays and source kept for this camera
    QLabel* commandLine_ = nullptr; // the equivalent lumentrace-trail command
    // Why the last click or choice found nothing, or the result's warnings, in full.
    QLabel* noticeLabel_ = nullptr;

    // Status bar
    QLabel* pointerLabel_ = nullptr;
    QLabel* timingLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;

    QString imagePath_;
    std::shared_ptr<const trail::Image> image_;
    std::optional<Point> near_;
    std::optional<Point> comparison_;
    std::optional<trail::TrailResult> result_;
    double lastExtractionMs_ = 0;
    bool saved_ = false; // the shown result is in BASE.csv and BASE.txt
    QString savedProfile_; // BASE.csv as saved last
    std::shared_ptr<LoadJob> loading_;
    std::shared_ptr<threads::Background> loadTask_; // the image read in the background
    QString readChildProgram_;

    // Event
    QGroupBox* eventBox_ = nullptr;
    QLabel* eventNote_ = nullptr; // the times to submit, under a significant event
    QLabel* eventHeadline_ = nullptr;
    std::vector<std::pair<std::string, QLabel*>> eventRows_; // by the readouts' labels
    eventfit::FitOptions fitOptions_;
    std::optional<trailevent::TrailFit> fit_;
    std::shared_ptr<FitJob> fitting_;
    std::shared_ptr<threads::Background> fitTask_;  // the running fit
};

} // namespace lumentrace::picker
