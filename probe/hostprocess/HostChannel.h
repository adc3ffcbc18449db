// SPDX-License-Identifier: Apache-2.0
// The host process's end of the channel, shared by its request loop, the
// plug-in's threads (which report their commands as they run them) and its
// exit handler. Frames are gathered and written together: at a request's
// end, once much is gathered, or within kMostDelayed of the first that
// waits. A command's start and end carry the clock's time when they were
// taken, so the probe's time limits count from when a command started
// though it learns of it a little later, and a stretch of the plug-in's
// own code between commands is seen to end nearly as it ends.
#ifndef MPIO_PROBE_HOST_CHANNEL_H
#define MPIO_PROBE_HOST_CHANNEL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "Frames.h"

namespace probe {

// How long a gathered frame waits at most.
constexpr std::chrono::milliseconds kMostDelayed{5};

class HostChannel {
  public:
    explicit HostChannel(int fd) : fd_(fd) {}
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    // Gathers a frame, written with the next send or flush (or at once
    // where much is gathered).
    void queue(uint8_t kind, const std::string& payload);
    // Gathers a frame whose payload `write(Builder&)` writes in place.
    template <typename Write>
    void queueWritten(uint8_t kind, Write write) {
        const std::lock_guard<std::mutex> locked(mutex_);
        startPending();
        const size_t at = pending_.size();
        {
            // The header staged with the payload's first fields, its
            // length set once the payload is written.
            wire::Builder out(pending_);
            out.u32(0).u8(kind);
            write(out);
        }
        wire::closeFrame(pending_, at, kind);
        flushIfLarge();
    }
    // Gathers a frame and writes everything gathered.
    void send(uint8_t kind, const std::string& payload);
    void flush();

    // Starts the thread that writes, for the life of the process, what has
    // been gathered for kMostDelayed or longer, unless it runs already; it
    // starts by itself with the first frame that waits. Where no thread can
    // be had (a tight address space, say), every frame is written at once.
    void startLateFlusher();

  private:
    void startLateFlusherLocked();
    void startPending();
    void flushIfLarge();
    void flushLocked();
    [[noreturn]] void flushLateFramesForever();
    static void* lateFlusher(void* channel);

    int fd_;
    std::mutex mutex_;
    std::string pending_;
    // When the first frame now gathered was, in steady-clock ticks; 0 when
    // none is.
    std::atomic<int64_t> pendingSince_{0};
    bool eager_ = false;
    bool flusherTried_ = false;
};

}  // namespace probe

#endif
