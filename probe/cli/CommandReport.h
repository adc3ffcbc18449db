// SPDX-License-Identifier: Apache-2.0
// What the probe shows of the commands the plug-in runs: a trace line per
// command on standard error, or kept for the JSON document; on a terminal,
// a progress line that moves at least once a second while a long listing
// runs; and, escaped, whatever the plug-in's process prints.
#ifndef MPIO_PROBE_COMMAND_REPORT_H
#define MPIO_PROBE_COMMAND_REPORT_H

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CommandRecord.h"
#include "Options.h"
#include "Progress.h"

namespace probe {

class CommandReport : public CommandObserver, public Progress {
  public:
    // `progress` draws on `err` (a terminal). The trace goes to `err` unless
    // `keepForJson`, when `commands()` holds it for the document;
    // `keepAll` keeps every command, traced or not, for a capture.
    CommandReport(TraceLevel trace, bool keepForJson, bool progress, std::FILE* err,
                  bool keepAll = false);
    ~CommandReport() override;

    void started(int id, const std::string& command) override;
    void finished(const CommandRecord& record) override;
    void waiting() override;
    void printed(const std::string& line) override;
    bool keepsRecords() const override {
        return keepAll_ || (trace_ != TraceLevel::off && keepForJson_);
    }

    void phase(int step, int steps, const char* what, size_t total) override;
    void advanced(size_t done) override;

    const std::vector<CommandRecord>& commands() const { return kept_; }
    // Removes the progress line, before the probe prints its own messages.
    void clearProgress();

  private:
    void drawProgress(bool force);

    TraceLevel trace_;
    bool keepForJson_;
    bool keepAll_;
    bool progress_;
    std::FILE* err_;
    std::vector<CommandRecord> kept_;
    std::map<int, std::string> running_;  // by id
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool drawn_ = false;
    int commands_ = 0;
    long disksListed_ = -1;  // -1 until the online-disk listing has answered
    long disksQueried_ = 0;
    // The step the run is at, of how many (0: a run of one step), and the
    // step's count: the disks the plug-in queries where `what_` is null.
    int step_ = 0;
    int steps_ = 0;
    const char* what_ = nullptr;
    size_t total_ = 0;
    size_t done_ = 0;
};

// The trace line of one command, as shown on standard error.
std::string traceLine(const CommandRecord& record);
// The same on `out`, and with TraceLevel::full its texts, indented.
void writeTrace(const CommandRecord& record, TraceLevel level, std::FILE* out);

}  // namespace probe

#endif
