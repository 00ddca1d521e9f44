#pragma once
// The lumentrace-trail command's options in one table: it reads a command line, prints the
// usage, and writes a choice of options back as the command line that gives the same files
// (the one the picker shows). The limits are trail.h's, which the library checks too.

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "trail/trail.h"

namespace lumentrace::trail {

struct CommandChoices {
    std::string image;
    std::optional<std::string> out;     // --out BASE
    std::optional<std::string> picture; // --picture PNG
    bool help = false;
    TrailOptions options;
    bool fit = false;                                  // --fit: the event fit of the profile
    std::optional<double> threshold;                   // --threshold P, with --fit
    std::optional<std::pair<double, double>> compare;  // --compare X,Y, FITS pixels, with --fit
    bool forms = false;                                // --forms, with --fit: the archives' forms
    std::optional<std::string> observer;               // --observer FILE, with --forms
    std::optional<std::string> iotaForm;               // --iota-form FORM.xlsx, with --forms
    std::vector<std::string> given;                    // the options given, "--bin", ...
};

// Reads the words after the program's name. Returns "" or the problem with them, naming
// the option.
std::string ParseCommand(const std::vector<std::string>& words, CommandChoices& choices);

// The --help text.
std::string CommandUsage();

// The words after the program's name that extract from `image` with `options`; only the
// options that differ from the defaults appear, each value with the digits it needs to be
// read back as the very same number.
std::vector<std::string> CommandArguments(const std::string& image, const TrailOptions& options);

} // namespace lumentrace::trail
