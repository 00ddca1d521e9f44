/*
 * Turns profile paths into fitted results, singly or as a batch. For each path the profile and its
 * information file are read, the event is fitted, and the fitted edges are converted to times
 * where the exposure texts allow it. A failed read or fit leaves ok false with the reason in
 * problem; unusable exposure times leave ok true with the reason in timesNote. The batch takes the
 * same path on several threads, with one result slot per profile, and hands the results on in
 * order.
 */
#include "fitcommand/profile_fit.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <new>

#include "rules/cp1252.h"
#include "rules/numeric.h"
#include "rules/profile_files.h"
#include "threads/runner.h"

namespace lumentrace::fitcommand {

namespace {

namespace fs = std::filesystem;

// LOAD's refusal, written for a message box, as one line for the terminal: it names the
// file on its first line; the window's "Nothing was changed." says nothing here.
std::string OneLine(std::string message)
{
    // Example: "a.csv\nbad value\n\nNothing was changed." loses the last sentence, then the line
    // breaks before it, and comes out as "a.csv: bad value".
    const std::string unchanged = "Nothing was changed.";
    if (const size_t at = message.rfind(unchanged); at != std::string::npos)
        message.erase(at, unchanged.size());
    // Has to follow the erase, which leaves the line breaks that stood before the sentence; they
    // would otherwise end up as trailing spaces.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    const size_t first = message.find('\n');
    if (first != std::string::npos) message.replace(first, 1, ": ");
    for (char& c : message)
        if (c == '\n') c = ' ';
    return message;
}

// Why the information file gives no times, for the table; UTF-8.
std::string TimesNote(EventTimesOutcome outcome, const ExposureTexts& exposure)
{
    const std::string start = Cp1252ToUtf8(exposure.start), end = Cp1252ToUtf8(exposure.end);
    switch (outcome) {
    case EventTimesOutcome::SameTexts:
        return "the exposure start and end in the information file are the same (" + start +
               "), so there is nothing to time by";
    case EventTimesOutcome::IllegalText:
        return "an exposure time in the information file is not a time h:m:s (\"" + start +
               "\", \"" + end + "\")";
    case EventTimesOutcome::NoResult:
        return "the exposure times and reference lines of the information file give no "
               "result (a zero drift rate or a value out of range)";
    default: return "the event times could not be computed";
    }
}

}  // namespace

ProfileFit FitProfileFile(const std::string& given, const eventfit::FitOptions& options)
{
    ProfileFit out;
    out.given = given;
    try {
        const fs::path path(given);
        std::error_code error;
        // has_filename is false for a path that ends in a separator, such as "night1/". The
        // is_directory overload with an error code does not throw when the path cannot be
        // examined; it returns false and the read below decides.
        if (!path.has_filename() || fs::is_directory(path, error)) {
            out.problem = given + ": is a folder, not a profile";
            return out;
        }
        // A bare file name has no parent path, so its folder is ".".
        const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
        ProfileFiles files = ReadProfileFiles(directory, path.filename());
        if (!files.ok) {
            out.profilePath = files.profilePath;
            out.problem = OneLine(Cp1252ToUtf8(files.message));
            return out;
        }
        // Taken out before `files` is moved into the call, and held here because FitReadProfile
        // gets the bytes only as a view.
        const std::string bytes = std::move(files.profileBytes);
        return FitReadProfile(given, std::move(files), bytes, options);
    } catch (const std::bad_alloc&) {
        out.problem = given + ": not enough memory to fit it";
    } catch (const std::exception& e) {
        out.problem = given + ": " + e.what();
    }
    // Reached only from the handlers above, so ok is still false.
    return out;
}

ProfileFit FitReadProfile(const std::string& given, ProfileFiles files,
                          std::string_view profileBytes, const eventfit::FitOptions& options)
{
    ProfileFit out;
    out.given = given;
    try {
        const fs::path path(given);
        out.profilePath = files.profilePath;
        out.infoPath = files.infoPath;
        out.intensities = std::move(files.intensities);
        out.columns = ReadImageColumns(profileBytes, out.intensities.size());

        out.fit = eventfit::FitEvent(out.intensities, options);
        if (out.fit.problem != eventfit::FitProblemKind::None) {
            out.problem = given + ": " + out.fit.message;
            return out;
        }

        // Without the start and end times (items 2 and 3) there is nothing to time by.
        if (files.info && files.info->items >= 3) {
            out.infoFound = true;
            out.eventDate = Cp1252ToUtf8(files.info->eventDate);
            out.exposure.start = files.info->startTime;
            out.exposure.end = files.info->endTime;
            std::string uncertainty = files.info->timingUncertainty;
            // The item may begin with a plus-minus sign, one byte in Windows-1252; NumberValue
            // gets the text after it.
            if (!uncertainty.empty() && uncertainty[0] == kPlusMinus) uncertainty.erase(0, 1);
            out.timingUncertainty = NumberValue(uncertainty);
            // A negative or non-finite uncertainty counts as 0, so that it cannot spoil the times
            // computed below.
            if (!std::isfinite(out.timingUncertainty) || out.timingUncertainty < 0)
                out.timingUncertainty = 0;
            ReferenceLines references;
            references.loaded = files.info->complete();
            references.lines = files.info->referenceLines;
            const eventfit::FittedTimes times =
                eventfit::TimesOfFit(out.fit, out.exposure, references, out.timingUncertainty);
            // `times` is set only for a computed outcome, and the secondary times and the seconds
            // per sample are filled only along with it.
            if (times.outcome == EventTimesOutcome::Computed) {
                out.times = times;
                for (const eventfit::SecondaryEvent& e : out.fit.secondary)
                    out.secondaryTimes.push_back(eventfit::TimesOfSecondary(out.fit, e, out.exposure, references,
                                                                            out.timingUncertainty));
                out.secondsPerSample = eventfit::SecondsPerSample(out.fit, out.exposure, references);
            } else
                out.timesNote = TimesNote(times.outcome, out.exposure);
        } else if (files.info) {
            out.infoFound = true;
            out.eventDate = Cp1252ToUtf8(files.info->eventDate);
            out.timesNote = "the information file " + Cp1252ToUtf8(PathText(out.infoPath.filename())) +
                            " ends before the exposure times";
        } else {
            const fs::path shown = path.has_parent_path() ? out.infoPath : out.infoPath.filename();
            out.timesNote = "no information file " + Cp1252ToUtf8(PathText(shown)) +
                            " gives the exposure times";
        }
        out.ok = true;
    } catch (const std::bad_alloc&) {
        out.ok = false;
        out.problem = given + ": not enough memory to fit it";
    } catch (const std::exception& e) {
        out.ok = false;
        out.problem = given + ": " + e.what();
    }
    return out;
}

void FitProfiles(const std::vector<std::string>& given, const eventfit::FitOptions& options,
                 unsigned jobs, const std::function<void(size_t, ProfileFit&)>& done)
{
    // Sized before the workers start: each job writes its own element and the vector never grows,
    // so the slots stay where they are.
    std::vector<ProfileFit> fits(given.size());
    // hardware_concurrency may return 0 when the number is unknown, hence at least 1.
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    // Profiles fitted side by side share the processors rather than each asking for all.
    eventfit::FitOptions shared = options;
    // With 16 processors, 8 jobs and 3 profiles, 3 run together and each fit gets 16 / 3 = 5
    // threads. A thread count that the caller set is left as it is.
    const size_t together = std::min<size_t>(jobs, given.size());
    if (shared.threads == 0 && together > 1)
        shared.threads = static_cast<int>(
            std::max<size_t>(1, std::max(1u, std::thread::hardware_concurrency()) / together));
    threads::RunInOrder(
        given.size(), jobs, [&](size_t i) { fits[i] = FitProfileFile(given[i], shared); },
        [&](size_t i) {
            // `done` gets the slot itself and may move from it, but must not keep a reference: the
            // slot is emptied right after.
            done(i, fits[i]);
            // Handed on: its samples and draws need not wait for the whole batch.
            fits[i] = ProfileFit{};
        });
}

}  // namespace lumentrace::fitcommand
