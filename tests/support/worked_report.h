#pragma once
// The worked example's report as values, and the same analysis put into a main window as a
// finished event time computation leaves it, so that the report rule and SAVE DATA are
// tested on one scene.

#include "mainwindow/form1.h"
#include "rules/report_text.h"

namespace lumentrace::test {

// Exposure 03:00:00.00 to 03:00:10.00 (±0.01), marks at 100, 300, 350 and 1100 without
// reference lines, both event uncertainties ±0.03, a 1200-sample working series at 20.7
// with 19.5 at pixel 91, the filter off.
ReportContents WorkedReport();

// Puts the contents into the state field by field (Work only, rows 0..size - 1), with four
// marks and the profile named "  run", and declares the times computed for them.
void SetAnalysis(Form1& form, const ReportContents& contents);

}  // namespace lumentrace::test
