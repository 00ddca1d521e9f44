#pragma once
// One observation as the archives take it: who observed from where with what, the
// exposure, each event's time with its intervals, and whether anything was seen. The
// forms (Occult's record, SODIS, the light-curve archive, IOTA's workbook) are all made
// from this one value; the fit commands fill it. Standard C++ only.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace lumentrace::forms {

// Where the times' clock was set from, in Occult's order of codes a..g.
enum class TimeSource { Unknown, Gps, Ntp, Telephone, Radio, InternalClock, Stopwatch, Other };

// The observer's details, from the image's header and the observer file (which wins).
// Every text is UTF-8; an empty text or an absent number is not known.
struct ObserverDetails {
    std::string observer;
    std::optional<double> latitude;   // degrees, north positive
    std::optional<double> longitude;  // degrees, east positive
    std::optional<double> altitude;   // metres above the datum
    std::string datum;                // e.g. "WGS84"
    std::string telescope;            // its type or name, e.g. "Newtonian"
    std::optional<double> apertureMm; // millimetres
    std::optional<double> focalLengthMm;
    std::string camera;
    TimeSource timeSource = TimeSource::Unknown;
    std::string program;  // the capture program
    std::string asteroid; // e.g. "(1234) Name"
    std::string star;     // e.g. "TYC 1234-00567-1"
    std::string starRa;   // as the header gives it
    std::string starDec;
};

// A confidence interval as absolute bounds, seconds.
struct Bounds {
    double low = 0;
    double high = 0;
};

// One event: a disappearance or reappearance of the main star (D, R), of a second star
// (d, r), of a satellite (B, b) or of a ring (N, n).
struct EventTime {
    char code = 'D';
    double seconds = 0; // from 0 h UTC of the observation's date; past 86400 after midnight
    double sigma = 0;   // seconds
    Bounds interval68;  // 68.3 %
    Bounds interval95;
    Bounds interval997; // 99.7 %

    // The larger half of an interval: what a form's one "± s" must not understate.
    static double HalfWidth(const EventTime& e, const Bounds& b)
    {
        return std::max(e.seconds - b.low, b.high - e.seconds);
    }
    double Half68() const { return HalfWidth(*this, interval68); }
    double Half95() const { return HalfWidth(*this, interval95); }
    double Half997() const { return HalfWidth(*this, interval997); }
    // D, d, B and N are disappearances; R, r, b and n reappearances.
    bool Disappearance() const { return code == 'D' || code == 'd' || code == 'B' || code == 'N'; }
};

// The profile as the light-curve archive takes it: the samples inside the exposure.
struct LightCurve {
    std::vector<double> values;  // intensities, in time order
    double firstSeconds = 0;     // time of values[0], seconds from 0 h UTC of the date
    double secondsPerValue = 0;  // 0: not known
};

struct Observation {
    ObserverDetails details;
    std::string date;                   // "YYYY-MM-DD", UTC date of the exposure start
    std::optional<double> exposureStart; // seconds from 0 h UTC of the date
    std::optional<double> exposureEnd;
    std::vector<EventTime> events;      // in time order; empty for a negative report
    std::optional<double> snr;          // the star's signal over its noise per sample
    bool positive = false;              // a significant event was found
    // The shortest event the recording would have shown, seconds, when known.
    std::optional<double> sensitivitySeconds;
    std::string comments;
    std::string tool;  // the analysis tool with its version; empty: this program's
    LightCurve lightCurve;
};

// The code letter Occult and SODIS give a time source (a..g), or ' ' when not known.
char TimeSourceCode(TimeSource source);

}  // namespace lumentrace::forms
