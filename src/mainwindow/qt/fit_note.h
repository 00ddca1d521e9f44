#pragma once
// The event fit that lumentrace-trail --fit and the trail picker save beside a profile
// (NAME-fit.json beside NAME.csv), named in the main window's tooltips so that the
// observer sees which times to submit. The window's own readouts stay as they are.

#include <QString>
#include <filesystem>

namespace lumentrace::ui {

// The fit's disappearance and reappearance beside `profile` as one or two lines, or empty
// when no fit is there or it cannot be read.
QString FitNoteBeside(const std::filesystem::path& profile);

} // namespace lumentrace::ui
