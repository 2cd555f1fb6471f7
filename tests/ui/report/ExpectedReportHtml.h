#pragma once

#include <QByteArray>

// The fixed parts of the HTML report, written out by hand as the report must read, for the tests
// of the report's text and of the file the report window writes.
namespace expected_report {

// Everything before the region rows, for the period given as "YYYYMMDD to YYYYMMDD".
inline QByteArray Top(const QByteArray &period)
{
    return "<html><head><meta name=\"GENERATOR\" content=\"Torvellan Kestrova 2007\">"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
           "<title>KVR2007 Postcode Report from ISO:(" +
           period +
           ").</title>"
           "<style type=\"text/css\"></style></head><body>"
           "<h1>KVR2007 Postcode Report from ISO:(" +
           period +
           ").</h1>"
           "<h2>Sales by State and Capital.</h2>"
           "<table><tr><th><h4>State or Capital "
           "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</h4></th><th><h4>Sales</h4></th></tr>";
}

inline const QByteArray PostcodeHeadings =
    "<table><tr><th><h4>Postcode &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</h4></th>"
    "<th><h4>A district assigned to this postcode... &nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</h4></th>"
    "<th><h4>Sales</h4></th></tr>";

inline const QByteArray Footer = "</table><p><a HREF=\"#\" TITLE=\"Torvellan KVR2007 Postcode Report\">"
                                 "This Postcode Report Compiled by Kestrova 2007</a></p></body></html>\r\n";

} // namespace expected_report
