#pragma once
// Trail extraction: a drift-scan FITS image becomes a brightness profile (BASE.csv) and
// its information file (BASE.txt). Qt-free, on cfitsio; the command line and the picker
// window are thin layers over these calls, so the same choices give the same files.
//
// Coordinates are FITS pixel coordinates: the centre of the first pixel is (1, 1), x is
// the column (NAXIS1), y the row (NAXIS2). "Along" is the direction the trail runs in
// (x for a horizontal trail, y for a vertical one), "across" the other one.
// Texts (problems, messages, summaries) are UTF-8; paths in them are shown as given.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/replace_file.h"
#include "rules/table.h" // kTableRows: the longest profile LOAD takes, in samples
#include "trail/time_base.h"

namespace lumentrace::trail {

// --- Messages as data -------------------------------------------------------------------

enum class Severity { Info, Warning };

// What a message advises, for the caller to word in its own terms: the command names its
// options, a window its controls.
enum class Remedy { None, ChooseDirection };

struct Message {
    Severity severity = Severity::Info;
    std::string text; // without the remedy, which follows it after "; "
    Remedy remedy = Remedy::None;
};

// --- Problems as data -------------------------------------------------------------------

// What a refusal is, so that a caller decides by it and not by the words: a window shows a
// search that found nothing beside the picture and keeps its message boxes for errors, and
// words a remedy in its own controls' names where the command names its options.
enum class ProblemKind {
    None,
    CannotOpen,     // no such file, a folder, or not readable
    NotFits,        // not a FITS file, or one that holds no single two-axis image
    Damaged,        // a FITS file whose header or data cannot be read
    TooLarge,       // more pixels than can be measured, or than memory holds
    NothingFound,   // no trail where asked, or none that can be measured there
    TooManySamples, // more samples than a profile holds: a larger bin (suggestedBin) would do
    Choice,         // another choice that cannot be met: a bin, a width, an uncertainty
};

// --- Reading ----------------------------------------------------------------------------

constexpr int64_t kMaxPixels = 200'000'000; // larger images are refused

struct HeaderCard {
    std::string key;   // upper case, e.g. "DATE-OBS"
    std::string value; // as written, string values without their quotes and trailing blanks
};

// Storage for pixels: large buffers come in huge pages and are not zeroed before cfitsio
// fills them, which on a large image saves more time than all of the extraction takes.
template <class T> struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t n) noexcept;
    // Elements are default-initialised: resize() leaves the pixels unset.
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

// Floats: what cfitsio converts to while reading, with 24 bits of precision, far finer than
// any pixel's noise; sums over pixels are made in doubles.
using PixelBuffer = std::vector<float, PixelAllocator<float>>;

struct Image {
    std::string name;        // file name (or the name given for a memory file)
    int width = 0;           // NAXIS1, pixels
    int height = 0;          // NAXIS2, pixels
    PixelBuffer pixels;      // image units after BZERO/BSCALE, as floats; NaN where blank
    int64_t blankPixels = 0; // pixels that are NaN (blank, NaN or infinite in the file)
    // Means of the finite pixels in blocks of overviewFactor x overviewFactor (NaN for an
    // all-blank block), row-major, overviewWidth x overviewHeight; made while reading, for
    // the trail search and for a quick display. Empty when not made.
    int overviewFactor = 0;
    int overviewWidth = 0;
    int overviewHeight = 0;
    std::vector<double, PixelAllocator<double>> overview; // in huge pages too: 8 MB at 4096²
    std::vector<HeaderCard> header;                       // the image HDU's cards in file order
    int bitpix = 0;                                       // BITPIX as stored
    int hdu = 1; // HDU number the image came from (1 = primary)

    // Pixel (x, y) in FITS counting; the caller keeps 1 <= x <= width, 1 <= y <= height.
    double At(int x, int y) const
    {
        return pixels[static_cast<size_t>(y - 1) * static_cast<size_t>(width) +
                      static_cast<size_t>(x - 1)];
    }
    // Value of a header card, or nullptr when the key is absent.
    const std::string* Card(const std::string& key) const;
};

struct ReadOptions {
    int64_t maxPixels = kMaxPixels;
    // Called now and then with the fraction read so far, 0..1, from the reading thread.
    std::function<void(double fraction)> progress;
    // When set and it becomes true, reading stops and the result says "cancelled".
    const std::atomic<bool>* cancel = nullptr;
    // Refuse a tile-compressed image (result.compressed) before cfitsio parses its header,
    // which may crash cfitsio 4.2.0: for reading in a process that must survive.
    bool refuseCompressed = false;
};

struct ReadResult {
    bool ok = false;
    bool cancelled = false;
    bool compressed = false; // refused as tile-compressed under ReadOptions::refuseCompressed
    std::string problem; // one line naming the file and what is wrong, when !ok
    ProblemKind kind = ProblemKind::None; // when !ok and neither cancelled nor compressed
    Image image;
};

ReadResult ReadImage(const std::filesystem::path& path, const ReadOptions& options = {});
// The same from bytes in memory (cfitsio memory file); `name` stands for the file in
// messages. The bytes are copied; the caller keeps ownership.
ReadResult ReadImageFromMemory(const void* data, size_t size, const std::string& name,
                               const ReadOptions& options = {});

// --- Header times -----------------------------------------------------------------------

struct ExposureTimes {
    bool found = false;                // false: no usable time, both times are 00:00:00.00
    std::string date;                  // event date of the exposure start, "YYYY-MM-DD", or ""
    std::string start = "00:00:00.00"; // hh:mm:ss.ss, rounded to 0.01 s
    std::string end = "00:00:00.00";   // hh:mm:ss.ss; past midnight prints the next day's time
    double exposureSeconds = 0;        // end - start, seconds (0 when unknown)
    // The exact start, as the header has it, unrounded: days from 1970-01-01 of the start's
    // UTC date and seconds from 0 h of that day; the end as seconds from the same 0 h.
    long long startDay = 0;
    double startSeconds = 0;
    double endSeconds = 0;
    std::vector<std::string>
        keywords;                  // header keys the times came from, e.g. {"DATE-OBS", "EXPTIME"}
    std::vector<Message> messages; // e.g. why a keyword was not usable
};

ExposureTimes ReadExposureTimes(const std::vector<HeaderCard>& header);

// Sets the written date, start and end (rounded to 0.01 s each) of times from `day` (days
// from 1970-01-01) and seconds from its 0 h; the exact fields are left as they are.
void SetWrittenTimes(ExposureTimes& times, long long day, double startSeconds,
                     double endSeconds);

// --- Finding the trail ------------------------------------------------------------------

enum class Direction { Automatic, Horizontal, Vertical };

struct FindOptions {
    Direction direction = Direction::Automatic;
    // A point on or near the target trail, FITS pixels (x, y); without it the brightest trail.
    std::optional<std::pair<double, double>> near;
};

// The fitted trail centre line: across = intercept + slope * along, FITS pixels.
struct TrailLine {
    bool vertical = false;  // true: along is y (rows), across is x (columns)
    double intercept = 0;   // pixels
    double slope = 0;       // pixels across per pixel along
    double fwhm = 0;        // cross-trail full width at half maximum, pixels (along the image axis)
    double rmsResidual = 0; // scatter of the column centroids about the line, pixels
    int columnsUsed = 0;    // centroids kept by the robust fit
    int columnsRejected = 0; // centroids rejected as outliers
    int centroidBin = 1;     // columns per centroid of the fit (a faint trail's are binned)
    double fittedFrom = 0;   // along range of the centroids the fit kept, pixels
    double fittedTo = 0;
    double searchSnr = 0;    // S/N of the line in the search that found it
    // Other trails the search saw, as offsets across from this one at the image's middle,
    // pixels: the sky bands keep clear of them.
    std::vector<double> neighbourOffsets;

    double AcrossAt(double along) const { return intercept + slope * along; }
    double TiltDegrees() const;
    // Image point (x, y) of the line at an along coordinate.
    std::pair<double, double> PointAt(double along) const;
};

struct FindResult {
    bool ok = false;
    std::string problem; // one line naming the image and what is wrong, when !ok
    TrailLine line;
    std::vector<Message> messages;
};

FindResult FindTrail(const Image& image, const FindOptions& options = {});

// --- Extraction -------------------------------------------------------------------------

enum class Method { Optimal, Aperture };

// Limits of the choices: one set for the command's options, the picker's controls and the
// library's checks.
constexpr int kMaxBin = 1000;           // image columns (rows) per sample
constexpr double kMaxHalfWidth = 200;   // aperture half-width, pixels
constexpr double kMaxUncertainty = 1000; // timing uncertainty, seconds (not included)

struct ExtractOptions {
    Method method = Method::Optimal;
    bool reverse = false;            // time runs toward lower along coordinates
    std::optional<double> halfWidth; // aperture half-width across, pixels; default from the FWHM
    int bin = 1;                     // image columns (rows) per sample, >= 1
    std::optional<double> gain;      // electrons per ADU; overrides GAIN / EGAIN
    std::optional<double> readNoise; // electrons; overrides RDNOISE / READNOIS
};

// Where the aperture and the sky bands lie, as offsets across from the fitted line, pixels.
struct ApertureGeometry {
    double halfWidth = 0; // aperture: |offset| <= halfWidth (fractional weights at its edges)
    double skyInner = 0;  // sky bands: skyInner <= |offset| <= skyOuter, one on each side
    double skyOuter = 0;
};

struct Sample {
    int column =
        0; // image column (row when vertical) in FITS counting: first of its bin in time order
    double intensity = 0;   // extracted flux, image units summed over the bin
    double sigma = 0;       // its 1-sigma noise estimate, image units
    double sky = 0;         // sky level under the trail, image units per pixel (bin mean)
    int rejectedPixels = 0; // pixels left out as cosmic rays or blank
};

// The header's gain in electrons per ADU: EGAIN before GAIN, and a GAIN that is plainly a
// camera's gain setting (several capture programs write one there) is not taken for it.
struct HeaderGain {
    double electronsPerAdu = 0; // 0: none usable
    std::string key;            // "EGAIN" or "GAIN"
    std::string note;           // why a GAIN was passed over, or ""
};
HeaderGain HeaderGainOf(const std::vector<HeaderCard>& header);

// Where a gain or read noise came from, for a caller to word in its own terms.
enum class ValueFrom { Unknown, Header, Given, Estimated };

struct Extraction {
    Method method = Method::Optimal;
    bool reverse = false;
    int bin = 1;
    TrailLine line;
    ApertureGeometry geometry;
    std::vector<Sample> samples; // in time order
    // Trail start and end found from the profile, along coordinates (sub-pixel, FITS counting).
    double trailStart = 0;
    double trailEnd = 0;
    int firstColumn = 0; // along range extracted, inclusive, FITS counting
    int lastColumn = 0;
    double medianFlux = 0;       // median intensity between trailStart and trailEnd, per sample
    double signalToNoise = 0;    // median of intensity / sigma there, per sample
    double gain = 0;             // electrons per ADU used (0: not known, not estimated)
    std::string gainSource;      // as the summary says it: "GAIN", "EGAIN", "--gain", "estimated"
    ValueFrom gainFrom = ValueFrom::Unknown;
    double readNoise = 0;        // electrons used (0: not known)
    std::string readNoiseSource; // as the summary says it: "RDNOISE", "READNOIS", "--read-noise"
    ValueFrom readNoiseFrom = ValueFrom::Unknown;
    double skySigma = 0;         // noise of one sky pixel, image units (median over the trail)
    double skyLevel = 0;         // sky under the trail, image units per pixel (median)
    int rejectedPixels = 0;      // total left out as cosmic rays or blank
    // Pixels found as cosmic rays before extraction (along the trail), image points (x, y)
    // in FITS counting, over the whole along range measured; the fit may reject more.
    std::vector<std::pair<int, int>> cosmicRays;
    int saturatedPixels = 0;     // aperture pixels at the saturation level, left out as blank
    // The trail's low (high) along end is the image's edge, not where the shutter opened or
    // closed: the star was in the field before or after.
    bool lowEndCut = false;
    bool highEndCut = false;
    std::vector<int> saturatedColumns; // columns (rows) extracted that hold them, FITS counting
    std::vector<Message> messages;
};

struct ExtractResult {
    bool ok = false;
    std::string problem; // what is wrong; a remedy is given as data, for the caller to word
    ProblemKind kind = ProblemKind::NothingFound; // when !ok
    int suggestedBin = 0; // too many samples: the smallest bin that fits (0: not that)
    Extraction extraction;
};

ExtractResult ExtractTrail(const Image& image, const TrailLine& line,
                           const ExtractOptions& options = {});

// --- The whole run: find, extract, times ------------------------------------------------

struct TrailOptions {
    FindOptions find;
    ExtractOptions extract; // its reverse is the caller's; a WCS sets the direction itself
    double uncertainty = 0.01; // seconds, item 4 of the information file: the clock's 1 sigma
    ClockOptions clock;
};

struct TrailResult {
    bool ok = false;
    std::string problem; // one line naming the image and what is wrong, when !ok
    ProblemKind kind = ProblemKind::None; // when !ok
    int suggestedBin = 0; // as ExtractResult's: "use --bin N", "set Bin to N"
    Extraction extraction;
    // The times written: the trail's visible ends by the time base (the header's, with the
    // delays, and for a cut end from the drift), or 00:00:00.00 when it refused them.
    ExposureTimes times;
    double uncertainty = 0.01;     // seconds
    SkyDrift drift;
    TimeBase timeBase;
    std::vector<Message> messages; // from finding, extraction and the times, in that order
};

TrailResult MakeTrailProfile(const Image& image, const TrailOptions& options = {});

// The figures of a result, formatted once for the command's summary and the picker's panel
// alike, with '.' as the decimal point whatever the locale.
struct ResultFigures {
    std::string intercept;           // pixels, 3 decimals
    std::string slope;               // pixels across per pixel along, signed, 6 decimals
    std::string tilt;                // degrees, 2 decimals
    std::string scatter;             // pixels, 2 decimals
    std::string fwhm;                // pixels, 2 decimals, as the three below
    std::string halfWidth;
    std::string skyInner;
    std::string skyOuter;
    std::string trailStart;          // along pixels, 1 decimal, as trailEnd
    std::string trailEnd;
    std::string medianFlux;          // image units per sample, 7 significant digits
    std::string signalToNoise;       // per sample, 1 decimal
    std::string skyNoise;            // image units per pixel, 4 significant digits
    std::string skyLevel;            // image units per pixel, 6 significant digits
    std::string gain;                // electrons per ADU, 3 significant digits; "" unknown
    std::string readNoise;           // electrons, 3 significant digits; "" unknown
};
ResultFigures FiguresOf(const TrailResult& result);

// One line on the drift: where time runs and why, the expected and measured rates and
// their ratio; the summary's "Drift:" line, without a newline.
std::string DriftLine(const TrailResult& result);

// Short summary for the command line, lines ending in '\n'; its numbers are FiguresOf's.
std::string Summary(const TrailResult& result);

// --- Writing ----------------------------------------------------------------------------

// BASE for an image: its name less .fits, .fit, .fts (and a final .gz or .fz), any case,
// in the image's folder.
std::filesystem::path DefaultBase(const std::filesystem::path& image);

// File contents, exactly as written: "column,intensity" lines (7 significant digits) and
// the four items date, start, end, uncertainty; every line ends in CR LF.
std::string ProfileText(const Extraction& extraction);
std::string InformationText(const ExposureTimes& times, double uncertaintySeconds);

struct WriteResult {
    bool ok = false;
    std::string problem;               // names the file and what is wrong
    std::filesystem::path profilePath; // BASE.csv
    std::filesystem::path infoPath;    // BASE.txt
};

// Writes BASE.csv and BASE.txt through temporary files in the same folder that are
// renamed only when both are complete, as one set (fileio::CommitTogether on BASE's
// folder), so that a concurrent run's pair never mixes with this one; on failure nothing
// is left behind.
WriteResult WriteTrailFiles(const std::filesystem::path& base, const TrailResult& result);

// BASE.csv and BASE.txt made ready (fileio::Stage) and appended to `staged`, for a caller
// that commits them together with files of its own; on failure nothing is appended or left.
WriteResult StageTrailFiles(const std::filesystem::path& base, const TrailResult& result,
                            std::vector<fileio::Staged>& staged);

// The folder whose lock guards the set of files written for BASE.
std::filesystem::path SetFolder(const std::filesystem::path& base);

// Paths that WriteTrailFiles would replace: BASE.csv and BASE.txt when they exist.
std::vector<std::filesystem::path> ExistingOutputs(const std::filesystem::path& base);

} // namespace lumentrace::trail
