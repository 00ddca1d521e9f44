#include "picker/choices.h"

#include <cmath>

#include "trail/command_options.h"

namespace lumentrace::picker {

namespace {

double Tenth(double v)
{
    return std::round(v * 10) / 10;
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
    if (choices.halfWidth > 0) options.extract.halfWidth = choices.halfWidth;
    options.extract.bin = std::max(choices.bin, 1);
    options.extract.gain = choices.gain;
    options.extract.readNoise = choices.readNoise;
    options.uncertainty = choices.uncertainty;
    if (choices.startDelay != 0) options.clock.startDelay = choices.startDelay;
    if (choices.endDelay != 0) options.clock.endDelay = choices.endDelay;
    options.clock.source = choices.timeSource;
    return options;
}

QStringList CommandArguments(const QString& image, const PickerChoices& choices, Point near)
{
    QStringList args;
    for (const std::string& word :
         trail::CommandArguments(image.toStdString(), ToOptions(choices, near)))
        args << QString::fromStdString(word);
    return args;
}

} // namespace lumentrace::picker
