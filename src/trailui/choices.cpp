#include "trailui/choices.h"

#include <cmath>

namespace lumentrace::trailui {

namespace {

double Tenth(double v)
{
    return std::round(v * 10) / 10;
}

// The choices come in tenths and thousandths, which 15 digits give back exactly.
QString Number(double v)
{
    return QString::number(v, 'g', 15);
}

// A typed number with as many digits as it needs to read back as the very same double;
// QString::number writes '.' in any locale.
QString ExactNumber(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<double> ParseTypedNumber(const QString& text, const QLocale& locale,
                                       ZeroAllowed zero, bool& ok)
{
    ok = true;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Group separators are refused: "1,500" must not become 1500 electrons per ADU.
    for (QLocale l : {locale, QLocale::c()}) {
        // Where the locale writes one and a half as 1,5, the text "1.5" fails the first pass,
        // since the dot is that locale's group separator, and the C pass then reads it as 1.5.
        l.setNumberOptions(QLocale::RejectGroupSeparator);
        bool read = false;
        const double v = l.toDouble(trimmed, &read);
        if (read && std::isfinite(v) && (v > 0 || (v == 0 && zero == ZeroAllowed::Yes)))
            return v == 0 ? 0.0 : v; // -0 would be written as "-0"
    }
    ok = false;
    return std::nullopt;
}

Point RoundedNear(Point clicked)
{
    return {Tenth(clicked.x), Tenth(clicked.y)};
}

trail::TrailOptions ToOptions(const PickerChoices& choices, Point near)
{
    trail::TrailOptions options;
    options.find.direction = choices.direction;
    options.find.near = std::make_pair(near.x, near.y);
    options.extract.method = choices.method;
    options.extract.reverse = choices.reverse;
    // Left unset at 0, so that the extraction takes it from the measured width.
    if (choices.halfWidth > 0) options.extract.halfWidth = choices.halfWidth;
    options.extract.bin = std::max(choices.bin, 1);
    options.extract.gain = choices.gain;
    options.extract.readNoise = choices.readNoise;
    options.uncertainty = choices.uncertainty;
    return options;
}

QStringList CommandArguments(const QString& image, const PickerChoices& choices, Point near)
{
    QStringList args{image, "--near", Number(near.x) + "," + Number(near.y)};
    if (choices.direction == trail::Direction::Horizontal) args << "--horizontal";
    if (choices.direction == trail::Direction::Vertical) args << "--vertical";
    if (choices.reverse) args << "--reverse";
    if (choices.method == trail::Method::Aperture)
        args << "--method"
             << "aperture";
    if (choices.halfWidth > 0) args << "--half-width" << Number(choices.halfWidth);
    if (choices.bin > 1) args << "--bin" << QString::number(choices.bin);
    if (choices.uncertainty != 0.01) args << "--uncertainty" << Number(choices.uncertainty);
    if (choices.gain) args << "--gain" << ExactNumber(*choices.gain);
    if (choices.readNoise) args << "--read-noise" << ExactNumber(*choices.readNoise);
    return args;
}

} // namespace lumentrace::trailui
