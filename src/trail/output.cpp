// The whole run (find, extract, header times), and writing BASE.csv and BASE.txt through
// temporary files.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fileio/replace_file.h"
#include "trail/extraction_stages.h"
#include "trail/trail.h"
#include "trail/wcs.h"

namespace lumentrace::trail {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Least S/N of the whole trail, over its extent, for a profile to be written.
constexpr double kMinTrailSnr = 7.0;
// Least share of the search's S/N that the extracted flux must reach.
constexpr double kHeldShare = 0.3;
constexpr double kHeldUpTo = 300.0; // search S/N beyond which the share is not asked
// Least length of the fitted line, columns, unless the trail itself is shorter.
constexpr double kMinFittedLength = 50.0;
// Least length of a trail between its found ends, in FWHM across: a round star's light
// spans about one FWHM (two at most, as a blurred or doubled star), while a drift trail
// that times anything spans tens (the shortest we measure, 30 columns of a 3 px star, ten).
constexpr double kMinLengthInWidths = 5.0;
// Below this many FWHM, what was seen reads as a star rather than as a short trail.
constexpr double kRoundInWidths = 2.0;
// Share of the extent that centroids may lie beyond it: cosmic rays on the line's
// continuation stand out in a column or two each.
constexpr double kStrayShare = 0.05;

// "" when the extraction is a trail; otherwise the reason it is not, saying what was seen.
std::string NoTrail(const Image& image, const TrailOptions& options, const Extraction& ex)
{
    double sum = 0, variance = 0;
    for (const Sample& s : ex.samples) {
        const double middle = ex.reverse ? s.column - (ex.bin - 1) / 2.0 : s.column + (ex.bin - 1) / 2.0;
        if (middle < ex.trailStart || middle > ex.trailEnd) continue;
        sum += s.intensity;
        variance += s.sigma * s.sigma;
    }
    const TrailLine& line = ex.line;
    const double snr = variance > 0 ? sum / std::sqrt(variance) : 0;
    const double extent = std::max(0.0, ex.trailEnd - ex.trailStart); // along pixels
    const double fitted = line.fittedTo - line.fittedFrom + 1;        // along pixels
    const double bin = std::max(1, line.centroidBin);
    // The flux must hold what the search saw: far less, and the fit has left the line (or
    // the line was something the extraction takes for sky). Only for a line of modest S/N:
    // the search measures a bright one against the sky's noise alone.
    const double held = kHeldShare * std::min(line.searchSnr, kHeldUpTo);
    const bool enough = sum > 0 && snr >= std::max(kMinTrailSnr, held);
    // The light's length: its found ends, or the fitted columns when those are fewer (the
    // ends of a short blob's profile are lost in the sky's noise).
    const double length = std::max(0.0, std::min(extent, fitted));
    const bool longAgainstWidth = length >= kMinLengthInWidths * line.fwhm;
    // The columns fitted are a trail's when they add up: none counted below zero, and no
    // more of them than the trail's light spans (a bin at each end, and a few strays).
    const double allowed = extent + 2 * bin + 4 * line.fwhm + kStrayShare * extent;
    const bool addUp =
        line.columnsUsed > 0 && line.columnsRejected >= 0 && line.columnsUsed <= allowed;
    const bool longEnough = fitted >= std::min(kMinFittedLength, 0.8 * extent);
    if (enough && longAgainstWidth && addUp && longEnough) return {};
    char text[240];
    const char* along = line.vertical ? "rows" : "columns";
    const std::string where = stages::StrongestLine(options.find.near);
    if (!longAgainstWidth)
        std::snprintf(text, sizeof text, " is %.1f px long and %.1f px wide: %s", length, line.fwhm,
                      length < kRoundInWidths * line.fwhm
                          ? "a star, not a trail"
                          : "too short for a trail, which is many times longer than wide");
    else if (!enough)
        std::snprintf(text, sizeof text, " has S/N %.1f over %.0f %s; no trail", snr, extent,
                      along);
    else if (!addUp)
        std::snprintf(text, sizeof text,
                      " is fitted over %d %s, but its light spans %.0f; no trail", line.columnsUsed,
                      along, extent);
    else
        std::snprintf(text, sizeof text,
                      " stands out in %.0f %s only, of the %.0f it spans; no trail", fitted,
                      along, extent);
    return image.name + ": " + where + text;
}

// The time base made and the written times set from it: the visible ends' times, or none
// when it refused them.
void ApplyTimeBase(const Image& image, const TrailOptions& options, const std::string& direction,
                   TrailResult& result)
{
    // The source: as given, else as the header states it, else the camera's settings.
    ClockOptions clock = options.clock;
    std::string sourceFrom = clock.source ? "as given" : "";
    std::string key;
    if (!clock.source)
        if (auto stated = HeaderTimeSource(image.header, key)) {
            clock.source = stated;
            sourceFrom = "the header's " + key;
        }
    if (!clock.source && clock.cameraSource) {
        clock.source = clock.cameraSource;
        sourceFrom = "the camera's settings";
    }
    TimeBase& base = result.timeBase;
    base = MakeTimeBase(result.times, result.extraction, result.drift, clock, options.uncertainty,
                        direction);
    base.sourceFrom = sourceFrom;
    if (clock.startDelay || clock.endDelay)
        base.delaysFrom = clock.delaysFrom.empty() ? "as given" : clock.delaysFrom;
    for (const std::string& w : base.warnings)
        result.messages.push_back({Severity::Warning, w});
    if (base.usable) {
        SetWrittenTimes(result.times, base.day, base.visibleStart, base.visibleEnd);
    } else if (result.times.found) {
        result.times.start = result.times.end = "00:00:00.00";
    }
}

} // namespace

std::filesystem::path DefaultBase(const std::filesystem::path& image)
{
    std::string name = image.filename().string();
    std::string lower = Lower(name);
    for (const char* packed : {".gz", ".fz"})
        if (EndsWith(lower, packed)) {
            name.resize(name.size() - 3);
            lower.resize(lower.size() - 3);
            break;
        }
    for (const char* ext : {".fits", ".fit", ".fts"})
        if (EndsWith(lower, ext) && lower.size() > std::string(ext).size()) {
            name.resize(name.size() - std::string(ext).size());
            break;
        }
    if (name.empty()) name = image.filename().string();
    return image.parent_path() / name;
}

std::string ProfileText(const Extraction& extraction)
{
    std::string text;
    text.reserve(extraction.samples.size() * 20);
    char line[80];
    // The column of a bin is its middle, where the picture plots it and the trail's start and
    // end are measured from: a whole column for an odd bin, a half one for an even bin.
    const int bin = std::max(1, extraction.bin);
    const int direction = extraction.reverse ? -1 : 1;
    for (const Sample& s : extraction.samples) {
        const double v = std::isfinite(s.intensity) ? s.intensity : 0.0;
        if (bin % 2)
            std::snprintf(line, sizeof line, "%d,%.7g\r\n", s.column + direction * (bin - 1) / 2,
                          v == 0 ? 0.0 : v);
        else
            std::snprintf(line, sizeof line, "%.1f,%.7g\r\n",
                          s.column + direction * (bin - 1) / 2.0, v == 0 ? 0.0 : v);
        text += line;
    }
    return text;
}

std::string InformationText(const ExposureTimes& times, double uncertaintySeconds)
{
    std::string text;
    text += times.date + "\r\n";
    text += times.start + "\r\n";
    text += times.end + "\r\n";
    char unc[64];
    std::snprintf(unc, sizeof unc, "%.6f", uncertaintySeconds);
    // "0.010000" reads better as "0.01": trailing zeros go, two decimals stay.
    std::string u = unc;
    const size_t dot = u.find('.');
    while (dot != std::string::npos && u.size() > dot + 3 && u.back() == '0')
        u.pop_back();
    text += u + "\r\n";
    return text;
}

std::vector<std::filesystem::path> ExistingOutputs(const std::filesystem::path& base)
{
    std::vector<std::filesystem::path> found;
    for (const char* ext : {".csv", ".txt"}) {
        std::filesystem::path p = base;
        p += ext;
        std::error_code error;
        if (std::filesystem::exists(p, error)) found.push_back(p);
    }
    return found;
}

WriteResult StageTrailFiles(const std::filesystem::path& base, const TrailResult& result,
                            std::vector<fileio::Staged>& staged)
{
    WriteResult w;
    w.profilePath = base;
    w.profilePath += ".csv";
    w.infoPath = base;
    w.infoPath += ".txt";
    if (!result.ok || result.extraction.samples.empty()) {
        w.problem = w.profilePath.string() + ": there is no profile to write";
        return w;
    }
    for (const auto& target : {w.profilePath, w.infoPath}) {
        std::error_code error;
        if (std::filesystem::is_directory(target, error)) {
            w.problem = target.string() + ": a folder of that name is in the way";
            return w;
        }
    }
    // Both complete beside their targets before either replaces an earlier file.
    fileio::Staged profile = fileio::Stage(w.profilePath, ProfileText(result.extraction));
    if (!profile.Ready()) {
        w.problem = w.profilePath.string() + ": cannot be written (" + profile.reason + ")";
        return w;
    }
    fileio::Staged info = fileio::Stage(w.infoPath, InformationText(result.times, result.uncertainty));
    if (!info.Ready()) {
        fileio::Abandon(profile);
        w.problem = w.infoPath.string() + ": cannot be written (" + info.reason + ")";
        return w;
    }
    staged.push_back(std::move(profile));
    staged.push_back(std::move(info));
    w.ok = true;
    return w;
}

std::filesystem::path SetFolder(const std::filesystem::path& base)
{
    return base.has_parent_path() ? base.parent_path() : std::filesystem::path(".");
}

WriteResult WriteTrailFiles(const std::filesystem::path& base, const TrailResult& result)
{
    std::vector<fileio::Staged> staged;
    WriteResult w = StageTrailFiles(base, result, staged);
    if (!w.ok) return w;
    size_t failed = 0;
    if (std::string why = fileio::CommitTogether(staged, SetFolder(base), &failed); !why.empty()) {
        w.ok = false;
        w.problem = staged[failed].target.string() + ": cannot be replaced (" + why + ")";
    }
    return w;
}

TrailResult MakeTrailProfile(const Image& image, const TrailOptions& options)
{
    TrailResult result;
    result.uncertainty = options.uncertainty;
    if (!(options.uncertainty >= 0 && options.uncertainty < kMaxUncertainty)) {
        result.problem = image.name + ": the uncertainty must be 0 or more seconds, below " +
                         std::to_string(static_cast<int>(kMaxUncertainty));
        result.kind = ProblemKind::Choice;
        return result;
    }
    FindResult found = FindTrail(image, options.find);
    result.messages = found.messages;
    if (!found.ok) {
        result.problem = found.problem;
        result.kind = ProblemKind::NothingFound;
        return result;
    }
    // With a WCS the sky says which way time runs; without one the caller's choice stands.
    result.drift = SkyDriftOf(image.header, found.line, image.width, image.height);
    for (const std::string& w : result.drift.warnings)
        result.messages.push_back({Severity::Warning, w});
    ExtractOptions extract = options.extract;
    std::string direction = options.extract.reverse ? "option" : "default";
    if (result.drift.timeSign != 0) {
        const bool skyReverse = result.drift.timeSign < 0;
        if (options.extract.reverse && !skyReverse) {
            // Refused, not warned: the WCS is measured from the stars themselves, and times
            // run backwards are wrong by seconds with a small sigma.
            const char* along = found.line.vertical ? "rows" : "columns";
            result.problem = image.name + ": the header's WCS has the stars drift west toward "
                             "higher " + along + ", so time runs that way; reversed time "
                             "contradicts it";
            result.kind = ProblemKind::Choice;
            return result;
        }
        extract.reverse = skyReverse;
        direction = "wcs";
    }
    ExtractResult extracted = ExtractTrail(image, found.line, extract);
    result.messages.insert(result.messages.end(), extracted.extraction.messages.begin(),
                           extracted.extraction.messages.end());
    if (!extracted.ok) {
        result.problem = extracted.problem;
        result.kind = extracted.kind;
        result.suggestedBin = extracted.suggestedBin;
        return result;
    }
    if (std::string why = NoTrail(image, options, extracted.extraction); !why.empty()) {
        result.problem = why;
        result.kind = ProblemKind::NothingFound;
        return result;
    }
    result.extraction = std::move(extracted.extraction);
    result.times = ReadExposureTimes(image.header);
    result.messages.insert(result.messages.end(), result.times.messages.begin(),
                           result.times.messages.end());
    ApplyTimeBase(image, options, direction, result);
    result.ok = true;
    return result;
}


} // namespace lumentrace::trail
