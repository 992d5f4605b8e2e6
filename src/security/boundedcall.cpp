// SPDX-License-Identifier: GPL-3.0-or-later
#include "security/boundedcall.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zt {

bool RunBounded(std::function<void()> work, std::chrono::milliseconds timeout,
                const std::function<void()>& waitHook) {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // The state is shared with the thread so it stays alive after a caller that timed out has
    // returned.
    auto state = std::make_shared<State>();
    try {
        std::thread([state, work = std::move(work)]() mutable {
            work();
            work = nullptr; // whatever the work owns goes before the caller hears of the end
            std::lock_guard<std::mutex> lock(state->m);
            state->done = true;
            state->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to be had
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Waits are cut into 30 ms slices when a hook must run, else 200 ms, and each slice is capped
    // by the time left.
    const auto step = std::chrono::milliseconds(waitHook ? 30 : 200);
    std::unique_lock<std::mutex> lock(state->m);
    while (!state->done) {
        const auto now = std::chrono::steady_clock::now();
        // On timeout the detached thread keeps running and later sets done in a shared state that
        // nobody reads any more.
        if (now >= deadline) return false;
        state->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(step, deadline - now),
                           [&] { return state->done; });
        if (!state->done && waitHook) {
            // The lock is released around the hook so the worker can report its end meanwhile
            // without waiting for the hook.
            lock.unlock();
            waitHook();
            lock.lock();
        }
    }
    return true;
}

} // namespace zt
