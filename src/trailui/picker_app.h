#pragma once
// `lumentrace-trail --window [IMAGE]`: the trail picker as a program of its own.

namespace lumentrace::trailui {

// Runs the picker window until it is closed, opening `image` first when it is given
// (a path as typed, may be null); returns the exit code.
int RunPickerWindow(int argc, char** argv, const char* image);

}  // namespace lumentrace::trailui
