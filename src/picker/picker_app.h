#pragma once
// `lumentrace-trail --window [IMAGE]`: the trail picker as a program of its own.

namespace lumentrace::picker {

// True when the arguments ask for the window (--window anywhere among them).
bool WantsPickerWindow(int argc, char** argv);

// Runs the picker window until it is closed, opening the image named beside --window
// first; returns the exit code. Other options are refused on standard error, since the
// window's controls hold them.
int RunPickerWindow(int argc, char** argv);

} // namespace lumentrace::picker
