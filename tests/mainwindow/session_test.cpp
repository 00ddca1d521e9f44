// A long random session through the handlers the window calls, checking the state's
// invariants after every action. The seed is printed with any failure; set
// LUMENTRACE_SESSION_SEED to replay it, LUMENTRACE_SESSION_SECONDS to change the bound.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "rules/cp1252.h"
#include "support/fixture.h"

namespace lumentrace::test {
namespace {

namespace fs = std::filesystem;

bool ShowsNonNumber(const std::string& text)
{
    for (const char* bad : {"nan", "NaN", "inf", "Inf", "INF", "NAN"})
        if (text.find(bad) != std::string::npos) return true;
    return false;
}

class Session {
public:
    explicit Session(uint64_t seed) : random_(seed)
    {
        folder_ = fs::temp_directory_path() / ("lumentrace-session-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        f_.surface.keepCalls = false;
    }
    ~Session() { fs::remove_all(folder_); }

    std::string Step()
    {
        // The scatter estimate is the only writer of the uncertainty readouts; a number
        // there means it placed its quiet window.
        const std::string described = Act();
        if (f_.form.Label13.Caption().rfind(std::string(1, kPlusMinus), 0) == 0) {
            estimated_ = true;
            ++withEstimate;
        }
        return described;
    }

    std::string Act()
    {
        const int action = Pick(0, 99);
        if (action < 4) return Load();
        if (action < 34) return MouseDown();
        if (action < 44) return MouseMove();
        if (action < 52) return Key();
        if (action < 60) return ZoomArrows();
        if (action < 68) return Pan();
        if (action < 72) return Click(f_.form.Smooth, "filter");
        if (action < 80) return Click(f_.form.Back, "back");
        if (action < 83) return WindowShift();
        if (action < 92) return Type();
        return Export();
    }

    // Empty when every invariant holds, else what broke.
    std::string Check() const
    {
        const Form1& s = f_.form;
        if (s.MarkCount < 0) return "MarkCount negative";
        if (s.FilterOn != 0 && s.FilterOn != 1) return "FilterOn not 0 or 1";
        if (s.InfoLoaded != 0 && s.InfoLoaded != 1) return "InfoLoaded not 0 or 1";
        for (const ScrollBar* bar : {&s.HScroll1, &s.HScroll2})
            if (bar->Value() < bar->Lowest() || bar->Value() > bar->Highest())
                return "scroll bar value outside its range";
        if (s.LastIndex < 0 || s.LastIndex > kLastRow) return "LastIndex outside the table";
        if (!s.NoProfile()) {
            if (s.PlotWidth < 0 || s.PlotWidth > s.LastIndex) return "view wider than the profile";
            if (s.PanValue() + s.PlotWidth > s.LastIndex) return "view reaches past the profile";
        }
        if (estimated_ && s.WindowEnd != s.WindowStart + s.WindowLen - 1)
            return "quiet window " + std::to_string(s.WindowStart) + ".." +
                   std::to_string(s.WindowEnd) + " does not hold " + std::to_string(s.WindowLen) +
                   " samples (marks " + std::to_string(s.StartX) + " " + std::to_string(s.DisX) +
                   " " + std::to_string(s.ReX) + " " + std::to_string(s.EndX) + ", " +
                   s.Label13.Caption() + ")";
        for (const Label* l : {&s.Label5, &s.Label6, &s.Label7, &s.Label8, &s.Label9, &s.Label10,
                               &s.Label11, &s.Label13, &s.Label14, &s.Label15, &s.Label18})
            if (ShowsNonNumber(l->Caption())) return "readout shows " + l->Caption();
        return {};
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }

    std::string Load()
    {
        // Mostly trails with an event; sometimes tiny or flat profiles.
        const int n = Pick(0, 9) == 0 ? Pick(1, 40) : Pick(200, kTableRows);
        const double sky = Real(0, 500), star = Real(0, 3000);
        const double a = Real(0.1, 0.3) * n, d = Real(0.4, 0.5) * n, r = d + Real(2, 0.1 * n + 3),
                     e = Real(0.8, 0.95) * n;
        std::ofstream out(folder_ / "s.csv", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < n; ++i) {
            const bool lit = i > a && i < e && !(i > d && i < r);
            const double v = sky + (lit ? star : 0) + Real(-1, 1) * std::sqrt(star + 1) * 2;
            out << i << ',' << std::lround(v) << "\r\n";
        }
        out.close();
        if (Pick(0, 1) == 0) {
            std::ofstream info(folder_ / "s.txt", std::ios::binary | std::ios::trunc);
            info << "2020-01-01\r\n03:00:00.00\r\n03:00:" << Pick(1, 59) << ".00\r\n0.01\r\n";
            for (int k = 0; k < Pick(0, 4); ++k)
                info << "P" << Pick(0, n) << ".00   reference line   03:00:0" << k * 2 << ".00\r\n";
        } else {
            fs::remove(folder_ / "s.txt");
        }
        f_.form.LoadFromDialog(folder_.string(), "s.csv");
        return "load " + std::to_string(n);
    }

    double ViewX() { return Real(-10, f_.form.PlotWidth + 10); }

    std::string MouseDown()
    {
        const int buttons[] = {kLeftButton, kLeftButton, kLeftButton, kRightButton, kMiddleButton};
        const int b = buttons[Pick(0, 4)];
        const auto x = static_cast<float>(ViewX());
        f_.form.Picture1_MouseDown(b, 0, x, 0);
        return "mouse down " + std::to_string(b) + " at " + std::to_string(x);
    }

    std::string MouseMove()
    {
        const auto x = static_cast<float>(ViewX());
        f_.form.Picture1_MouseMove(Pick(0, 1), 0, x, 0);
        return "mouse move " + std::to_string(x);
    }

    std::string Key()
    {
        const int keys[] = {kKeyUp, kKeyDown, 37, 39, 65};
        const int key = keys[Pick(0, 4)];
        const int shift = Pick(0, 7);
        f_.form.Picture1_KeyDown(key, shift);
        return "key " + std::to_string(key) + " shift " + std::to_string(shift);
    }

    std::string ZoomArrows()
    {
        ScrollBar& bar = f_.form.HScroll2;
        if (!bar.Visible()) return "zoom bar hidden";
        if (Pick(0, 1) == 0) bar.ArrowTowardMax();
        else bar.ArrowTowardMin();
        return "zoom arrow";
    }

    std::string Pan()
    {
        ScrollBar& bar = f_.form.HScroll1;
        if (!bar.Visible()) return "pan bar hidden";
        switch (Pick(0, 3)) {
        case 0: bar.ArrowTowardMax(); break;
        case 1: bar.PageTowardMin(); break;
        default:
            for (int k = 0; k < Pick(1, 5); ++k)
                bar.DragTo(static_cast<int16_t>(Pick(bar.Lowest(), bar.Highest())));
            bar.ReleaseThumb();
        }
        return "pan";
    }

    std::string Click(Button& button, const char* name)
    {
        button.Click();
        return name;
    }

    std::string WindowShift()
    {
        // The shift buttons are hidden in the window; their handlers still guard themselves.
        if (Pick(0, 1) == 0) f_.form.Command1_Click();
        else f_.form.Command2_Click();
        return "window shift";
    }

    std::string Type()
    {
        const char* texts[] = {"03:00:00.00", "03:00:10.00", "23:59:50", "0:0:1", "12::34",
                               ":1:2", "1:2:", "99999:0:0", "abc", "", "1:2:3:4", "03:00:10.00"};
        TextBox* boxes[] = {&f_.form.Text1, &f_.form.Text2, &f_.form.Text3, &f_.form.Text4,
                            &f_.form.EventDate};
        const int box = Pick(0, 4);
        std::string text = texts[Pick(0, 11)];
        if (box == 2 || box == 3)
            text = Pick(0, 1) == 0 ? std::string(1, kPlusMinus) + "0.0" + std::to_string(Pick(0, 9))
                                   : text;
        boxes[box]->SetText(text);
        if (Pick(0, 1) == 0) return "type " + text;
        f_.form.TimeBoxCommitted();
        return "type " + text + " and Enter";
    }

    std::string Export()
    {
        if (!f_.form.NoProfile()) f_.form.ExportPath = (folder_ / "s Export.csv").string();
        f_.form.Export.Click();
        return "export";
    }

public:
    long withEstimate = 0;  // actions after which an uncertainty was shown

private:
    Fixture f_;
    std::mt19937_64 random_;
    fs::path folder_;
    bool estimated_ = false;
};

TEST(RandomSession, InvariantsHoldAfterEveryAction)
{
    const char* seedText = std::getenv("LUMENTRACE_SESSION_SEED");
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10)
                                   : static_cast<uint64_t>(std::random_device{}());
    const char* secondsText = std::getenv("LUMENTRACE_SESSION_SECONDS");
    const double seconds = secondsText ? std::atof(secondsText) : 25.0;
    SCOPED_TRACE("replay with LUMENTRACE_SESSION_SEED=" + std::to_string(seed));

    Session session(seed);
    const auto start = std::chrono::steady_clock::now();
    long actions = 0;
    std::string last;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        try {
            last = session.Step();
        } catch (const std::exception& e) {
            FAIL() << "action " << actions << " (after " << last << ") threw: " << e.what();
        }
        const std::string broken = session.Check();
        ASSERT_TRUE(broken.empty()) << "after action " << actions << " (" << last << "): " << broken;
        ++actions;
    }
    std::printf("%ld actions, %ld with an uncertainty shown, seed %llu\n", actions,
                session.withEstimate, static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace lumentrace::test
