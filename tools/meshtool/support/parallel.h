// Splitting a loop over the machine's cores, for the import's passes over millions of elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace meshtool {

// Threads a pass uses at most: past eight the passes are bound by memory, not by cores.
inline std::size_t WorkerCount() {
    static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return count;
}

// Calls work(begin, end, part) on consecutive ranges covering [0, n), part 0 first, each range
// on its own thread; one call on this thread when n is too small to be worth splitting. A part
// whose thread cannot be started (no memory left for its stack) runs on this thread after part 0,
// so the parts and their results stay the same. `work` must not throw. Returns the number of parts.
template <typename Work>
std::size_t ParallelFor(std::size_t n, const Work& work, std::size_t grain = 1 << 14) {
    const std::size_t parts = std::clamp<std::size_t>((n + grain - 1) / grain, 1, WorkerCount());
    if (parts == 1) {
        work(std::size_t{0}, n, std::size_t{0});
        return 1;
    }
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    std::size_t started = 1;
    try {
        for (; started < parts; ++started) {
            threads.emplace_back([&work, n, parts, p = started] { work(n * p / parts, n * (p + 1) / parts, p); });
        }
    } catch (const std::system_error&) {
    }
    work(std::size_t{0}, n / parts, std::size_t{0});
    for (std::size_t p = started; p < parts; ++p) {
        work(n * p / parts, n * (p + 1) / parts, p);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return parts;
}

// The number of parts ParallelFor splits n elements into.
inline std::size_t PartsFor(std::size_t n, std::size_t grain = 1 << 14) {
    return std::clamp<std::size_t>((n + grain - 1) / grain, 1, WorkerCount());
}

}  // namespace meshtool
