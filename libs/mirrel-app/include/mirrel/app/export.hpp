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
#include <span>
#include <string>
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

// A file as the claims hold it: a 128-bit hash of its path text. A run over a whole install keeps
// one per file instead of the path; two of a million paths share a hash with a chance near 2^-89.
struct ClaimHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const ClaimHash&, const ClaimHash&) = default;
};

// The files the assets of one run write, first come first served in the order the assets are
// admitted. Names that clean up to one file name would otherwise both read Exported while one
// file silently replaced the other.
class ExportClaims {
public:
    // The files of the asset at an index of the keys given to admit: named on pool threads.
    using FilesOf = std::function<std::vector<std::string>(std::size_t)>;
    // Assets whose files are named, hashed and dropped before the next ones are named.
    static constexpr std::size_t kNamedAtOnce = std::size_t{1} << 14;

    // `files_of(i)` are the files of `keys[i]`. An asset any of whose files an earlier asset took
    // takes none of them and is refused.
    void admit(std::span<const AssetId> keys, const FilesOf& files_of);
    bool refused(AssetId key) const;

private:
    struct Owner {
        ClaimHash file;
        AssetId key = 0;
    };
    // The owner of `file`, or the empty slot where it would go.
    std::size_t slot_of(const ClaimHash& file) const;
    void reserve(std::size_t files);
    void claim(AssetId key, std::span<const ClaimHash> files);

    mutable std::mutex mutex_;
    // Open addressing, at most 4/5 full: a node-based map would take twice the memory.
    std::vector<Owner> owners_;
    std::vector<bool> used_;
    std::size_t owned_ = 0;
    std::unordered_set<AssetId> refused_;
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
    // Given the keys in the order their jobs start, before any of them starts: first the
    // requested keys, then each group of assets brought along. A group joins only when every
    // job has ended, in ascending key order, so the order is the same in every run of the same
    // request.
    std::function<void(std::span<const AssetId>)> admit;
    std::function<void(std::uint32_t percent, bool finished)> progress;
};

// Runs the export and returns when every started job has ended, after posting (100, finished).
void run_export(ExportRun run);

// How many asset jobs may exist at once: the threads of the pool.
std::size_t export_job_limit();

}  // namespace mirrel::app
