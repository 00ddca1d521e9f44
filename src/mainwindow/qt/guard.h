#pragma once
// Every call from a widget event into the logic goes through Guarded, so that a fault in
// the logic (a checked table access out of range) becomes a message, not the end of the
// program and of the observer's unsaved work.

#include <exception>
#include <string>

#include "mainwindow/platform.h"

namespace lumentrace::ui {

template <class Call>
void Guarded(Platform& platform, Call&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        platform.ShowMessage(std::string("The action was stopped by an internal fault: ") +
                             e.what());
    } catch (...) {
        platform.ShowMessage("The action was stopped by an internal fault.");
    }
}

}  // namespace lumentrace::ui
