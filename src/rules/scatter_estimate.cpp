#include "rules/scatter_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "rules/numeric.h"
#include "rules/locate.h"

namespace lumentrace {

namespace {

constexpr float kNoBest = 1000000; // seconds, above any real window sum
constexpr int kLanes = 32;         // window sums computed side by side
// Rows an injection at sample i changes: i - 1 to i + 15.
constexpr int kInjectBefore = 1;
constexpr int kInjectAfter = 15;
constexpr int kLocatorReach = 8; // rows the edge locator reads either side of its point

using Series = std::array<float, kTableRows>;

// A synthetic drop of the given depth whose half level lies exactly on sample i and which
// lasts to sample i + 15.
void Inject(Series& series, int i, float depth)
{
    const auto lower = [&](int row, double amount) {
        float& w = series[static_cast<size_t>(row)];
        w = static_cast<float>(w - amount);
    };
    lower(i - 1, 0.1 * depth);
    lower(i, 0.5 * depth);
    lower(i + 1, 0.9 * depth);
    for (int row = i + 2; row <= i + kInjectAfter; ++row)
        lower(row, depth);
}

// Rows above lastIndex are not restored: they keep the injected values.
void Restore(Series& series, std::span<const float, kTableRows> work, int lastIndex, int i,
             ScatterForm form)
{
    int from = 0;
    int to = lastIndex;
    if (form == ScatterForm::Fast) {
        from = i - kInjectBefore;
        to = std::min(i + kInjectAfter, lastIndex);
    }
    if (from > to) return;
    std::copy(work.begin() + from, work.begin() + to + 1, series.begin() + from);
}

struct PassInputs {
    int16_t first = 0; // injection positions, sample indices
    int16_t last = 0;
    int16_t lastIndex = 0;
    double rate = 0; // samples per second
    int16_t searchLast = 0;
    float skipAbove = 0; // window starts strictly between these two are left out
    float skipBelow = 0;
    int16_t windowShift = 0;
};

// The series the passes inject into, with what they leave behind.
struct PassState {
    Series series;
    std::span<float, kTableRows> residual;
    QuietWindow window;
    std::optional<float> halfLevel;
};

std::optional<int> QuietestLiteral(std::span<const float, kTableRows> residual, int first,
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
std::optional<int> QuietestFast(std::span<const float, kTableRows> residual, int first, int last,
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

// One injection pass with its window; the mean absolute deviation in seconds, or none
// when the window falls outside the table.
std::optional<double> RunPass(PassState& state, std::span<const float, kTableRows> work,
                              const PassInputs& in, float depth, ScatterForm form)
{
    int16_t i = in.first;
    for (; i <= in.last; ++i) {
        Inject(state.series, i, depth);
        // The caller has tested every row the locator reads.
        const EdgeLocation edge = LocateEdge(state.series, i, CrossingRule::Inclusive);
        state.halfLevel = static_cast<float>(edge.level);
        const double error = (edge.position - i) / in.rate; // seconds
        Restore(state.series, work, in.lastIndex, i, form);
        state.residual[static_cast<size_t>(i)] = static_cast<float>(error);
    }

    // Without a window, the start is where the injection counter stopped.
    const int start = QuietestWindow(state.residual, in.first, in.searchLast, state.window.length,
                                     in.skipAbove, in.skipBelow, form)
                          .value_or(i);
    const int windowStart = start + in.windowShift;
    const int windowEnd = windowStart + state.window.length - 1;
    if (!FitsInt16(windowStart) || !FitsInt16(windowEnd)) return std::nullopt;
    state.window.start = static_cast<int16_t>(windowStart);
    state.window.end = static_cast<int16_t>(windowEnd);
    if (!AreTableRows(windowStart, windowEnd)) return std::nullopt;

    const int16_t first = state.window.start;
    const int16_t last = state.window.end;
    float sum = 0;
    for (int16_t k = first; k <= last; ++k)
        sum += state.residual[static_cast<size_t>(k)];
    const double mean = sum / static_cast<double>(state.window.length);
    for (int16_t k = first; k <= last; ++k) {
        float& r = state.residual[static_cast<size_t>(k)];
        r = static_cast<float>(r - mean);
    }
    float magnitudes = 0;
    for (int16_t k = first; k <= last; ++k)
        magnitudes += std::fabs(state.residual[static_cast<size_t>(k)]);
    return magnitudes / static_cast<double>(state.window.length);
}

} // namespace

std::optional<int> QuietestWindow(std::span<const float, kTableRows> residual, int first,
                                  int last, int windowLen, float skipAbove, float skipBelow,
                                  ScatterForm form)
{
    if (form == ScatterForm::Literal)
        return QuietestLiteral(residual, first, last, windowLen, skipAbove, skipBelow);
    return QuietestFast(residual, first, last, windowLen, skipAbove, skipBelow);
}

ScatterResult EstimateTimingScatter(std::span<const float, kTableRows> work,
                                    std::span<float, kTableRows> residual,
                                    const ScatterInputs& inputs, ScatterForm form)
{
    const MarkPositions& m = inputs.marks;
    PassState state{{}, residual, inputs.previous, std::nullopt};
    ScatterResult result;
    // A refused estimate leaves the quiet window's three fields agreeing with each other:
    // the length goes back to its previous value unless this run also placed the window.
    const auto Refuse = [&] {
        QuietWindow& w = state.window;
        if (w.end != w.start + w.length - 1) w.length = inputs.previous.length;
        result.window = w;
        result.halfLevel = state.halfLevel;
        return result;
    };

    // One sixth of the bright trail outside the event, in samples.
    const double windowLen = Floor(((m.disappearance - static_cast<double>(m.start)) +
                                    (m.end - static_cast<double>(m.reappearance))) /
                                   6);
    if (!FitsInt16(windowLen)) return Refuse();
    state.window.length = static_cast<int16_t>(windowLen);
    if (state.window.length < 1) return Refuse();

    PassInputs in;
    in.lastIndex = inputs.lastIndex;
    in.windowShift = inputs.windowShift;
    in.rate = (m.reappearance - static_cast<double>(m.disappearance)) /
              (inputs.reappearanceJD - inputs.disappearanceJD) / 86400;
    if (!std::isfinite(in.rate) || in.rate == 0) return Refuse();

    const int16_t length = state.window.length;
    const double first = RoundEven(m.start + 10.0);
    const double last = RoundEven(m.end - 10.0);
    const double searchLast = RoundEven(m.end - 10.0 - length);
    if (!FitsInt16(first) || !FitsInt16(last) || !FitsInt16(searchLast)) return Refuse();
    // The rows every injection and locator run will touch, tested once for the whole pass.
    if (first <= last &&
        !AreTableRows(first - kLocatorReach, last + std::max(kInjectAfter, kLocatorReach)))
        return Refuse();
    in.first = static_cast<int16_t>(first);
    in.last = static_cast<int16_t>(last);
    in.searchLast = static_cast<int16_t>(searchLast);
    in.skipAbove = static_cast<float>(m.disappearance - 10.0 - length);
    in.skipBelow = static_cast<float>(m.reappearance + 10.0);

    // Rows that set the second pass's depth: the trail-start step, or the star bump.
    double insideRow = 0;
    double outsideRow = 0;
    const bool secondDepthRead = inputs.markMode == 1 || inputs.markMode == 2;
    if (inputs.markMode == 1) {
        insideRow = RoundEven(m.start + length / 8.0);
        outsideRow = RoundEven(m.start - length / 8.0);
    } else if (inputs.markMode == 2) {
        insideRow = RoundEven(m.start);
        outsideRow = RoundEven(m.start + 20.0);
    }
    if (secondDepthRead && (!IsTableRow(insideRow) || !IsTableRow(outsideRow))) return Refuse();

    std::copy(work.begin(), work.end(), state.series.begin());
    const auto pastProfile = [&] {
        // Only the rows up to the last injection's end can have changed.
        const int from = inputs.lastIndex + 1;
        const int to = std::min(kLastRow, static_cast<int>(in.last) + kInjectAfter);
        if (in.first <= in.last && from <= to)
            result.rowsPastProfile.assign(state.series.begin() + from, state.series.begin() + to + 1);
    };

    float depth = inputs.dropDepth;
    const std::optional<double> firstPass = RunPass(state, work, in, depth, form);
    if (!firstPass) {
        pastProfile();
        return Refuse();
    }
    if (secondDepthRead)
        depth = static_cast<float>(state.series[static_cast<size_t>(insideRow)] -
                                   static_cast<double>(state.series[static_cast<size_t>(outsideRow)]));
    const std::optional<double> secondPass = RunPass(state, work, in, depth, form);
    pastProfile();
    if (!secondPass) return Refuse();

    const double total = *firstPass + *secondPass; // seconds
    if (!std::isfinite(total)) return Refuse();
    result.estimated = true;
    result.totalSeconds = total;
    result.window = state.window;
    result.halfLevel = state.halfLevel;
    return result;
}

}  // namespace lumentrace
