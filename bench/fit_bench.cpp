// The event fit of one 4097-sample profile (the fit, its intervals and the false-alarm
// probability, as lumentrace-fit runs it) against the main window's computation behind the
// fourth mark (event times and the scatter estimate) on the same profile, in the same run;
// the ratio is printed at the end. Then a batch: profiles read from files and fitted side
// by side as the command does, in profiles per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "eventfit/event_fit.h"
#include "fitcommand/profile_fit.h"
#include "support/timed_trail.h"
#include "mainwindow/timing.h"

namespace {

namespace fs = std::filesystem;

// 4097 noisy samples; trail from row 90 to row 4086, event over rows 2000..2039: the
// profile of the scatter benchmark.
std::vector<float> Profile(uint32_t seed = 7u)
{
    return lumentrace::test::NoisyTrail(4097, 90, 2000, 2040, 4086, seed);
}

void FourthMark(benchmark::State& state)
{
    auto fx = std::make_unique<lumentrace::test::TimedTrail>(4097);
    lumentrace::Form1& f = fx->form;
    fx->SetProfile(Profile());
    lumentrace::test::SetMarks(f, 90.3f, 2000.6f, 2039.8f, 4085.6f);
    f.DropDepth = 80;
    f.Text2.SetText("03:00:41.00");
    for (auto _ : state) {
        lumentrace::ComputeTimesWith(f, lumentrace::ScatterForm::Fast);
        benchmark::DoNotOptimize(f.Residual.data());
        benchmark::ClobberMemory();
    }
}

// Argument: the fit's threads, 0 for its own choice.
void EventFit(benchmark::State& state)
{
    const std::vector<float> profile = Profile();
    lumentrace::eventfit::FitOptions options;
    options.threads = static_cast<int>(state.range(0));
    double fap = 0;
    for (auto _ : state) {
        const lumentrace::eventfit::FitResult fit = lumentrace::eventfit::FitEvent(profile, options);
        fap = fit.falseAlarmProbability;
        benchmark::DoNotOptimize(fit.edges.data());
    }
    state.counters["false_alarm_probability"] = fap;
}

// Profile files for the batch, written once per run.
std::vector<std::string> BatchFiles(size_t count)
{
    const fs::path dir = fs::temp_directory_path() / "lumentrace_fit_bench";
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        const fs::path path = dir / ("profile" + std::to_string(i) + ".csv");
        std::ofstream out(path, std::ios::binary);
        const std::vector<float> v = Profile(static_cast<uint32_t>(100 + i));
        for (size_t k = 0; k < v.size(); ++k) out << k << ',' << v[k] << "\r\n";
        names.push_back(path.string());
    }
    return names;
}

// Argument: profiles in the batch; all fitted at once, one per processor.
void Batch(benchmark::State& state)
{
    const std::vector<std::string> files = BatchFiles(static_cast<size_t>(state.range(0)));
    lumentrace::eventfit::FitOptions options;
    size_t fitted = 0;
    for (auto _ : state) {
        lumentrace::fitcommand::FitProfiles(files, options, 0,
                                           [&](size_t, lumentrace::fitcommand::ProfileFit& p) {
            fitted += p.ok ? 1 : 0;
        });
    }
    // items_per_second: profiles read and fitted per second of wall time.
    state.SetItemsProcessed(static_cast<int64_t>(fitted));
}

// Keeps each benchmark's real time per iteration, to print the fit's ratio to the
// fourth mark at the end of the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name + "/" + r.run_name.args] =
                    r.GetAdjustedRealTime();  // in the benchmark's own unit, ms here
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto base = times_.find("FourthMark/");
        if (base == times_.end() || base->second <= 0) return;
        for (const auto& [name, ms] : times_)
            if (name.rfind("EventFit", 0) == 0)
                std::printf("%s: %.1f ms, %.1f times the fourth mark's %.2f ms\n", name.c_str(),
                            ms, ms / base->second, base->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(FourthMark)->Unit(benchmark::kMillisecond);
BENCHMARK(EventFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Batch)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
