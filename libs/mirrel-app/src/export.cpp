/*
 * Runs an export as per-asset jobs on the thread pool, at most max_jobs at once, and reports
 * progress as a percent. ExportClaims hashes each output path an asset will write and records, in
 * an open-addressing table, which asset owns it, so an asset whose files another already holds is
 * refused. run_export admits the requested keys, starts jobs in request order, and once every job
 * has ended adds the assets they referenced, until none are new or the run is cancelled.
 */
#include "mirrel/app/export.hpp"

#include "mirrel/app/message.hpp"
#include "mirrel/threads/pool.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <xxhash.h>

namespace mirrel::app {

std::uint32_t export_percent(std::uint64_t done, std::uint64_t total) {
    const float ratio = static_cast<float>(done) / static_cast<float>(total);
    const float percent = ratio * 100.0f;
    // 0/0 is NaN and reports 0; done past total, or total 0 with done above it, reports 100.
    // Otherwise it truncates: 1 of 3 gives 33.
    if (std::isnan(percent) || percent <= 0.0f) return 0;
    if (percent >= 100.0f) return 100;
    return static_cast<std::uint32_t>(percent);
}

void post_export_progress(const ControllerSender& controller, std::uint32_t percent, bool finished) {
    controller.send(Message{Message::ExportProgress{percent, finished}});
}

std::size_t export_job_limit() { return threads::pool_size(); }

namespace {

ClaimHash claim_hash(std::string_view path) {
    // Equal path strings give equal hashes; paths spelled differently count as different files.
    const XXH128_hash_t hash = XXH3_128bits(path.data(), path.size());
    return {hash.low64, hash.high64};
}

}  // namespace

// Linear probing: returns the slot holding file, or the first empty slot on its probe path. It
// needs a non-empty table with at least one empty slot.
std::size_t ExportClaims::slot_of(const ClaimHash& file) const {
    // The hash is uniform already: its low half places the file.
    std::size_t slot = static_cast<std::size_t>(file.low % owners_.size());
    while (used_[slot] && owners_[slot].file != file) slot = slot + 1 == owners_.size() ? 0 : slot + 1;
    return slot;
}

void ExportClaims::reserve(std::size_t files) {
    // Keeps the table at most about four fifths full: 0 owned and 100 new files need 100/4*5+5 =
    // 130 slots.
    const std::size_t needed = (owned_ + files) / 4 * 5 + 5;
    if (needed <= owners_.size()) return;
    // Doubled when it fills, so that claims added one asset at a time are rehashed a few times.
    const std::size_t capacity = std::max(needed, 2 * owners_.size());
    std::vector<Owner> old = std::exchange(owners_, std::vector<Owner>(capacity));
    std::vector<bool> old_used = std::exchange(used_, std::vector<bool>(capacity));
    for (std::size_t i = 0; i < old.size(); ++i) {
        // Each used entry is placed again, since a file's slot depends on the table size.
        if (!old_used[i]) continue;
        const std::size_t slot = slot_of(old[i].file);
        owners_[slot] = old[i];
        used_[slot] = true;
    }
}

void ExportClaims::claim(AssetId key, std::span<const ClaimHash> files) {
    // All or nothing: if any file is held by a different asset, this asset is refused and claims
    // none, so the first admitted asset keeps a contested path.
    const bool taken = std::any_of(files.begin(), files.end(), [&](const ClaimHash& file) {
        const std::size_t slot = slot_of(file);
        return used_[slot] && owners_[slot].key != key;
    });
    if (taken) {
        refused_.insert(key);
        return;
    }
    reserve(files.size());
    for (const ClaimHash& file : files) {
        const std::size_t slot = slot_of(file);
        // Skips files this asset already owns, such as a path listed twice or a second admission
        // of the same key.
        if (used_[slot]) continue;
        owners_[slot] = {file, key};
        used_[slot] = true;
        ++owned_;
    }
}

void ExportClaims::admit(std::span<const AssetId> keys, const FilesOf& files_of) {
    {
        std::lock_guard lock(mutex_);
        // Most assets write one file of their own: room for that, grown only when they write more.
        reserve(keys.size());
    }
    std::vector<std::vector<ClaimHash>> files;
    // Each batch's paths are named and hashed in parallel without the lock, then claimed in key
    // order under it, so which asset wins a contested file does not depend on thread timing.
    // files_of receives the index into keys.
    for (std::size_t first = 0; first < keys.size(); first += kNamedAtOnce) {
        const std::size_t count = std::min(kNamedAtOnce, keys.size() - first);
        files.assign(count, {});
        threads::parallel_for(std::size_t{0}, count, [&](std::size_t i) {
            const std::vector<std::string> paths = files_of(first + i);
            files[i].reserve(paths.size());
            for (const std::string& path : paths) files[i].push_back(claim_hash(path));
        });
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count; ++i) claim(keys[first + i], files[i]);
    }
}

bool ExportClaims::refused(AssetId key) const {
    std::lock_guard lock(mutex_);
    return refused_.contains(key);
}

namespace {

// State shared by the scheduling loop and the jobs of one run.
struct ExportState {
    std::mutex mutex;
    std::condition_variable changed;
    // Jobs started and not yet ended; changed only under mutex and signalled through changed.
    std::size_t running = 0;
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
    std::function<void(std::uint32_t, bool)> progress;
};

class JobProgress final : public ExportJobProgress {
public:
    explicit JobProgress(ExportState& state) : state_(state) {}

    void started() override {
        const std::uint64_t done = state_.done.load();
        state_.progress(done == 0 ? 0 : export_percent(done, state_.total.load()), false);
    }
    void finished() override {
        // A job counts toward done at most once, whether it called finished itself or the wrapper
        // in run_export did.
        if (finished_) return;
        finished_ = true;
        const std::uint64_t done = state_.done.fetch_add(1) + 1;
        state_.progress(export_percent(done, state_.total.load()), false);
    }
    bool is_finished() const { return finished_; }

private:
    ExportState& state_;
    bool finished_ = false;
};

}  // namespace

void run_export(ExportRun run) {
    // Shared because a job still touches the state after lowering running, when run_export may
    // already have returned.
    auto state = std::make_shared<ExportState>();
    state->progress = run.progress ? std::move(run.progress) : [](std::uint32_t, bool) {};
    state->total = run.keys.size();
    const std::size_t max_jobs = std::max<std::size_t>(run.max_jobs, 1);
    auto job = std::make_shared<std::function<void(AssetId, ExportJobProgress&)>>(std::move(run.job));

    // Started from the back, so the keys are reversed to start in request order.
    std::vector<AssetId> queue(run.keys.rbegin(), run.keys.rend());
    // Every key ever queued, so each referenced asset joins at most once.
    std::unordered_set<AssetId> requested(run.keys.begin(), run.keys.end());
    const auto cancelled = [&] { return run.cancel && run.cancel->load(); };
    if (run.admit && !cancelled()) run.admit(run.keys);

    std::unique_lock lock(state->mutex);
    while (!cancelled()) {
        if (!queue.empty()) {
            // Waits for a free job slot; cancellation is checked again because it may have been
            // set during the wait.
            state->changed.wait(lock, [&] { return state->running < max_jobs; });
            if (cancelled()) break;
            const AssetId key = queue.back();
            queue.pop_back();
            ++state->running;
            threads::spawn([state, job, key] {
                JobProgress progress(*state);
                try {
                    (*job)(key, progress);
                } catch (...) {
                    // The game's failure ends only this asset's job.
                }
                // Counts the asset as done even when the job threw or never reported finishing.
                if (!progress.is_finished()) progress.finished();
                {
                    std::lock_guard job_lock(state->mutex);
                    --state->running;
                }
                state->changed.notify_all();
            });
            continue;
        }
        // Assets brought along by exported ones join the run once each, when every job has
        // ended: a job adds them before it ends, so all of them are known then, and which ones
        // join in which order does not depend on which job finished first.
        if (state->running > 0) {
            state->changed.wait(lock);
            continue;
        }
        std::vector<AssetId> joined;
        if (run.referenced) {
            std::lock_guard referenced_lock(run.referenced->mutex);
            for (const AssetId key : run.referenced->keys)
                if (requested.insert(key).second) joined.push_back(key);
            run.referenced->keys.clear();
        }
        if (joined.empty()) break;
        // Sorted so the joined order does not depend on the order in which jobs added the keys.
        std::sort(joined.begin(), joined.end());
        if (run.admit) run.admit(joined);
        state->total += joined.size();
        queue.insert(queue.end(), joined.rbegin(), joined.rend());
    }
    // Whether the loop ended by cancellation or by running out of keys, the final report waits for
    // every started job and is sent after unlocking.
    state->changed.wait(lock, [&] { return state->running == 0; });
    lock.unlock();
    state->progress(100, true);
}

}  // namespace mirrel::app
