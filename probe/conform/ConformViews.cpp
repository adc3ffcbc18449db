// SPDX-License-Identifier: Apache-2.0
#include <cstdio>

#include "Conform.h"

namespace probe {
namespace {

// Renders a finished ConformReport as text in two forms: conformLines gives one plain line per
// case and a summary, junitDocument gives JUnit XML. Both walk report.cases in order and take
// their tallies from casesWith, so the counts agree with the cases listed. The plain form names
// results through resultWord; the XML form passes the report's strings through xmlText instead.
// Both return the text and leave the report unchanged.
const char* resultWord(CaseOutcome::Result result) {
    switch (result) {
        case CaseOutcome::Result::pass:
            return "PASS";
        case CaseOutcome::Result::fail:
            return "FAIL";
        case CaseOutcome::Result::skip:
            break;
    }
    return "SKIP";
}

// Text for XML: the five marks escaped, and what XML 1.0 cannot hold at
// all (control bytes, which a plug-in's text may carry) written \xNN.
std::string xmlText(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test
        // below 0x20; unsigned, it is 195 and is copied as it stands.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (byte < 0x20 && c != '\t' && c != '\n') {
                    // Four characters and the terminator, as in \x1b for byte 27, so eight bytes
                    // are enough.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

size_t casesWith(const ConformReport& report, CaseOutcome::Result result) {
    size_t count = 0;
    for (const CaseOutcome& outcome : report.cases) {
        count += outcome.result == result ? 1 : 0;
    }
    return count;
}

// `shown` is applied to a case's detail alone, and only when there is one; names go out unchanged.
std::string conformLines(const ConformReport& report, std::string (*shown)(const std::string&)) {
    std::string out;
    for (const CaseOutcome& outcome : report.cases) {
        out += std::string(resultWord(outcome.result)) + " " + outcome.name +
               (outcome.detail.empty() ? "" : ": " + shown(outcome.detail)) + "\n";
    }
    char summary[256];
    std::snprintf(
        summary, sizeof summary, "%zu passed, %zu failed, %zu skipped, of %zu cases, on the %s\n",
        casesWith(report, CaseOutcome::Result::pass), casesWith(report, CaseOutcome::Result::fail),
        casesWith(report, CaseOutcome::Result::skip), report.cases.size(),
        report.backend == "live" ? "server's own volume manager" : "simulated volume manager");
    return out + summary;
}

std::string junitDocument(const ConformReport& report) {
    // Summed before rounding, so the suite's time can differ from the sum of the times printed:
    // three cases of 0.0004 s each show 0.000, the suite 0.001.
    double total = 0;
    for (const CaseOutcome& outcome : report.cases) {
        total += outcome.seconds;
    }
    // Only numbers are formatted into this fixed buffer; the report's strings, whose length has no
    // bound here, are appended to `out` afterwards.
    char head[512];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<testsuites>\n"
                  "  <testsuite name=\"mpio-probe conform\" tests=\"%zu\" failures=\"%zu\" "
                  "errors=\"0\" skipped=\"%zu\" time=\"%.3f\">\n",
                  report.cases.size(), casesWith(report, CaseOutcome::Result::fail),
                  casesWith(report, CaseOutcome::Result::skip), total);
    std::string out = head;
    out += "    <properties>\n      <property name=\"vendor\" value=\"" + xmlText(report.vendor) +
           "\"/>\n      <property name=\"backend\" value=\"" + xmlText(report.backend) +
           "\"/>\n    </properties>\n";
    for (const CaseOutcome& outcome : report.cases) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", outcome.seconds);
        out += "    <testcase classname=\"conform\" name=\"" + xmlText(outcome.name) +
               "\" time=\"" + time + "\"";
        if (outcome.result == CaseOutcome::Result::pass) {
            out += "/>\n";
            continue;
        }
        // Passed cases have already continued, so whatever is not a failure here is a skip.
        const char* element = outcome.result == CaseOutcome::Result::fail ? "failure" : "skipped";
        out += ">\n      <" + std::string(element) + " message=\"" + xmlText(outcome.detail) +
               "\"/>\n    </testcase>\n";
    }
    return out + "  </testsuite>\n</testsuites>\n";
}

}  // namespace probe
