#pragma once
// Export orchestration: one job per asset on the pool, a bounded number at once, progress after
// each step, cancel between assets, and assets that an exported asset brings along exported once.

#include "mirrel/app/controller.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace mirrel::app {

using AssetId = std::uint64_t;

// Keys that an exported asset brings along (a world's models); each is exported once per run.
struct ReferencedAssets {
    std::mutex mutex;
    std::unordered_set<AssetId> keys;

    void insert(AssetId key) {
        std::lock_guard lock(mutex);
        keys.insert(key);
    }
};

// Percent of `done` out of `total`, computed in single precision and truncated, at most 100.
std::uint32_t export_percent(std::uint64_t done, std::uint64_t total);

// Posts ExportProgress on the controller channel; dropped when the channel is gone.
void post_export_progress(const ControllerSender& controller, std::uint32_t percent, bool finished);

// Handed to the job of one asset to report its steps.
class ExportJobProgress {
public:
    virtual ~ExportJobProgress() = default;
    // The asset is now being exported: posts the percent done so far.
    virtual void started() = 0;
    // The asset is finished (exported, failed or skipped): counts it and posts the new percent.
    virtual void finished() = 0;
};

struct ExportRun {
    std::vector<AssetId> keys;  // in request order
    std::size_t max_jobs = 1;   // jobs existing at once
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<ReferencedAssets> referenced;
    // The job of one asset, on a pool thread. If it ends (or throws) without reporting
    // finished, the asset is counted as finished all the same.
    std::function<void(AssetId, ExportJobProgress&)> job;
    std::function<void(std::uint32_t percent, bool finished)> progress;
};

// Runs the export and returns when every started job has ended, after posting (100, finished).
void run_export(ExportRun run);

// How many asset jobs may exist at once: the threads of the pool.
std::size_t export_job_limit();

}  // namespace mirrel::app
