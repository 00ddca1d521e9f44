#pragma once
// A platform for headless tests: messages are collected, the clocks are set by the test
// and waiting only advances them.

#include <string>
#include <vector>

#include "mainwindow/platform.h"

namespace lumentrace::test {

class FakePlatform : public Platform {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    double SecondsSinceMidnight() override { return wallClock; }
    double MonotonicSeconds() override { return monotonic; }
    void Wait(double seconds) override
    {
        waited += seconds;
        monotonic += seconds;
        wallClock += seconds;
        if (wallClock >= 86400) wallClock -= 86400;
    }
    bool LoadWindowIcon(const std::string& path) override
    {
        iconPath = path;
        return iconLoads;
    }

    void ShowLoadDialog() override { ++dialogsShown; }

    std::vector<std::string> messages;
    int dialogsShown = 0;
    double wallClock = 12 * 3600.0;
    double monotonic = 1000.0;
    double waited = 0;
    std::string iconPath;
    bool iconLoads = true;
};

}  // namespace lumentrace::test
