#pragma once
// A small seeded generator of uniform and normal numbers whose sequence is the same on
// every platform and library (the standard distributions are not), so that every
// simulation of the fit is reproducible from its seed.

#include <cmath>
#include <cstdint>

namespace lumentrace::eventfit {

// SplitMix64: derives independent stream seeds from (seed, index).
inline uint64_t MixSeed(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// xoshiro256**, seeded through SplitMix64.
class RandomStream {
public:
    RandomStream(uint64_t seed, uint64_t stream)
    {
        uint64_t x = MixSeed(seed ^ MixSeed(stream + 0x632BE59BD9B4E019ull));
        for (uint64_t& word : state_) {
            x = MixSeed(x);
            word = x;
        }
    }

    uint64_t Next()
    {
        const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }

    // Uniform in (0, 1), never 0.
    double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) * 0x1.0p-53; }

    // Standard normal by the polar method; the second value of each pair is kept.
    double Normal()
    {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        double u = 0;
        double v = 0;
        double s = 0;
        do {
            u = 2.0 * Uniform() - 1.0;
            v = 2.0 * Uniform() - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double factor = std::sqrt(-2.0 * std::log(s) / s);
        spare_ = v * factor;
        hasSpare_ = true;
        return u * factor;
    }

private:
    static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4]{};
    double spare_ = 0;
    bool hasSpare_ = false;
};

}  // namespace lumentrace::eventfit
