// SPDX-License-Identifier: Apache-2.0
// The items of a request worked by several threads at once, their results
// taken in the items' order: what a request of many devices or commands
// does under --jobs, with the same answers, in the same order, as one
// thread gives.
#ifndef MPIO_PROBE_IN_ORDER_H
#define MPIO_PROBE_IN_ORDER_H

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace probe {

// Calls `work(i, worker)` for each item i from 0 to `count` - 1, on up to
// `jobs` threads of its own (worker from 0), and `done(i)` on the calling
// thread for each item, in order, once it and every item before it are
// worked. With one job, or where no thread can be had, the calling thread
// works each item itself, then takes it.
template <typename Work, typename Done>
void inOrder(size_t count, unsigned jobs, Work work, Done done) {
    struct Shared {
        Work& work;
        size_t count;
        std::atomic<size_t> next{0};
        std::mutex mutex;
        std::condition_variable worked;
        std::vector<char> ready;
    };
    struct Worker {
        Shared* shared;
        unsigned index;
    };
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(jobs, count));
    std::vector<pthread_t> started;
    Shared shared{work, count, {}, {}, {}, std::vector<char>(count, 0)};
    std::vector<Worker> workers(threads);
    for (unsigned w = 0; threads > 1 && w < threads; ++w) {
        workers[w] = Worker{&shared, w};
        pthread_t thread;
        const auto body = [](void* argument) -> void* {
            auto* worker = static_cast<Worker*>(argument);
            Shared& s = *worker->shared;
            for (size_t i = s.next++; i < s.count; i = s.next++) {
                s.work(i, worker->index);
                const std::lock_guard<std::mutex> locked(s.mutex);
                s.ready[i] = 1;
                s.worked.notify_all();
            }
            return nullptr;
        };
        if (pthread_create(&thread, nullptr, body, &workers[w]) == 0) {
            started.push_back(thread);
        }
    }
    if (started.empty()) {
        for (size_t i = shared.next++; i < count; i = shared.next++) {
            work(i, 0u);
            done(i);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock<std::mutex> locked(shared.mutex);
            shared.worked.wait(locked, [&] { return shared.ready[i] != 0; });
        }
        done(i);
    }
    for (const pthread_t thread : started) {
        pthread_join(thread, nullptr);
    }
}

}  // namespace probe

#endif
