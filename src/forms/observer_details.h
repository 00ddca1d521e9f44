#pragma once
// The observer's details from the image's header cards and from an observer file of
// `key = value` lines; the file wins over the header. Standard C++ only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/observation.h"

namespace lumentrace::forms {

// A header card as key (upper case) and value (string values without their quotes).
using Card = std::pair<std::string, std::string>;

// OBSERVER, SITELAT, SITELONG and SITEELEV (and their common variants), TELESCOP, APTDIA
// or APERTURE, FOCALLEN, INSTRUME, OBJECT, OBJCTRA, OBJCTDEC, SWCREATE or PROGRAM. A card
// whose value does not read is left out.
ObserverDetails DetailsFromHeader(const std::vector<Card>& cards);

struct ObserverFile {
    bool ok = false;
    std::string problem;      // "FILE:LINE: what is wrong", UTF-8, when !ok
    ObserverDetails details;  // what the file gives; the rest stays unknown
};

// The keys: observer, latitude, longitude, altitude, datum, telescope, aperture_mm,
// focal_length_mm, camera, time_source, asteroid, star. Blank lines and lines starting
// with '#' are skipped. `bytes` is the file's content, `name` names it in messages.
ObserverFile ParseObserverFile(std::string_view bytes, const std::string& name);
ObserverFile ReadObserverFile(const std::filesystem::path& path);

// One `key = value` of an observer file (the key in lower case) read into `details`: ""
// when it reads, else what is wrong with it, and `details` keeps what it had. The one
// reading of each key, for the observer file and the settings file alike.
std::string ReadObserverKey(const std::string& key, std::string_view value,
                            ObserverDetails& details);

// `details`' known keys as `key = value` lines that ReadObserverKey reads back to the same
// details (numbers in the shortest text that reads back exactly, '.' as the point).
std::string ObserverKeysText(const ObserverDetails& details);

// The word an observer file gives a time source ("gps" ... "other"); "" when not known.
std::string TimeSourceWord(TimeSource source);

// `over`'s known details replace `under`'s.
ObserverDetails Merged(const ObserverDetails& under, const ObserverDetails& over);

// An angle as "+48 08 10", "48:08:10.5", "-11.5", "48 08 10 N" or "11 34 28 W", degrees;
// none when it does not read or exceeds `limit` degrees.
std::optional<double> ParseAngle(std::string_view text, double limit);

// One line naming the observation for a figure's title: the observer, the site, the
// object and the date, those of them that are known ("" when none), UTF-8.
std::string ObservationHeading(const ObserverDetails& details, const std::string& date);

}  // namespace lumentrace::forms
