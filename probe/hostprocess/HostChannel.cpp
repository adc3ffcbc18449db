// SPDX-License-Identifier: Apache-2.0
#include "HostChannel.h"

#include <pthread.h>

#include <thread>

#include "Frames.h"

namespace probe {
namespace {

// Gathered beyond this, frames are written without waiting for the next
// send: the probe reads a long listing's names as they come.
constexpr size_t kMostGathered = size_t{256} * 1024;

}  // namespace

namespace {

int64_t now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

void HostChannel::startPending() {
    if (pending_.empty()) {
        pendingSince_.store(now(), std::memory_order_relaxed);
    }
    // The thread that writes what waits, from the first frame that waits:
    // a run that never gathers one never starts it.
    if (!flusherTried_) {
        flusherTried_ = true;
        startLateFlusherLocked();
    }
}

void HostChannel::flushIfLarge() {
    if (eager_ || pending_.size() >= kMostGathered) {
        flushLocked();
    }
}

void HostChannel::queue(uint8_t kind, const std::string& payload) {
    const std::lock_guard<std::mutex> locked(mutex_);
    startPending();
    wire::appendFrame(pending_, kind, payload);
    flushIfLarge();
}

void HostChannel::send(uint8_t kind, const std::string& payload) {
    const std::lock_guard<std::mutex> locked(mutex_);
    wire::appendFrame(pending_, kind, payload);
    flushLocked();
}

void HostChannel::flush() {
    const std::lock_guard<std::mutex> locked(mutex_);
    flushLocked();
}

void HostChannel::flushLocked() {
    // A probe that has gone reads nothing more; what it did not take is
    // dropped.
    if (!pending_.empty()) {
        wire::sendBytes(fd_, pending_);
        pending_.clear();
    }
    pendingSince_.store(0, std::memory_order_relaxed);
}

void* HostChannel::lateFlusher(void* channel) {
    static_cast<HostChannel*>(channel)->flushLateFramesForever();
}

void HostChannel::startLateFlusher() {
    const std::lock_guard<std::mutex> locked(mutex_);
    if (!flusherTried_) {
        flusherTried_ = true;
        startLateFlusherLocked();
    }
}

void HostChannel::startLateFlusherLocked() {
    // A small stack: the thread holds nothing but a few words.
    pthread_attr_t attributes;
    pthread_t thread;
    const bool started = pthread_attr_init(&attributes) == 0 &&
                         pthread_attr_setstacksize(&attributes, size_t{64} * 1024) == 0 &&
                         pthread_create(&thread, &attributes, lateFlusher, this) == 0;
    if (started) {
        pthread_detach(thread);
    }
    pthread_attr_destroy(&attributes);
    eager_ = !started;
}

void HostChannel::flushLateFramesForever() {
    const int64_t delay =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(kMostDelayed).count();
    for (;;) {
        std::this_thread::sleep_for(kMostDelayed);
        const int64_t since = pendingSince_.load(std::memory_order_relaxed);
        if (since != 0 && now() - since >= delay) {
            flush();
        }
    }
}

}  // namespace probe
