/*
 * Shows the observer's details in a form and writes them back to the settings file on request. The
 * constructor reads the settings and the open image's header, puts kept values into the fields and
 * header values into their placeholders, and lists each field with its key in fields_. Keep walks
 * that list, reads each entry under its key and replaces the observer part of a freshly read
 * settings file. message_ tells where the details are kept or why an entry or the writing was
 * refused.
 */
#include "picker/observer_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <string>

#include "forms/observer_details.h"
#include "trail/camera_settings.h"

namespace lumentrace::picker {

namespace {

// The combo's rows, in Occult's order of codes, "not stated" first.
constexpr forms::TimeSource kSources[] = {
    forms::TimeSource::Unknown,   forms::TimeSource::Gps,   forms::TimeSource::Ntp,
    forms::TimeSource::Telephone, forms::TimeSource::Radio, forms::TimeSource::InternalClock,
    forms::TimeSource::Stopwatch, forms::TimeSource::Other};

// The shortest text that reads back as the same number, '.' whatever the locale.
QString NumberText(const std::optional<double>& value)
{
    // A missing value gives an empty text, and Keep skips an empty field, so it stays missing when
    // written back.
    if (!value) return {};
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
    // to_chars adds no terminating zero, so the length is passed along with the digits.
    return error == std::errc() ? QString::fromLatin1(digits, end - digits) : QString();
}

// Degrees to 1e-6 (0.1 m on the ground), without trailing zeros.
QString AngleText(const std::optional<double>& degrees)
{
    if (!degrees) return {};
    // The 'f' format writes six decimals, so the zeros removed next stand after the point: 120
    // becomes 120.000000, then 120. with its point, then 120.
    QString text = QString::number(*degrees, 'f', 6);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text;
}

// The last return takes any key not matched before it, which among the constructor's rows is only
// camera. A new row needs a line of its own here, or it would show the camera's text.
QString DetailText(const forms::ObserverDetails& d, const char* key)
{
    // Held as a std::string because == between two char pointers would compare addresses, not
    // text.
    const std::string k = key;
    if (k == "observer") return QString::fromStdString(d.observer);
    if (k == "latitude") return AngleText(d.latitude);
    if (k == "longitude") return AngleText(d.longitude);
    if (k == "altitude") return NumberText(d.altitude);
    if (k == "datum") return QString::fromStdString(d.datum);
    if (k == "telescope") return QString::fromStdString(d.telescope);
    if (k == "aperture_mm") return NumberText(d.apertureMm);
    if (k == "focal_length_mm") return NumberText(d.focalLengthMm);
    return QString::fromStdString(d.camera);
}

} // namespace

ObserverDialog::ObserverDialog(const std::vector<trail::HeaderCard>& header, QWidget* parent)
    : QDialog(parent)
{
    setObjectName("observerDialog");
    setWindowTitle(tr("Observer details"));
    const std::filesystem::path path = trail::CameraSettingsPath();
    std::vector<std::string> problems;
    const trail::CameraSettings settings = trail::ReadCameraSettings(path, problems);
    std::vector<forms::Card> cards;
    for (const trail::HeaderCard& c : header) cards.emplace_back(c.key, c.value);
    const forms::ObserverDetails fromHeader = forms::DetailsFromHeader(cards);

    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Typed once for the forms. These replace the image header's "
                                "details, shown grey where nothing is kept; an observer file "
                                "given with --observer replaces these."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* form = new QFormLayout;
    const std::pair<const char*, QString> rows[] = {
        {"observer", tr("Observer:")},       {"latitude", tr("Latitude:")},
        {"longitude", tr("Longitude (east):")}, {"altitude", tr("Altitude (m):")},
        {"datum", tr("Datum:")},             {"telescope", tr("Telescope:")},
        {"aperture_mm", tr("Aperture (mm):")}, {"focal_length_mm", tr("Focal length (mm):")},
        {"camera", tr("Camera:")}};
    for (const auto& [key, label] : rows) {
        auto* edit = new QLineEdit(DetailText(settings.observer, key));
        edit->setObjectName(QStringLiteral("observer_%1").arg(key));
        // The header's value is only a placeholder: text() stays empty for it, so Keep does not
        // write one image's header into the lasting settings.
        const QString header_ = DetailText(fromHeader, key);
        const std::string k = key;
        edit->setPlaceholderText(!header_.isEmpty() ? header_
                                 : k == "latitude"  ? tr("e.g. 48.136 or +48 08 10")
                                 : k == "longitude" ? tr("e.g. 11.574 or 011 34 28 E")
                                 : k == "datum"     ? tr("e.g. WGS84")
                                                    : QString());
        form->addRow(label, edit);
        fields_.push_back({key, edit});
    }
    timeSource_ = new QComboBox;
    timeSource_->setObjectName("observer_time_source");
    // These rows must match kSources in order and number, since the current row is turned into a
    // time source, and back, by its index.
    timeSource_->addItems({tr("not stated"), tr("GPS"), tr("NTP"), tr("telephone"),
                           tr("radio signal"), tr("recorder's internal clock"), tr("stopwatch"),
                           tr("other")});
    for (int i = 0; i < static_cast<int>(std::size(kSources)); ++i)
        if (kSources[i] == settings.observer.timeSource) timeSource_->setCurrentIndex(i);
    form->addRow(tr("Time source:"), timeSource_);
    column->addLayout(form);

    message_ = new QLabel;
    message_->setObjectName("observerMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString shown = tr("Kept in %1").arg(QString::fromStdString(path.string()));
    if (path.empty()) shown = tr("No configuration folder is known (HOME is not set)");
    // Only the first problem of the reading is shown, below the file's place.
    if (!problems.empty()) shown += "\n" + QString::fromStdString(problems.front());
    message_->setText(shown);
    column->addWidget(message_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A button with ApplyRole neither accepts nor rejects the dialog, so it stays open and
    // message_ can show the outcome.
    QPushButton* keep = buttons->addButton(tr("Keep in settings"), QDialogButtonBox::ApplyRole);
    keep->setObjectName("keepObserver");
    connect(keep, &QPushButton::clicked, this, [this] { Keep(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(420);
}

bool ObserverDialog::Keep()
{
    // Starts empty rather than from the kept details, so that a field the user has cleared is
    // dropped from the file.
    forms::ObserverDetails details;
    for (const Field& f : fields_) {
        const std::string value = f.edit->text().trimmed().toStdString();
        if (value.empty()) continue;
        // The first entry that does not read ends the call before anything is written, with the
        // focus in its field so that it can be corrected at once.
        if (const std::string why = forms::ReadObserverKey(f.key, value, details); !why.empty()) {
            message_->setText(QString::fromStdString(why));
            f.edit->setFocus();
            return false;
        }
    }
    // currentIndex is -1 when no row is selected, which would index before the array; that counts
    // as the first row, "not stated".
    details.timeSource = kSources[std::max(0, timeSource_->currentIndex())];
    const std::filesystem::path path = trail::CameraSettingsPath();
    // The cameras' part as the file has it now: another window may have kept one since.
    std::vector<std::string> problems;
    trail::CameraSettings settings = trail::ReadCameraSettings(path, problems);
    settings.observer = details;
    if (const std::string why = trail::WriteCameraSettings(path, settings); !why.empty()) {
        message_->setText(QString::fromStdString(why));
        return false;
    }
    message_->setText(tr("Kept in %1").arg(QString::fromStdString(path.string())));
    return true;
}

} // namespace lumentrace::picker
