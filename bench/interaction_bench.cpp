// What a user feels: one redraw step (a thumb-drag step) on the window's real surface,
// loading a full-size profile from disk, and writing a full-size report.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "mainwindow/form1.h"
#include "support/recording_surface.h"
#include "support/fake_platform.h"
#include "support/fixture.h"
#include "mainwindow/qt/qimage_surface.h"

namespace {

using namespace lumentrace;
namespace fs = std::filesystem;

fs::path BenchFolder()
{
    const fs::path folder = fs::temp_directory_path() / ("lumentrace-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder;
}

// A noisy 4097-sample trail with an event, written once.
fs::path WriteProfile()
{
    const fs::path folder = BenchFolder();
    std::ofstream out(folder / "b.csv", std::ios::binary | std::ios::trunc);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 30);
    for (int i = 0; i < kTableRows; ++i) {
        const bool lit = i > 40 && i < 4050 && !(i > 2000 && i < 2100);
        out << i << ',' << std::lround(600 + (lit ? 1800 : 0) + noise(random)) << "\r\n";
    }
    return folder;
}


// A main window's logic with the full-size profile loaded, drawing on the given surface.
struct Loaded {
    test::FakePlatform platform;
    Form1 form;
    std::string folder = WriteProfile().string();
    explicit Loaded(PlotSurface& surface) : form(surface, platform)
    {
        form.Form1_Load();
        form.LoadFromDialog(folder, "b.csv");
    }
};

void RedrawFullView(benchmark::State& state)
{
    ui::QImageSurface surface(QSize(497, 137), QColor(0, 0, 0));
    Loaded b(surface);
    for (auto _ : state) b.form.HScroll1_Change();
}
BENCHMARK(RedrawFullView)->Unit(benchmark::kMillisecond);

void RedrawZoomed96(benchmark::State& state)
{
    ui::QImageSurface surface(QSize(497, 137), QColor(0, 0, 0));
    Loaded b(surface);
    b.form.Picture1_MouseDown(kLeftButton, 0, 2000, 0);  // zoom in: 96 samples
    int16_t pan = 1000;
    for (auto _ : state) {
        // One thumb-drag step: the value moves and the scroll handler redraws.
        pan = static_cast<int16_t>(pan == 1000 ? 1001 : 1000);
        b.form.HScroll1.DragTo(pan);
    }
}
BENCHMARK(RedrawZoomed96)->Unit(benchmark::kMicrosecond);

void LoadFullProfile(benchmark::State& state)
{
    RecordingSurface surface;
    surface.keepCalls = false;
    Loaded b(surface);
    for (auto _ : state) b.form.LoadFromDialog(b.folder, "b.csv");
}
BENCHMARK(LoadFullProfile)->Unit(benchmark::kMillisecond);

void ExportFullReport(benchmark::State& state)
{
    RecordingSurface surface;
    surface.keepCalls = false;
    Loaded b(surface);
    Form1& form = b.form;
    // Marks set straight into the state: about 4000 pixels from trail start to trail end.
    form.Text1.SetText("03:00:00.00");
    form.Text2.SetText("03:00:40.00");
    test::SetMarks(form, 40.5f, 2000.5f, 2100.5f, 4050.5f);
    form.MarkMode = 1;
    form.MarkCount = 4;
    form.ComputeTimes();
    for (auto _ : state) form.Export_Click();  // the fake platform's wait takes no time
}
BENCHMARK(ExportFullReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
