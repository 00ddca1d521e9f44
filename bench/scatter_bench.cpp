// The computation behind the click that places the fourth mark, on the largest profile:
// event times and the scatter estimate, in the reference form and in the fast form.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "support/timed_trail.h"
#include "mainwindow/timing.h"

namespace {

using lumentrace::ComputeTimesWith;
using lumentrace::Form1;
using lumentrace::ScatterForm;

// 4097 noisy samples; trail from row 90 to row 4086, event over rows 2000..2039.
std::unique_ptr<lumentrace::test::TimedTrail> MakeTrail()
{
    auto fx = std::make_unique<lumentrace::test::TimedTrail>(4097);
    Form1& f = fx->form;
    fx->SetProfile(lumentrace::test::NoisyTrail(4097, 90, 2000, 2040, 4086, 7u));
    lumentrace::test::SetMarks(f, 90.3f, 2000.6f, 2039.8f, 4085.6f);
    f.DropDepth = 80;
    f.Text2.SetText("03:00:41.00");
    return fx;
}

bool SameResults(const Form1& a, const Form1& b)
{
    return a.Label10.Caption() == b.Label10.Caption() &&
           a.Label11.Caption() == b.Label11.Caption() &&
           a.Label13.Caption() == b.Label13.Caption() &&
           a.Label14.Caption() == b.Label14.Caption() && a.WindowStart == b.WindowStart &&
           a.WindowEnd == b.WindowEnd &&
           std::memcmp(a.Residual.data(), b.Residual.data(), sizeof a.Residual) == 0 &&
           std::memcmp(a.Samples.data(), b.Samples.data(), sizeof a.Samples) == 0;
}

void FourthMark(benchmark::State& state, ScatterForm form)
{
    auto fx = MakeTrail();
    for (auto _ : state) {
        ComputeTimesWith(fx->form, form);
        benchmark::DoNotOptimize(fx->form.Residual.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK_CAPTURE(FourthMark, literal, ScatterForm::Literal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FourthMark, fast, ScatterForm::Fast)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    auto literal = MakeTrail();
    auto fast = MakeTrail();
    ComputeTimesWith(literal->form, ScatterForm::Literal);
    ComputeTimesWith(fast->form, ScatterForm::Fast);
    if (!SameResults(literal->form, fast->form)) {
        std::fprintf(stderr, "the two forms of the scatter estimate disagree\n");
        return 1;
    }
    std::printf("both forms: %s %s, uncertainties %s %s, window %d..%d\n",
                fast->form.Label10.Caption().c_str(), fast->form.Label11.Caption().c_str(),
                fast->form.Label13.Caption().c_str() + 1, fast->form.Label14.Caption().c_str() + 1,
                fast->form.WindowStart, fast->form.WindowEnd);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
