#pragma once

#include "analysis/core/SalesCount.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <vector>

// The HTML report of an analysis: its period text, its file name and the exact bytes of its
// file. None of it needs a window.

// The period as "ISO:(YYYYMMDD to YYYYMMDD)"; only the days count.
QString PeriodText(const QDate &first, const QDate &last);

// The name of the report file of a period: "Postcode-Report_(YYYYMMDD-YYYYMMDD).htm".
QString ReportFileName(const QDate &first, const QDate &last);

// The report file: one line of HTML in the windows-1252 code page, then a carriage return and a
// line feed. Every region row is written, and the postcode rows given, in the order given;
// `selection` says the postcode rows are the ones the user picked rather than all of them. The
// texts are written as they are, nothing escaped or trimmed.
QByteArray ReportHtml(const QDate &first, const QDate &last, const std::vector<RegionTotal> &regions,
                      const std::vector<PostcodeTotal> &postcodes, bool selection);
