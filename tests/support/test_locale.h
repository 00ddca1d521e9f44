#pragma once
// Lets setlocale find the locales the build compiles for the tests (LUMENTRACE_TEST_LOCALES),
// while the object lives. LOCPATH is read by each setlocale call, so the rest of the process
// and any program a test starts keep the machine's locales.

#include <cstdlib>
#include <optional>
#include <string>

namespace lumentrace::test {

class TestLocaleFolder {
public:
    TestLocaleFolder()
    {
#ifndef _WIN32
        if (const char* old = std::getenv("LOCPATH")) saved_ = old;
        if (*LUMENTRACE_TEST_LOCALES) setenv("LOCPATH", LUMENTRACE_TEST_LOCALES, 1);
#endif
    }
    ~TestLocaleFolder()
    {
#ifndef _WIN32
        if (saved_)
            setenv("LOCPATH", saved_->c_str(), 1);
        else
            unsetenv("LOCPATH");
#endif
    }
    TestLocaleFolder(const TestLocaleFolder&) = delete;
    TestLocaleFolder& operator=(const TestLocaleFolder&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace lumentrace::test
