#pragma once
// The process-wide data-parallel pool (oneTBB). Jobs are spawned into it; parallel loops run in
// it, isolated so that a thread waiting for its loop only picks up that loop's work (never another
// job that might block it, or take a lock it already holds).

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace mirrel::threads {

// Threads of the pool for a machine with this many logical processors: 4 below 10, else half.
std::size_t pool_thread_count(std::size_t logical_processors);

// Logical processors the operating system reports (0 when unknown).
std::size_t logical_processor_count();

// Sizes and starts the pool; only the first call in a process does anything. The threads are
// named "mirrel-thread[i]" as far as the platform's name length allows.
void init_thread_pool();

// Threads of the pool (initialising it when needed).
std::size_t pool_size();

// The pool's arena (initialising it when needed).
tbb::task_arena& pool_arena();

// Runs `job` on a pool thread and returns at once. Parallel work inside it (the helpers below, a
// std::execution::par algorithm) stays within the job.
void spawn(std::function<void()> job);

// Runs `f` inside the pool from any thread and returns its result; use it around parallel
// algorithms called outside a job (the GUI thread).
template <typename F>
auto run_in_pool(F&& f) -> std::invoke_result_t<F&> {
    return pool_arena().execute([&]() -> decltype(auto) {
        return tbb::this_task_arena::isolate([&]() -> decltype(auto) { return f(); });
    });
}

// f(i) for every i in [begin, end), in parallel on the pool.
template <typename Index, typename F>
void parallel_for(Index begin, Index end, F&& f) {
    if (!(begin < end)) return;
    run_in_pool([&] {
        tbb::parallel_for(tbb::blocked_range<Index>(begin, end), [&](const tbb::blocked_range<Index>& r) {
            for (Index i = r.begin(); i != r.end(); ++i) f(i);
        });
    });
}

// f(begin, end) for sub-ranges covering [begin, end), in parallel on the pool.
template <typename Index, typename F>
void parallel_for_ranges(Index begin, Index end, F&& f) {
    if (!(begin < end)) return;
    run_in_pool([&] {
        tbb::parallel_for(tbb::blocked_range<Index>(begin, end),
                          [&](const tbb::blocked_range<Index>& r) { f(r.begin(), r.end()); });
    });
}

// f(element) for every element of a random-access container, in parallel on the pool.
template <typename Container, typename F>
void parallel_for_each(Container& items, F&& f) {
    parallel_for(std::size_t{0}, static_cast<std::size_t>(std::size(items)),
                 [&](std::size_t i) { f(items[i]); });
}

}  // namespace mirrel::threads
