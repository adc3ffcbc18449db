// SPDX-License-Identifier: Apache-2.0
#include "CommandReport.h"

#include <algorithm>
#include <cstring>

#include "ProcessState.h"
#include "TextOutput.h"

namespace probe {
namespace {

// Follows the commands the plug-in runs and shows them on one stream as trace lines and a progress
// line redrawn in place. The observer calls update the counters and the map of running commands,
// and drawProgress composes the line from them. The progress line has no newline, so whatever else
// goes to the stream must come after clearProgress; the next draw brings the line back. Finished
// records are also kept when the JSON document or a capture needs them.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kLineWidth = 79;
// The plug-in's online-disk listing, and the start of its per-disk query.
const char kDiskListing[] = "vxdisk list |";
// The opening quote is part of the prefix, so the listing, which has a pipe in that place, is not
// counted as a query.
const char kDiskQuery[] = "vxdisk list '";

// Asked twice of every command the plug-in runs: compared in place.
template <size_t N>
bool startsWith(const std::string& text, const char (&prefix)[N]) {
    // N counts the terminating zero: "vxdisk list |" has N of 14 and 13 characters to compare.
    return text.size() >= N - 1 && std::memcmp(text.data(), prefix, N - 1) == 0;
}

// `text` on `out`, each of its lines indented and marked with `mark`, as
// it stands in its pieces: no line is joined (the escapes are byte by
// byte), and what is written is gathered a buffer at a time.
void writeIndented(const TextPieces& text, const char* mark, std::FILE* out) {
    constexpr size_t kBuffer = size_t{64} * 1024;
    const std::string prefix = std::string("    ") + mark + " ";
    std::string shown;
    // The buffer is written out only after a whole stretch of line is added, so it can pass 64
    // KiB; the extra quarter is headroom, not a limit.
    shown.reserve(kBuffer + kBuffer / 4);
    // Kept across pieces, so a line split between two is marked once: "ab" then "c\nd" gives "
    // | abc" and "    | d".
    bool lineStart = true;
    for (const std::string& piece : text.pieces()) {
        const std::string_view rest(piece);
        size_t start = 0;
        while (start < rest.size()) {
            if (lineStart) {
                shown += prefix;
            }
            const size_t end = rest.find('\n', start);
            const size_t stop = end == std::string_view::npos ? rest.size() : end;
            appendPrintable(rest.substr(start, stop - start), shown);
            lineStart = end != std::string_view::npos;
            if (lineStart) {
                shown += '\n';
            }
            start = stop + (lineStart ? 1 : 0);
            if (shown.size() >= kBuffer) {
                std::fwrite(shown.data(), 1, shown.size(), out);
                shown.clear();
            }
        }
    }
    // Ends a last line that has no newline of its own. Empty text leaves lineStart true and writes
    // nothing.
    if (!lineStart) {
        shown += '\n';
    }
    std::fwrite(shown.data(), 1, shown.size(), out);
}

}  // namespace

std::string traceLine(const CommandRecord& record) {
    char timing[160];
    std::snprintf(
        timing, sizeof timing,
        "mpio-probe: trace: #%d result %d in %.3f s, output %zu bytes, error %zu bytes%s: ",
        record.number, record.result, record.seconds, static_cast<size_t>(record.outputBytes),
        static_cast<size_t>(record.errorBytes),
        record.timedOut ? ", timed out"
        : record.ended  ? ", ended by the timeout"
                        : "");
    // The command is added outside the fixed buffer, so its length is not bound by it.
    return timing + printable(record.command) + "\n";
}

void writeTrace(const CommandRecord& record, TraceLevel level, std::FILE* out) {
    std::fputs(traceLine(record).c_str(), out);
    if (level == TraceLevel::full) {
        writeIndented(record.output, "|", out);
        writeIndented(record.errorOutput, "!", out);
    }
}

CommandReport::CommandReport(TraceLevel trace, bool keepForJson, bool progress, std::FILE* err,
                             bool keepAll)
    : trace_(trace), keepForJson_(keepForJson), keepAll_(keepAll), progress_(progress), err_(err) {}

CommandReport::~CommandReport() {
    clearProgress();
}

void CommandReport::started(int id, const std::string& command) {
    // Only the progress line names what runs, and no more of it than fits.
    if (progress_) {
        running_[id] = command.substr(0, kLineWidth);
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
        running_.erase(record.id);
    }
    ++commands_;
    bool changed = false;
    // Only the first listing sets the total; a later one finds disksListed_ no longer negative and
    // leaves it.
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
        writeTrace(record, trace_, err_);
    }
    // Forced when the listing has just given the total, so that it shows without waiting for the
    // redraw interval.
    drawProgress(changed);
}

void CommandReport::phase(int step, int steps, const char* what, size_t total) {
    step_ = step;
    steps_ = steps;
    // The pointer is kept, not the text, so it must outlive the step. With a total above 0 it is a
    // printf format for two size_t values, the count and the total; with 0 it is shown as plain
    // text.
    what_ = what;
    total_ = total;
    done_ = 0;
    drawProgress(true);
}

void CommandReport::advanced(size_t done) {
    done_ = done;
    drawProgress(false);
}

void CommandReport::drawProgress(bool force) {
    if (!progress_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Once the line has been cleared, drawn_ is false and the next call draws even within the
    // interval.
    if (!force && drawn_ && now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    char step[40] = "";
    if (steps_ > 1) {
        std::snprintf(step, sizeof step, "[%d/%d] ", step_, steps_);
    }
    char position[96];
    if (what_ != nullptr && total_ > 0) {
        // The count is capped at the total: 12 done of 10 shows as 10 of 10.
        std::snprintf(position, sizeof position, what_, std::min(done_, total_), total_);
    } else if (what_ != nullptr) {
        std::snprintf(position, sizeof position, "%s", what_);
    } else if (disksListed_ < 0) {
        std::snprintf(position, sizeof position, "listing disks");
    } else {
        std::snprintf(position, sizeof position, "%ld of %ld disks queried",
                      std::min(disksQueried_, disksListed_), disksListed_);
    }
    char line[240];
    std::snprintf(line, sizeof line, "%s%s, %d command%s, %.1f s", step, position, commands_,
                  commands_ == 1 ? "" : "s", elapsed);
    // The command that keeps the probe waiting, cut so that the whole
    // stays within a terminal's usual line, which \r can redraw.
    std::string waitingFor;
    // The inner min keeps the unsigned subtraction from wrapping: a line of 60 characters leaves
    // 19, one of 90 leaves 0. The test for more than 16 below also keeps room - 3 from wrapping.
    const size_t room = kLineWidth - std::min(kLineWidth, std::strlen(line));
    if (!running_.empty() && room > 16) {
        waitingFor =
            (running_.size() > 1 ? "; " + std::to_string(running_.size()) + " running, the first: "
                                 : std::string("; running: ")) +
            printable(running_.begin()->second);
        // With a room of 19, a longer text keeps its first 16 characters and gets three dots.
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
    // Writes nothing unless a line is shown, so repeated calls, and the destructor's, add no stray
    // control bytes.
    if (drawn_) {
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
        drawn_ = false;
        setProgressShown(false);
    }
}

}  // namespace probe
