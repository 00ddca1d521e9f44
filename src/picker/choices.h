#pragma once
// The extraction choices the picker's controls hold, turned into the library's options
// and into the command line that gives the same files.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "trail/trail.h"
#include "picker/image_view.h"

namespace lumentrace::picker {

struct PickerChoices {
    trail::Direction direction = trail::Direction::Automatic;
    bool reverse = false;
    trail::Method method = trail::Method::Optimal;
    double halfWidth = 0;            // aperture half-width, pixels; 0: from the measured width
    int bin = 1;                     // image columns per sample
    double uncertainty = 0.01;       // seconds, item 4 of the information file
    std::optional<double> gain;      // electrons per ADU; empty: from the header, else estimated
    std::optional<double> readNoise; // electrons; empty: from the header, else none
    double startDelay = 0;           // seconds the shutter's opening lags the start stamp
    double endDelay = 0;             // seconds its closing lags the end stamp
    std::optional<trail::TimeSource> timeSource; // empty: the header's, else unknown
};

// Whether a typed number may be 0: a read noise may (as the command's --read-noise), a gain
// may not.
enum class ZeroAllowed : bool { No, Yes };

// A typed gain or read noise: empty text gives no value (the header's is used); a finite
// number above 0 (or 0 itself where allowed), written in the locale's form or with '.',
// gives that number; anything else sets ok to false and gives no value.
std::optional<double> ParseTypedNumber(const QString& text, const QLocale& locale,
                                       ZeroAllowed zero, bool& ok);

// A clicked point as the extraction uses it: rounded to 0.1 pixel, so that the command
// line shown beside it reproduces the extraction exactly.
Point RoundedNear(Point clicked);

trail::TrailOptions ToOptions(const PickerChoices& choices, Point near);

// The lumentrace-trail arguments for the same choices (without the program name); only
// the choices that differ from the command's defaults appear.
QStringList CommandArguments(const QString& image, const PickerChoices& choices, Point near);

} // namespace lumentrace::picker
