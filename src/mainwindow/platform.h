#pragma once
// What the logic needs from the desktop besides the controls: a modal message, the clock
// and the window icon. The window layer implements it; tests use a fake.

#include <string>

namespace lumentrace {

class Platform {
public:
    virtual ~Platform() = default;
    // A modal message box with a single OK button; returns when it is closed.
    // The text is Windows-1252.
    virtual void ShowMessage(const std::string& text) = 0;
    // Wall-clock seconds since local midnight, wrapping to 0 at midnight.
    virtual double SecondsSinceMidnight() = 0;
    // Seconds on a clock that never jumps or wraps, for measuring waits.
    virtual double MonotonicSeconds() = 0;
    // Holds the caller for the given seconds (the export's hourglass wait).
    virtual void Wait(double seconds) = 0;
    // Sets the window icon from an icon file; false when it cannot be read.
    virtual bool LoadWindowIcon(const std::string& path) = 0;
    // Opens the load-profile dialog without waiting for it, or raises it when it is open.
    virtual void ShowLoadDialog() = 0;
};

}  // namespace lumentrace
