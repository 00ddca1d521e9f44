#pragma once
// One profile's fit as a JSON object on one line (JSON Lines), for lumentrace-fit --json.
// The names are fixed: "profile", "ok", "problem", "edges" (start, disappearance,
// reappearance, end), "event", "times"; more may be added, none renamed.

#include <string>
#include <string_view>

#include "fitcommand/profile_fit.h"

namespace lumentrace::fitcommand {

// The object without a line end.
std::string FitJsonLine(const ProfileFit& profile);

// A number as the object writes it: ten significant digits, null for NaN or infinity.
std::string JsonNumber(double v);

// A JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view utf8);

}  // namespace lumentrace::fitcommand
