// SPDX-License-Identifier: Apache-2.0
// What the probe shows of the commands the plug-in runs: a trace line per
// command on standard error, or kept for the JSON document; and, on a
// terminal, a progress line while a long listing runs.
#ifndef MPIO_PROBE_COMMAND_REPORT_H
#define MPIO_PROBE_COMMAND_REPORT_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Options.h"
#include "RunnerInterposer.h"

namespace probe {

class CommandReport : public CommandObserver {
  public:
    // `progress` draws on `err` (a terminal). The trace goes to `err` unless
    // `keepForJson`, when `commands()` holds it for the document.
    CommandReport(TraceLevel trace, bool keepForJson, bool progress, std::FILE* err);
    ~CommandReport() override;

    void started(int number, const std::string& command) override;
    void finished(const CommandRecord& record) override;

    const std::vector<CommandRecord>& commands() const { return kept_; }
    // Removes the progress line, before the probe prints its own messages.
    void clearProgress();

  private:
    void drawProgress(bool force);

    TraceLevel trace_;
    bool keepForJson_;
    bool progress_;
    std::FILE* err_;
    std::vector<CommandRecord> kept_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool drawn_ = false;
    int commands_ = 0;
    long disksListed_ = -1;  // -1 until the online-disk listing has answered
    long disksQueried_ = 0;
};

// The trace line of one command, as shown on standard error.
std::string traceLine(const CommandRecord& record, TraceLevel level);

}  // namespace probe

#endif
