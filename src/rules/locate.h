#pragma once
// The edge and bump locators as functions of the working series: where a step or a bump
// lies near a point, at which level, and the levels around it. They draw nothing; the
// window draws the level bars and the mark from what they return.

#include <cstdint>
#include <span>

namespace lumentrace {

// Which neighbouring rows (u, w) cross a level h.
enum class CrossingRule : uint8_t {
    Strict,     // u < h < w or u > h > w: a row on the level ends no crossing (a click)
    Inclusive,  // u < h <= w or u >= h > w: the crossing lands on such a row (re-evaluation)
};

struct EdgeLocation {
    bool inTable = false;   // rows c - 8 .. c + 8 (c the row nearest the point) lie in the
                            // series; otherwise nothing was read and the rest is unset
    bool found = false;     // a crossing of the half level in the pairs c - 4 .. c + 5
    double position = 0;    // samples; the crossing in the highest pair, 0 without one
    double level = 0;       // half level (L + R) / 2, intensity units
    double leftLevel = 0;   // L: mean of rows c - 8 .. c - 4
    double rightLevel = 0;  // R: mean of rows c + 4 .. c + 8
};

// work: the working series, row 0 first (the whole table); point in samples.
EdgeLocation LocateEdge(std::span<const float> work, double point, CrossingRule rule);

struct BumpLocation {
    bool inTable = false;  // every row the search reads lies in the series; otherwise nothing
                           // was read and the rest is unset
    bool found = false;    // a peak above 0 and a crossing of the level on both flanks
    double centre = 0;     // samples, halfway between the two flank crossings
    float level = 0;       // (leftBase + rightBase + work[c]) / 3; set when a peak was found
    float leftBase = 0;    // mean of rows Floor(point) - 9 .. Floor(point) - 5
    float rightBase = 0;   // mean of rows Floor(point) + 5 .. Floor(point) + 9
};

// The bump whose peak is the highest row above 0 within 10 rows of the row nearest the
// point (the lowest among equal maxima). point in samples, single precision as the click
// gives it: its base windows are placed by single-precision sums.
BumpLocation LocateBump(std::span<const float> work, float point);

}  // namespace lumentrace
