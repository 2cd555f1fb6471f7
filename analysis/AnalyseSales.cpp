#include "analysis/Analysis.h"

std::function<void(Report &report)> ShowReportModal;

void AnalyseSales_Click()
{
}
