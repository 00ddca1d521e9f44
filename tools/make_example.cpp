// Writes the bundled example: a drift-scan star trail with sky background, a trail start
// and end, an occultation gap, Poisson-like noise and four reference lines in the columns
// of the information file. Deterministic: the same files on every run.
//
//   make_example <output folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// A small fixed generator so that the example never changes between compilers.
struct Generator {
    uint64_t state = 0x2018110520181105ull;
    double Uniform()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>((state >> 11) + 1) / 9007199254740993.0;
    }
    double Gaussian()
    {
        const double u = Uniform();
        const double v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

// Level a trail of the given brightness has at pixel x, with edges smeared over about one
// star image width (in pixels).
double Edge(double x, double at, double width)
{
    return 0.5 * (1.0 + std::erf((x - at) / width));
}

std::string Clock(double secondsOfDay)
{
    const int h = static_cast<int>(secondsOfDay / 3600);
    const int m = static_cast<int>((secondsOfDay - h * 3600) / 60);
    const double s = secondsOfDay - h * 3600 - m * 60;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%05.2f", h, m, s);
    return buffer;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_example <output folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    constexpr int kSamples = 1500;
    constexpr double kSky = 620;           // sky background, counts
    constexpr double kStar = 1850;         // star trail above the sky, counts
    constexpr double kAsteroid = 140;      // the asteroid's own light in the gap
    constexpr double kTrailStart = 180.4;  // pixels
    constexpr double kDisappear = 702.6;
    constexpr double kReappear = 771.3;
    constexpr double kTrailEnd = 1320.7;
    constexpr double kStartSeconds = 3 * 3600 + 14 * 60 + 10.0;  // exposure start, UTC
    constexpr double kExposure = 12.0;                           // seconds

    Generator random;
    std::ofstream profile(folder + "/example.csv", std::ios::binary);
    for (int i = 0; i < kSamples; ++i) {
        const double trail = Edge(i, kTrailStart, 1.6) * (1.0 - Edge(i, kTrailEnd, 1.6));
        const double star = 1.0 - Edge(i, kDisappear, 1.2) * (1.0 - Edge(i, kReappear, 1.2));
        const double mean = kSky + trail * (kStar * star + kAsteroid * (1.0 - star));
        // Poisson-like: the spread grows with the square root of the signal.
        const double value = mean + std::sqrt(mean) * 1.3 * random.Gaussian();
        profile << i << ',' << static_cast<long>(std::lround(value)) << "\r\n";
    }

    // Reference lines: position (columns 2-8) and the time of day at it (28-38). The drift
    // rate changes slightly along the trail, as a real telescope's does.
    const double rate = (kTrailEnd - kTrailStart) / kExposure;  // pixels per second
    std::ofstream info(folder + "/example.txt", std::ios::binary);
    info << "2018-11-05\r\n" << Clock(kStartSeconds) << "\r\n"
         << Clock(kStartSeconds + kExposure) << "\r\n0.01\r\n";
    const double positions[4] = {250.0, 560.0, 910.0, 1250.0};
    for (double p : positions) {
        const double t = (p - kTrailStart) / rate * (1.0 + 0.004 * std::sin(p / 400.0));
        char line[64];
        std::snprintf(line, sizeof line, "P%7.2f   reference line  %s", p,
                      Clock(kStartSeconds + t).c_str());
        info << line << "\r\n";
    }
    return 0;
}
