// Writes a synthetic drift-scan profile with known truth, for trying the event fit by hand
// and for making inputs of lumentrace-fit:
//
//   make_profile PROFILE.csv [options]
//
// PROFILE.csv holds "row,value" lines, row 0 first, as a profile file does; the truth (the
// four edges, the levels, the noise and the Cramer-Rao bounds of the edges) goes to the
// standard output.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "synthetic_profile.h"

namespace {

using lumentrace::eventfit::synthetic::ProfileCase;

// The defaults in parentheses are plain text. The values in force are those of a fresh
// ProfileCase, and the seed set in main, so a changed default has to be repeated here.
constexpr const char* kUsage = R"(usage: make_profile PROFILE.csv [options]
  --length N                  samples (400)
  --edges A,D,R,E             trail start, disappearance, reappearance, trail end, samples
                              (60.3,190.2,215.7,340.6)
  --no-gap                    a trail with no event, for false-alarm trials
  --blur S                    Gaussian sigma along the trail, samples (1.5)
  --off S                     level off the trail, e.g. a pedestal (0)
  --star B                    the star's level at the trail's middle (1000)
  --trend T                   the star's change per sample (0)
  --remaining D               share of the star left in the gap (0: total)
  --noise BRIGHT,DIM          per-sample sigmas on and off the trail (125,80)
  --correlation PHI           AR(1) coefficient of the noise (0)
  --seed N                    noise seed (1)
)";

// The whole text must be a number: an empty text, a leading space or plus sign, or "1.5x" fails.
// The decimal sign is a point in any locale. After "1.5x" the value already holds 1.5, so callers
// must not use it on failure.
bool ParseDouble(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Takes exactly as many values as there are targets and writes them one by one. A failure can
// leave the first ones changed, which does no harm here because main then exits.
bool ParseList(const std::string& text, std::vector<double*> targets)
{
    size_t from = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const size_t comma = text.find(',', from);
        const bool last = i + 1 == targets.size();
        // A comma must follow every value but the last. With four targets, "1,2,3" fails at the
        // third value for want of a comma, and "1,2,3,4,5" at the fourth for having one.
        if (last != (comma == std::string::npos)) return false;
        if (!ParseDouble(text.substr(from, last ? std::string::npos : comma - from), *targets[i]))
            return false;
        // After the last value comma is npos and this wraps to 0, but the loop ends before from is
        // read again.
        from = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The path has to come first; an option in its place prints the usage.
    if (argc < 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string path = argv[1];
    ProfileCase c;
    // Length and seed are read as doubles and cut to whole numbers after the options: 400.9 gives
    // 400 samples, and 1e4 is accepted. Seeds above 2 to the 53rd may be rounded.
    double length = c.length;
    double seed = 1;
    // Each handler stores its value and returns false when the text or its range is wrong. The
    // correlation must stay strictly between -1 and 1, because CramerRaoEdges divides by the
    // square root of 1 - phi * phi.
    const std::map<std::string, std::function<bool(const std::string&)>> withValue = {
        {"--length", [&](const std::string& v) { return ParseDouble(v, length) && length >= 1 && length <= 1e7; }},
        {"--edges", [&](const std::string& v) { return ParseList(v, {&c.start, &c.disappearance, &c.reappearance, &c.end}); }},
        {"--blur", [&](const std::string& v) { return ParseDouble(v, c.blurSigma) && c.blurSigma >= 0; }},
        {"--off", [&](const std::string& v) { return ParseDouble(v, c.off); }},
        {"--star", [&](const std::string& v) { return ParseDouble(v, c.star); }},
        {"--trend", [&](const std::string& v) { return ParseDouble(v, c.trend); }},
        {"--remaining", [&](const std::string& v) { return ParseDouble(v, c.remaining); }},
        {"--noise", [&](const std::string& v) { return ParseList(v, {&c.sigmaBright, &c.sigmaDim}) && c.sigmaBright >= 0 && c.sigmaDim >= 0; }},
        {"--correlation", [&](const std::string& v) { return ParseDouble(v, c.correlation) && c.correlation > -1 && c.correlation < 1; }},
        {"--seed", [&](const std::string& v) { return ParseDouble(v, seed) && seed >= 0; }},
    };
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Handled before the lookup, since it is the one option without a value.
        if (option == "--no-gap") {
            c.gap = false;
            continue;
        }
        const auto found = withValue.find(option);
        if (found == withValue.end() || i + 1 >= argc) {
            std::fprintf(stderr, "make_profile: unknown option or missing value: %s\n%s", option.c_str(), kUsage);
            return 2;
        }
        // Taken as it stands, even with a leading minus, so "--trend -0.1" works. A repeated
        // option overwrites the earlier value.
        const std::string value = argv[++i];
        if (!found->second(value)) {
            std::fprintf(stderr, "make_profile: bad value for %s: %s\n", option.c_str(), value.c_str());
            return 2;
        }
    }
    c.length = static_cast<int>(length);
    c.seed = static_cast<uint64_t>(seed);
    const std::vector<float> profile = lumentrace::eventfit::synthetic::DrawProfile(c);
    std::ofstream out(path, std::ios::binary);
    for (size_t k = 0; k < profile.size(); ++k) out << k << ',' << profile[k] << '\n';
    // Closing first flushes the buffer, so that a write failing only at the end, as on a full
    // disk, still shows in the check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_profile: cannot write %s\n", path.c_str());
        return 1;
    }
    // Zeros when there is no gap, which is why the line with the bounds is printed only with one.
    const auto bound = lumentrace::eventfit::synthetic::CramerRaoEdges(c);
    std::printf("start %.4f disappearance %.4f reappearance %.4f end %.4f\n", c.start,
                c.disappearance, c.reappearance, c.end);
    std::printf("blur %.4f off %.4f star %.4f trend %.6f remaining %.4f gap %s\n", c.blurSigma, c.off,
                c.star, c.trend, c.remaining, c.gap ? "yes" : "no");
    std::printf("noise %.4f %.4f correlation %.4f seed %llu\n", c.sigmaBright, c.sigmaDim,
                c.correlation, static_cast<unsigned long long>(c.seed));
    if (c.gap)
        std::printf("cramer-rao %.4f %.4f %.4f %.4f\n", bound[0], bound[1], bound[2], bound[3]);
    return 0;
}
