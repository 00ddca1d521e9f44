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

} // namespace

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
    return args;
}

} // namespace lumentrace::trailui
