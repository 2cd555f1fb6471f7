#pragma once

#include <functional>

class Report;

// The regional sales analysis and its handlers of the main window's analysis controls.

// Puts the date range of the main window's pickers in order: when the first day lies after the
// last, the two values are exchanged.
void EnsureDateOrder();
void From_Date_Click();
void To_Date_Click();

// Counts the stored entries of the date range per region and per postcode and shows them in
// the report window.
void AnalyseSales_Click();

// Shows the filled report window modal and returns once the user has closed it. Tests and
// benchmarks replace it to look at the filled window without waiting for a person.
extern std::function<void(Report &report)> ShowReportModal;
