#pragma once
// The text forms of an observation: Occult's observation record, the SODIS report and the
// light-curve archive's file. Each says in itself at which confidence its accuracies are.
// UTF-8, lines ending in CR LF (the archives' tools run on Windows). Standard C++ only.

#include <string>
#include <utility>

#include "forms/observation.h"

namespace lumentrace::forms {

// The <Observer> record: <ID>, <Conditions>, then a <D> or <R> line per event (or the
// observation's start and end as misses, code M, for a negative). Accuracy is 3 sigma:
// the larger half of the 99.7 % interval, rounded up to 0.01 s.
std::string OccultRecord(const Observation& o);

// The "#Field: value" report; Acc_D and Acc_R are 3 sigma, as in Occult's record.
std::string SodisReport(const Observation& o);

// Date:, Star:, Observer:, Object: and Values: lines; the values scaled so that the
// largest is 9524, the zero level kept. Empty when the observation has no light curve.
std::string VizierLightCurve(const Observation& o);

// "hh:mm:ss.ss" of seconds from 0 h of the date (hours past 24 after midnight), rounded
// to `decimals`, with `separator` between the fields.
std::string ClockText(double seconds, int decimals, char separator);

// An angle as "+dd mm ss.s" with `degreeDigits` digits of degrees and `decimals` of
// seconds.
std::string SexagesimalText(double degrees, int degreeDigits, int decimals);

// "(1234) Name", "1234 Name" or "Name": the asteroid's number ("" when none) and name.
std::pair<std::string, std::string> AsteroidParts(const std::string& asteroid);

// A 3-sigma accuracy as the forms write it: seconds, rounded up to 0.01 s.
std::string AccuracyText(double seconds);

}  // namespace lumentrace::forms
