/*
 * Tests the pool's sizing rule and one-time setup, that its loops visit each index exactly once,
 * that loops nested in spawned jobs finish while another job holds a pool thread, and that
 * run_in_pool returns its result.
 */
#include "mirrel/threads/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

namespace mirrel::threads {
namespace {

TEST(PoolThreadCount, FourBelowTenProcessorsElseHalf) {
    struct Case {
        std::size_t processors;
        std::size_t threads;
    };
    // 9 halves to 4, below 5, so 4; 10 and 11 both halve to 5.
    const Case cases[] = {{0, 4}, {1, 4}, {2, 4}, {8, 4}, {9, 4}, {10, 5}, {11, 5}, {12, 6}, {16, 8}, {32, 16}};
    for (const Case& c : cases) EXPECT_EQ(pool_thread_count(c.processors), c.threads) << c.processors;
}

TEST(Pool, HasTheThreadsTheRuleGivesAndInitialisesOnce) {
    init_thread_pool();
    init_thread_pool();
    EXPECT_EQ(pool_size(), pool_thread_count(logical_processor_count()));
    // The arena's concurrency is the pool size itself, with no slot added for outside threads.
    EXPECT_EQ(static_cast<std::size_t>(pool_arena().max_concurrency()), pool_size());
}

TEST(Pool, ParallelForVisitsEveryIndexOnce) {
    std::vector<std::atomic<int>> hits(10000);
    parallel_for(std::size_t{0}, hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    for (const auto& h : hits) ASSERT_EQ(h.load(), 1);

    std::atomic<std::size_t> covered{0};
    parallel_for_ranges(5, 105, [&](int b, int e) { covered += static_cast<std::size_t>(e - b); });
    EXPECT_EQ(covered.load(), 100u);
    // An empty range returns before calling f, so FAIL never runs.
    parallel_for(3, 3, [&](int) { FAIL(); });
}

// Jobs that block their thread (as an export worker does) must not keep the nested loops of the
// other jobs from finishing, whatever the number of processors.
TEST(Pool, NestedLoopsFinishWhileOneJobBlocks) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int finished = 0;
    // This job keeps one pool thread waiting until release; the other eight jobs must finish
    // around it.
    spawn([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    const int jobs = 8;
    for (int j = 0; j < jobs; ++j) {
        spawn([&] {
            std::atomic<long> sum{0};
            parallel_for(0, 1000, [&](int i) {
                std::atomic<long> inner{0};
                parallel_for(0, 50, [&](int k) { inner += k; });
                sum += i + inner.load();
            });
            std::lock_guard lock(m);
            // Each inner loop adds 0..49 = 1225, so the total is 0..999 = 499500 plus 1000 x 1225;
            // a job counts only when the sum is exact.
            if (sum.load() == 499500 + 1000 * 1225) ++finished;
            cv.notify_all();
        });
    }
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return finished == jobs; }));
        release = true;
    }
    cv.notify_all();
}

TEST(Pool, RunInPoolReturnsTheResult) {
    EXPECT_EQ(run_in_pool([] { return 42; }), 42);
    std::vector<int> v(100);
    std::iota(v.begin(), v.end(), 0);
    parallel_for_each(v, [](int& x) { x *= 2; });
    // The doubled values 0..99 sum to 2 x 4950 = 9900.
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0), 9900);
}

}  // namespace
}  // namespace mirrel::threads
