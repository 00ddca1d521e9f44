#include "support/timed_trail.h"

#include "rules/cp1252.h"

namespace lumentrace::test {

TimedTrail::TimedTrail(int samples, float level)
{
    SetProfile(std::vector<float>(static_cast<size_t>(samples), level));
    form.MarkCount = 4;
    form.MarkMode = 1;
    SetMarks(form, 100, 300, 350, 1100);
    form.EventDate.SetText("2018-11-05");
    TypeExposure(form);
    form.Text3.SetText(std::string(1, kPlusMinus) + "0.01");
    form.Text4.SetText(std::string(1, kPlusMinus) + "0.01");
}

std::string TimedTrail::RefLineText(const char* position7, const char* time11)
{
    // Column 1 is a marker; 9 to 27 hold free text.
    return std::string("P") + position7 + "   reference line  " + time11;
}

ReferenceLines RefLines(const char* t1, const char* t2, const char* t3, const char* t4)
{
    return {true,
            {TimedTrail::RefLineText(" 200.00", t1), TimedTrail::RefLineText(" 400.00", t2),
             TimedTrail::RefLineText(" 600.00", t3), TimedTrail::RefLineText(" 800.00", t4)}};
}

void TimedTrail::SetRefLines(const char* t1, const char* t2, const char* t3, const char* t4)
{
    const ReferenceLines lines = RefLines(t1, t2, t3, t4);
    for (size_t i = 0; i < 4; ++i) form.RefLine[i + 1] = lines.lines[i];
    form.InfoLoaded = 1;
}

std::vector<float> NoisyTrail(int samples, int start, int dis, int re, int end, uint32_t seed)
{
    std::vector<float> v(static_cast<size_t>(samples));
    uint32_t state = seed;
    for (int i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) / 16777216.0f * 12.0f - 6.0f;
        float level = 15;
        if (i >= start && i < end) level = (i >= dis && i < re) ? 40 : 120;
        v[static_cast<size_t>(i)] = level + noise;
    }
    return v;
}

} // namespace lumentrace::test
