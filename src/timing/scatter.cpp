#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/cp1252.h"
#include "core/form1.h"
#include "core/numeric.h"
#include "timing/timing.h"

namespace lumentrace {

namespace {

constexpr float kNoBest = 1000000; // seconds, above any real window sum
constexpr int kLanes = 32;         // window sums computed side by side
// Rows an injection at sample i changes: i - 1 to i + 15.
constexpr int kInjectBefore = 1;
constexpr int kInjectAfter = 15;
constexpr int kLocatorReach = 8; // rows the edge locator reads either side of its point

// A synthetic drop of the given depth whose half level lies exactly on sample i and which
// lasts to sample i + 15.
void Inject(Form1& form, int i, float depth)
{
    const auto lower = [&](int row, double amount) {
        float& w = form.Work(row);
        w = static_cast<float>(w - amount);
    };
    lower(i - 1, 0.1 * depth);
    lower(i, 0.5 * depth);
    lower(i + 1, 0.9 * depth);
    for (int row = i + 2; row <= i + kInjectAfter; ++row)
        lower(row, depth);
}

// Rows above LastIndex are not restored: they keep the injected values.
void Restore(Form1& form, int i, ScatterForm scatterForm)
{
    int from = 0;
    int to = form.LastIndex;
    if (scatterForm == ScatterForm::Fast) {
        from = i - kInjectBefore;
        to = std::min(i + kInjectAfter, static_cast<int>(form.LastIndex));
    }
    for (int row = from; row <= to; ++row) {
        SampleRow& r = form.Row(row);
        r.Work = r.Scratch;
    }
}

void ShowNoEstimate(Form1& form)
{
    form.Label13.SetCaption(std::string(kNoEstimateText));
    form.Label14.SetCaption(std::string(kNoEstimateText));
}

struct PassInputs {
    int16_t first = 0; // injection positions, sample indices
    int16_t last = 0;
    double rate = 0; // samples per second
    int16_t searchLast = 0;
    float skipAbove = 0; // window starts strictly between these two are left out
    float skipBelow = 0;
};

// One injection pass with its window; the mean absolute deviation in seconds, or none
// when the window falls outside the table.
std::optional<double> RunPass(Form1& form, const PassInputs& in, float depth,
                              ScatterForm scatterForm)
{
    int16_t i = in.first;
    for (; i <= in.last; ++i) {
        Inject(form, i, depth);
        const double found = form.RefineEdge(i);
        const double error = (found - i) / in.rate; // seconds
        Restore(form, i, scatterForm);
        form.Residual[static_cast<size_t>(i)] = static_cast<float>(error);
    }

    // Without a window, the start is where the injection counter stopped.
    const int start = QuietestWindow(form.Residual, in.first, in.searchLast, form.WindowLen,
                                     in.skipAbove, in.skipBelow, scatterForm)
                          .value_or(i);
    const int windowStart = start + form.WindowShift;
    const int windowEnd = windowStart + form.WindowLen - 1;
    if (!FitsInt16(windowStart) || !FitsInt16(windowEnd)) return std::nullopt;
    form.WindowStart = static_cast<int16_t>(windowStart);
    form.WindowEnd = static_cast<int16_t>(windowEnd);
    if (!AreTableRows(windowStart, windowEnd)) return std::nullopt;

    float sum = 0;
    for (int16_t k = form.WindowStart; k <= form.WindowEnd; ++k)
        sum += form.Residual[static_cast<size_t>(k)];
    const double mean = sum / static_cast<double>(form.WindowLen);
    for (int16_t k = form.WindowStart; k <= form.WindowEnd; ++k) {
        float& r = form.Residual[static_cast<size_t>(k)];
        r = static_cast<float>(r - mean);
    }
    float magnitudes = 0;
    for (int16_t k = form.WindowStart; k <= form.WindowEnd; ++k)
        magnitudes += std::fabs(form.Residual[static_cast<size_t>(k)]);
    return magnitudes / static_cast<double>(form.WindowLen);
}

std::optional<int> QuietestLiteral(const std::array<float, kTableRows>& residual, int first,
                                   int last, int windowLen, float skipAbove, float skipBelow)
{
    float best = kNoBest;
    std::optional<int> start;
    for (int16_t j = static_cast<int16_t>(first); j <= last; ++j) {
        if (j > skipAbove && j < skipBelow) continue;
        float sum = 0;
        for (int16_t k = 0; k <= windowLen - 1; ++k)
            sum += std::fabs(residual[static_cast<size_t>(j + k)]);
        if (best > sum) {
            best = sum;
            start = j;
        }
    }
    return start;
}

#if defined(__GNUC__) && !defined(LUMENTRACE_PORTABLE_SCATTER)
// Four single-precision lanes; the compiler maps each addition to one vector instruction.
typedef float Lanes4 __attribute__((vector_size(16)));
#endif

// Sums of the windows starting at base[0] .. base[kLanes - 1], each added from left to
// right in single precision, exactly as one window at a time would be.
void LaneSums(const float* base, int windowLen, float* sums)
{
#if defined(__GNUC__) && !defined(LUMENTRACE_PORTABLE_SCATTER)
    constexpr int kVectors = kLanes / 4;
    Lanes4 acc[kVectors] = {};
    for (int k = 0; k < windowLen; ++k) {
        const float* row = base + k;
        for (int v = 0; v < kVectors; ++v) {
            Lanes4 x;
            std::memcpy(&x, row + 4 * v, sizeof x);
            acc[v] += x;
        }
    }
    std::memcpy(sums, acc, sizeof acc);
#else
    for (int l = 0; l < kLanes; ++l)
        sums[l] = 0;
    for (int k = 0; k < windowLen; ++k)
        for (int l = 0; l < kLanes; ++l)
            sums[l] += base[k + l];
#endif
}

// kLanes neighbouring starts at once, so the additions of different windows overlap.
std::optional<int> QuietestFast(const std::array<float, kTableRows>& residual, int first, int last,
                                int windowLen, float skipAbove, float skipBelow)
{
    alignas(64) std::array<float, kTableRows + kLanes> magnitude{};
    for (size_t x = 0; x < residual.size(); ++x)
        magnitude[x] = std::fabs(residual[x]);
    const auto skipped = [&](int j) {
        return static_cast<double>(j) > skipAbove && static_cast<double>(j) < skipBelow;
    };

    float best = kNoBest;
    std::optional<int> start;
    for (int j0 = first; j0 <= last; j0 += kLanes) {
        const int lanes = std::min(kLanes, last - j0 + 1);
        // The left-out starts form one run, so a block with both ends left out is all out.
        if (skipped(j0) && skipped(j0 + lanes - 1)) continue;
        alignas(64) float sums[kLanes];
        LaneSums(magnitude.data() + j0, windowLen, sums);
        for (int l = 0; l < lanes; ++l) {
            if (skipped(j0 + l)) continue;
            if (best > sums[l]) {
                best = sums[l];
                start = j0 + l;
            }
        }
    }
    return start;
}

} // namespace

std::optional<int> QuietestWindow(const std::array<float, kTableRows>& residual, int first,
                                  int last, int windowLen, float skipAbove, float skipBelow,
                                  ScatterForm form)
{
    if (form == ScatterForm::Literal)
        return QuietestLiteral(residual, first, last, windowLen, skipAbove, skipBelow);
    return QuietestFast(residual, first, last, windowLen, skipAbove, skipBelow);
}

std::string UncertaintyText(const std::string& boxText, double totalSeconds)
{
    // The last four characters drop a leading ± of a five-character box.
    return kPlusMinus + FormatDouble(NumberValue(Right(boxText, 4)) + totalSeconds, "0.00");
}

void EstimateScatterWith(Form1& form, ScatterForm scatterForm)
{
    // A refused estimate leaves the quiet window's three fields agreeing with each other:
    // the length goes back to its previous value unless this run also placed the window.
    const int16_t previousLen = form.WindowLen;
    const auto Refuse = [&form, previousLen] {
        if (form.WindowEnd != form.WindowStart + form.WindowLen - 1) form.WindowLen = previousLen;
        ShowNoEstimate(form);
    };

    // One sixth of the bright trail outside the event, in samples.
    const double windowLen = Floor(((form.DisX - static_cast<double>(form.StartX)) +
                                    (form.EndX - static_cast<double>(form.ReX))) /
                                   6);
    if (!FitsInt16(windowLen)) return Refuse();
    form.WindowLen = static_cast<int16_t>(windowLen);
    if (form.WindowLen < 1) return Refuse();

    PassInputs in;
    in.rate = (form.ReX - static_cast<double>(form.DisX)) / (form.ReJD - form.DisJD) / 86400;
    if (!std::isfinite(in.rate) || in.rate == 0) return Refuse();

    const double first = RoundEven(form.StartX + 10.0);
    const double last = RoundEven(form.EndX - 10.0);
    const double searchLast = RoundEven(form.EndX - 10.0 - form.WindowLen);
    if (!FitsInt16(first) || !FitsInt16(last) || !FitsInt16(searchLast))
        return Refuse();
    // The rows every injection and locator run will touch, tested once for the whole pass.
    if (first <= last &&
        !AreTableRows(first - kLocatorReach, last + std::max(kInjectAfter, kLocatorReach)))
        return Refuse();
    in.first = static_cast<int16_t>(first);
    in.last = static_cast<int16_t>(last);
    in.searchLast = static_cast<int16_t>(searchLast);
    in.skipAbove = static_cast<float>(form.DisX - 10.0 - form.WindowLen);
    in.skipBelow = static_cast<float>(form.ReX + 10.0);

    // Rows that set the second pass's depth: the trail-start step, or the star bump.
    double insideRow = 0;
    double outsideRow = 0;
    const bool secondDepthRead = form.MarkMode == 1 || form.MarkMode == 2;
    if (form.MarkMode == 1) {
        insideRow = RoundEven(form.StartX + form.WindowLen / 8.0);
        outsideRow = RoundEven(form.StartX - form.WindowLen / 8.0);
    } else if (form.MarkMode == 2) {
        insideRow = RoundEven(form.StartX);
        outsideRow = RoundEven(form.StartX + 20.0);
    }
    if (secondDepthRead && (!IsTableRow(insideRow) || !IsTableRow(outsideRow))) return Refuse();

    for (int row = 0; row <= form.LastIndex; ++row) {
        SampleRow& r = form.Row(row);
        r.Scratch = r.Work;
    }

    float depth = form.DropDepth;
    const std::optional<double> firstPass = RunPass(form, in, depth, scatterForm);
    if (!firstPass) return Refuse();
    if (secondDepthRead)
        depth = static_cast<float>(form.Work(static_cast<long>(insideRow)) -
                                   static_cast<double>(form.Work(static_cast<long>(outsideRow))));
    const std::optional<double> secondPass = RunPass(form, in, depth, scatterForm);
    if (!secondPass) return Refuse();

    const double total = *firstPass + *secondPass; // seconds
    if (!std::isfinite(total)) return Refuse();
    form.Label13.SetCaption(UncertaintyText(form.Text3.Text(), total));
    form.Label14.SetCaption(UncertaintyText(form.Text4.Text(), total));
}

void Form1::EstimateScatter()
{
    EstimateScatterWith(*this, ScatterForm::Fast);
}

} // namespace lumentrace
