#include "mirrel/threads/pool.hpp"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace mirrel::threads {

std::size_t pool_thread_count(std::size_t logical_processors) {
    const std::size_t half = logical_processors / 2;
    if (logical_processors == 0 || half < 5) return 4;
    return half;
}

std::size_t logical_processor_count() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

namespace {

// Names each thread the first time it enters the pool.
class ThreadNamer final : public tbb::task_scheduler_observer {
public:
    explicit ThreadNamer(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~ThreadNamer() override { observe(false); }

    void on_scheduler_entry(bool is_worker) override {
        thread_local bool named = false;
        if (!is_worker || named) return;
        named = true;
        std::string name = fmt::format("mirrel-thread[{}]", next_.fetch_add(1));
        // Linux keeps 15 bytes of a thread name.
        if (name.size() > 15) name.resize(15);
        ::pthread_setname_np(::pthread_self(), name.c_str());
    }

private:
    std::atomic<std::size_t> next_{0};
};

struct Pool {
    std::size_t threads = 0;
    // Allows the workers the arena asks for even where the hardware has fewer processors.
    std::unique_ptr<tbb::global_control> control;
    std::unique_ptr<tbb::task_arena> arena;
    std::unique_ptr<ThreadNamer> namer;
};

// Never destroyed: jobs may still run while the process exits.
Pool& pool() {
    static Pool* instance = new Pool;
    return *instance;
}

std::once_flag pool_once;

}  // namespace

void init_thread_pool() {
    std::call_once(pool_once, [] {
        Pool& p = pool();
        p.threads = pool_thread_count(logical_processor_count());
        const int n = static_cast<int>(p.threads);
        // One more than the pool: a thread that is not a worker (the GUI thread) may join a loop.
        p.control = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, p.threads + 1);
        // No slot is kept for outside threads: all of them serve spawned jobs.
        p.arena = std::make_unique<tbb::task_arena>(n, 0);
        p.arena->initialize();
        p.namer = std::make_unique<ThreadNamer>(*p.arena);
    });
}

std::size_t pool_size() {
    init_thread_pool();
    return pool().threads;
}

tbb::task_arena& pool_arena() {
    init_thread_pool();
    return *pool().arena;
}

void spawn(std::function<void()> job) {
    // Isolated, so that a thread waiting inside the job for parallel work (a parallel sort, a
    // nested loop) never picks up another job: that one could block on a lock this job holds.
    pool_arena().enqueue([job = std::move(job)] { tbb::this_task_arena::isolate(job); });
}

}  // namespace mirrel::threads
