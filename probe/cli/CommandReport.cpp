// SPDX-License-Identifier: Apache-2.0
#include "CommandReport.h"

#include <algorithm>
#include <cstring>

#include "ProcessState.h"
#include "TextOutput.h"

namespace probe {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kLineWidth = 79;
// The plug-in's online-disk listing, and the start of its per-disk query.
const char kDiskListing[] = "vxdisk list |";
const char kDiskQuery[] = "vxdisk list '";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string indented(const std::string& text, const char* mark) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out += std::string("    ") + mark + " " + printable(text.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string traceLine(const CommandRecord& record, TraceLevel level) {
    char timing[160];
    std::snprintf(
        timing, sizeof timing,
        "mpio-probe: trace: #%d result %d in %.3f s, output %zu bytes, error %zu bytes%s: ",
        record.number, record.result, record.seconds, static_cast<size_t>(record.outputBytes),
        static_cast<size_t>(record.errorBytes),
        record.timedOut ? ", timed out"
        : record.ended  ? ", ended by the timeout"
                        : "");
    std::string line = timing + printable(record.command) + "\n";
    if (level == TraceLevel::full) {
        line += indented(record.output, "|") + indented(record.errorOutput, "!");
    }
    return line;
}

CommandReport::CommandReport(TraceLevel trace, bool keepForJson, bool progress, std::FILE* err,
                             bool keepAll)
    : trace_(trace), keepForJson_(keepForJson), keepAll_(keepAll), progress_(progress), err_(err) {}

CommandReport::~CommandReport() {
    clearProgress();
}

void CommandReport::started(int number, const std::string& command) {
    // Only the progress line names what runs, and no more of it than fits.
    if (progress_) {
        running_[number] = command.substr(0, kLineWidth);
        drawProgress(false);
    }
}

void CommandReport::waiting() {
    drawProgress(true);
}

void CommandReport::printed(const std::string& line) {
    clearProgress();
    std::fputs(("mpio-probe: the plug-in printed: " + printable(line) + "\n").c_str(), err_);
}

void CommandReport::finished(const CommandRecord& record) {
    if (progress_) {
        running_.erase(record.number);
    }
    ++commands_;
    bool changed = false;
    if (startsWith(record.command, kDiskListing) && disksListed_ < 0) {
        disksListed_ = static_cast<long>(record.outputLines);
        changed = true;
    } else if (startsWith(record.command, kDiskQuery)) {
        ++disksQueried_;
    }
    if (keepsRecords()) {
        kept_.push_back(record);
    }
    if (trace_ != TraceLevel::off && !keepForJson_) {
        clearProgress();
        std::fputs(traceLine(record, trace_).c_str(), err_);
    }
    drawProgress(changed);
}

void CommandReport::drawProgress(bool force) {
    if (!progress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char line[160];
    if (disksListed_ < 0) {
        std::snprintf(line, sizeof line, "listing disks... %.1f s", elapsed);
    } else {
        std::snprintf(line, sizeof line, "%ld of %ld disks queried, %d command%s, %.1f s",
                      std::min(disksQueried_, disksListed_), disksListed_, commands_,
                      commands_ == 1 ? "" : "s", elapsed);
    }
    // The command that keeps the probe waiting, cut so that the whole
    // stays within a terminal's usual line, which \r can redraw.
    std::string waitingFor;
    const size_t room = kLineWidth - std::min(kLineWidth, std::strlen(line));
    if (!running_.empty() && room > 16) {
        waitingFor = "; running: " + printable(running_.begin()->second);
        if (waitingFor.size() > room) {
            waitingFor = waitingFor.substr(0, room - 3) + "...";
        }
    }
    std::fprintf(err_, "\r\033[K%s%s", line, waitingFor.c_str());
    std::fflush(err_);
    drawn_ = true;
    setProgressShown(true);
}

void CommandReport::clearProgress() {
    if (drawn_) {
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        drawn_ = false;
        setProgressShown(false);
    }
}

}  // namespace probe
