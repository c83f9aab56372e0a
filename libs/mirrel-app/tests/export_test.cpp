/*
 * Checks the export machinery. export_percent turns counts into a percentage. run_export drives
 * jobs under a job limit, reports progress, and lets referenced assets join later. ExportClaims
 * decides which asset keeps a file path. The game export resolves rows through the filter, sets
 * statuses and posts progress messages to a controller channel. SerialRun wraps run_export with
 * one job at a time by default, and the GameExport fixture gives each case a fresh FakeGame and a
 * Message channel that drain reads back.
 */
#include "fake_game.hpp"

#include "mirrel/app/export.hpp"
#include "mirrel/app/message.hpp"
#include "mirrel/threads/pool.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <stdexcept>

namespace mirrel::app {
namespace {

using testing::FakeAsset;
using testing::FakeGame;
using testing::FakeKind;

// One progress report, its percent and whether it is the final one; equality and printing let
// gtest compare and show whole sequences.
struct Progress {
    std::uint32_t percent;
    bool finished;
    friend bool operator==(const Progress&, const Progress&) = default;
};

std::ostream& operator<<(std::ostream& os, const Progress& p) {
    return os << "(" << p.percent << (p.finished ? ", finished)" : ")");
}

// Runs an export of `keys` one job at a time, so the progress sequence is exact.
struct SerialRun {
    std::vector<Progress> progress;
    std::vector<AssetId> started;
    // Shared with the run, so a body can raise the cancel flag or add referenced keys while the
    // export is going on.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ReferencedAssets> referenced = std::make_shared<ReferencedAssets>();

    // `body` returns false for a skipped asset.
    void run(std::vector<AssetId> keys, std::function<bool(AssetId)> body, std::size_t max_jobs = 1) {
        std::mutex m;
        ExportRun r;
        r.keys = std::move(keys);
        r.max_jobs = max_jobs;
        r.cancel = cancel;
        r.referenced = referenced;
        // With max_jobs above 1 the callbacks can come from several jobs at once, so both records
        // go through the mutex.
        r.progress = [&](std::uint32_t percent, bool finished) {
            std::lock_guard lock(m);
            progress.push_back({percent, finished});
        };
        r.job = [&](AssetId key, ExportJobProgress& p) {
            {
                std::lock_guard lock(m);
                started.push_back(key);
            }
            // A skipped asset reports only finished, and an exported one reports started and then
            // finished: one progress message against two.
            if (!body(key)) {
                p.finished();
                return;
            }
            p.started();
            p.finished();
        };
        run_export(std::move(r));
    }
};

// Reads every queued message without waiting and keeps only export progress, ignoring other
// message kinds.
std::vector<Progress> drain(ControllerReceiver& rx) {
    std::vector<Progress> out;
    while (auto m = rx.try_receive()) {
        const auto* p = std::get_if<Message::ExportProgress>(&m->value);
        if (p) out.push_back({p->percent, p->finished});
    }
    return out;
}

FakeAsset make(FakeKind kind, std::optional<AssetStatus> status = AssetStatus::Loaded) {
    FakeAsset a;
    a.name = "asset";
    a.kind = kind;
    if (status) a.status.store(*status);
    return a;
}

TEST(ExportPercent, TruncatesInSinglePrecision) {
    struct Case {
        std::uint64_t done, total;
        std::uint32_t percent;
    };
    // 53/100 comes out as 52, because the single-precision quotient falls just below 0.53. 0 of 0
    // gives 0, and more done than total is capped at 100.
    const Case cases[] = {{53, 100, 52}, {2, 3, 66}, {1, 3, 33}, {3, 3, 100}, {0, 5, 0}, {0, 0, 0}, {4, 3, 100}};
    for (const Case& c : cases) EXPECT_EQ(export_percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ExportRun, OneMessagePerSkippedAssetTwoPerExportedThenFinished) {
    SerialRun run;
    run.run({1, 2, 3}, [](AssetId key) { return key != 2; });
    EXPECT_EQ(run.started, (std::vector<AssetId>{1, 2, 3}));
    // Trace over 3 keys: key 1 starts at 0 and finishes at 33. Skipped key 2 only finishes, at 66.
    // Key 3 starts at 66 and finishes at 100, and then comes the final message.
    EXPECT_EQ(run.progress, (std::vector<Progress>{{0, false}, {33, false}, {66, false}, {66, false},
                                                   {100, false}, {100, true}}));
}

TEST(ExportRun, EmptyRequestPostsOnlyTheFinalMessage) {
    SerialRun run;
    run.run({}, [](AssetId) { return true; });
    // With no keys, only the final message is posted.
    EXPECT_EQ(run.progress, (std::vector<Progress>{{100, true}}));
}

TEST(ExportRun, ReferencedAssetsJoinOnceAndRaiseTheTotal) {
    SerialRun run;
    // The world (1) brings the requested model 2 and the model 3.
    run.run({1, 2}, [&](AssetId key) {
        if (key == 1) {
            run.referenced->insert(2);
            run.referenced->insert(3);
        }
        return true;
    });
    // Key 2 was already requested, so only 3 joins, and it runs once.
    EXPECT_EQ(run.started, (std::vector<AssetId>{1, 2, 3}));
    // The third asset joins once the second one's job has ended; from then on the percentages
    // are of three.
    EXPECT_EQ(run.progress, (std::vector<Progress>{{0, false}, {50, false}, {50, false}, {100, false},
                                                   {66, false}, {100, false}, {100, true}}));
}

// Which assets join, and in which order, must not depend on which job ends first: the assets
// admitted first keep the files they share with later ones.
TEST(ExportRun, AssetsAreAdmittedInRequestOrderThenJoinedInKeyOrderOnceEveryJobHasEnded) {
    std::mutex m;
    std::vector<std::vector<AssetId>> admitted;
    std::vector<AssetId> ended;
    std::vector<AssetId> ended_before_join;
    ExportRun r;
    r.keys = {7, 1, 4};
    r.max_jobs = 3;
    r.referenced = std::make_shared<ReferencedAssets>();
    // Called once with the requested keys and again for each joined batch; ended_before_join
    // records which jobs had ended when a later batch arrived.
    r.admit = [&](std::span<const AssetId> keys) {
        std::lock_guard lock(m);
        if (!admitted.empty()) ended_before_join = ended;
        admitted.emplace_back(keys.begin(), keys.end());
    };
    r.job = [&](AssetId key, ExportJobProgress& p) {
        p.started();
        // The first world brings its models along at once, while the others still run.
        if (key == 7) {
            // Key 1 is already requested, so only 9 and 5 join, together with 8 from key 4; the
            // joined batch comes out sorted as {5, 8, 9}, whatever order the jobs end in.
            for (const AssetId k : {9, 5, 1}) r.referenced->insert(k);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (key == 4) r.referenced->insert(8);
        std::lock_guard lock(m);
        ended.push_back(key);
    };
    run_export(r);
    EXPECT_EQ(admitted, (std::vector<std::vector<AssetId>>{{7, 1, 4}, {5, 8, 9}}));
    // All three first jobs had ended when the joined batch was admitted.
    EXPECT_EQ(ended_before_join.size(), 3u);
    // Three requested jobs and three joined ones.
    EXPECT_EQ(ended.size(), 6u);
}

TEST(ExportClaims, AnAssetWhoseFileAnEarlierOneTookIsRefusedAndTakesNone) {
    ExportClaims claims;
    const std::vector<AssetId> keys = {1, 2, 3, 1};
    const std::vector<std::vector<std::string>> paths = {
        {"a.obj", "a.mtl"},
        {"b.obj", "a.mtl"},  // refused: 1 took a.mtl
        {"b.obj"},           // 2 took nothing, so b.obj is free
        {"a.obj"},           // an asset admitted twice keeps its own files
    };
    // Trace: 1 takes a.obj and a.mtl. 2 wants a.mtl, so it is refused and takes nothing, leaving
    // b.obj free for 3. The repeat of 1 meets only files it already holds.
    claims.admit(keys, [&](std::size_t i) { return paths[i]; });
    // A later admission meets the earlier claims: 4 wants b.obj, which 3 holds.
    claims.admit(std::vector<AssetId>{4}, [](std::size_t) { return std::vector<std::string>{"b.obj"}; });
    EXPECT_FALSE(claims.refused(1));
    EXPECT_TRUE(claims.refused(2));
    EXPECT_FALSE(claims.refused(3));
    EXPECT_TRUE(claims.refused(4));
}

// Files are named a block of assets at a time and the claims grow as they fill: an asset meets
// the files of every earlier block and admission, and paths that differ only slightly stay apart.
TEST(ExportClaims, EarlierBlocksAndAdmissionsKeepTheirFiles) {
    ExportClaims claims;
    constexpr std::size_t kBlock = ExportClaims::kNamedAtOnce;
    std::vector<AssetId> keys(2 * kBlock + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = i;
    // Every asset writes two files of its own, so the claims outgrow the room made for one each.
    const auto own = [](std::size_t i) {
        return std::vector<std::string>{fmt::format("models/m{}.obj", i), fmt::format("models/m{}.mtl", i)};
    };
    const auto files_of = [&](std::size_t i) {
        std::vector<std::string> files = own(i);
        // The first of each later block, and the last asset, take a file of the block before.
        if (i == kBlock) files.push_back(fmt::format("models/m{}.mtl", kBlock - 1));
        if (i == 2 * kBlock) files.push_back("models/m0.obj");
        return files;
    };
    // Key kBlock is refused over m(kBlock−1).mtl from the block before, and key 2·kBlock over
    // m0.obj from the first block.
    claims.admit(keys, files_of);
    // A later admission meets the files of the first; a refused asset's own files are still free.
    const std::vector<AssetId> joined = {100'000, 100'001, 100'002};
    claims.admit(joined, [&](std::size_t i) {
        // Joined key 100000 wants a file the first admission holds and is refused. 100001 takes
        // kBlock's own files, and 100002's near-miss paths match none.
        if (i == 0) return std::vector<std::string>{fmt::format("models/m{}.obj", 2 * kBlock - 1)};
        if (i == 1) return own(kBlock);  // free again: its asset was refused
        return std::vector<std::string>{"models/m.obj", "models/m0.ob", "models/m00.obj"};
    });
    std::vector<AssetId> refused;
    for (const AssetId key : keys)
        if (claims.refused(key)) refused.push_back(key);
    for (const AssetId key : joined)
        if (claims.refused(key)) refused.push_back(key);
    EXPECT_EQ(refused, (std::vector<AssetId>{kBlock, 2 * kBlock, 100'000}));
}

TEST(ExportRun, CancelStopsFurtherJobs) {
    SerialRun run;
    std::vector<AssetId> keys(100);
    for (AssetId k = 0; k < keys.size(); ++k) keys[k] = k;
    // The other jobs end only after the cancel, so no permit comes free before it.
    run.run(keys, [&](AssetId key) {
        if (key == 0) {
            run.cancel->store(true);
            run.cancel->notify_all();
        } else {
            // Blocks until the flag is no longer false, so no job ends and frees a permit before
            // key 0 cancels.
            run.cancel->wait(false);
        }
        return true;
    }, 3);
    // With three permits only keys 0 to 2 can start, and the cancel stops every later key; the run
    // still ends with the final message.
    EXPECT_LE(run.started.size(), 3u);
    EXPECT_EQ(run.progress.back(), (Progress{100, true}));
}

TEST(ExportRun, AThrowingJobIsCountedAndTheExportGoesOn) {
    SerialRun run;
    std::vector<AssetId> done;
    run.run({1, 2, 3}, [&](AssetId key) -> bool {
        if (key == 2) throw std::runtime_error("broken asset");
        return true;
    });
    EXPECT_EQ(run.started, (std::vector<AssetId>{1, 2, 3}));
    EXPECT_EQ(run.progress.back(), (Progress{100, true}));
    // The throwing job counts as done, so the last report before the final message is already 100.
    EXPECT_EQ(run.progress[run.progress.size() - 2], (Progress{100, false}));
}

TEST(ExportRun, NeverRunsMoreJobsThanAllowed) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    SerialRun run;
    std::vector<AssetId> keys(40);
    for (AssetId k = 0; k < keys.size(); ++k) keys[k] = k;
    run.run(keys, [&](AssetId) {
        const int now = ++running;
        int seen = peak.load();
        // Raises peak to now, unless another thread has meanwhile stored a value at least as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        return true;
    }, 3);
    EXPECT_EQ(run.started.size(), 40u);
    // The number of bodies running at once never exceeds max_jobs, here 3.
    EXPECT_LE(peak.load(), 3);
    EXPECT_GE(peak.load(), 1);
}

class GameExport : public ::testing::Test {
protected:
    void SetUp() override {
        auto channel = make_channel<Message>();
        tx_ = std::move(channel.first);
        rx_ = std::move(channel.second);
    }
    FakeGame game_;
    ControllerSender tx_;
    ControllerReceiver rx_;
};

TEST_F(GameExport, StatusesFollowTheGamesAnswers) {
    game_.add(1, make(FakeKind::Image));
    game_.add(2, make(FakeKind::Image, AssetStatus::Placeholder));
    game_.add(3, make(FakeKind::Image));
    game_.add(4, make(FakeKind::Image, AssetStatus::NotSupported));
    game_.add(5, make(FakeKind::RawFile, std::nullopt));
    // Only the raw file's export reports failure.
    game_.on_export = [](const FakeAsset& a, const auto&) { return a.kind != FakeKind::RawFile; };

    game_.export_assets(Settings{}, tx_, game_.prepare_export({0, 1, 2, 3, 4}));
    const std::vector<Progress> progress = drain(rx_);
    // Three assets reach the game's export (1, 3 and raw file 5) at two messages each; the
    // placeholder and the not-supported asset post one each; then the final message.
    ASSERT_EQ(progress.size(), 2u + 2 + 2 + 1 + 1 + 1);
    EXPECT_EQ(progress.back(), (Progress{100, true}));
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_FALSE(progress[i].finished);
        largest = std::max(largest, progress[i].percent);
    }
    EXPECT_EQ(largest, 100u);
    EXPECT_EQ(game_.asset(1).status.load(), AssetStatus::Exported);
    // Placeholder and NotSupported statuses stay as they were, while the failed raw file becomes
    // Error.
    EXPECT_EQ(game_.asset(2).status.load(), AssetStatus::Placeholder);
    EXPECT_EQ(game_.asset(4).status.load(), AssetStatus::NotSupported);
    EXPECT_EQ(game_.asset(5).status.load(), AssetStatus::Error);
}

TEST_F(GameExport, AThrowingExportMarksItsAssetError) {
    game_.add(1, make(FakeKind::Image));
    game_.add(2, make(FakeKind::Model));
    game_.on_export = [](const FakeAsset& a, const auto&) -> bool {
        if (a.kind == FakeKind::Model) throw std::runtime_error("bad model");
        return true;
    };
    game_.export_assets(Settings{}, tx_, game_.prepare_export({0, 1}));
    EXPECT_EQ(game_.asset(1).status.load(), AssetStatus::Exported);
    EXPECT_EQ(game_.asset(2).status.load(), AssetStatus::Error);
    EXPECT_EQ(drain(rx_).back(), (Progress{100, true}));
}

TEST_F(GameExport, RowsAreResolvedWhenRequestedThroughTheFilter) {
    for (AssetId k = 0; k < 5; ++k) game_.add(100 + k, make(FakeKind::Image));
    game_.parts().search_filter->value = std::vector<std::size_t>{1, 3, 4};
    // A row indexes the filter: row 2 goes to position 4 and key 104, row 0 to position 1 and key
    // 101, and row 9, past the filter, is dropped.
    EXPECT_EQ(game_.prepare_export({2, 0, 9}).keys, (std::vector<AssetId>{104, 101}));

    const ExportRequest request = game_.prepare_export({0});
    // A search typed after the request does not change what is exported.
    game_.search_assets(std::nullopt);
    game_.export_assets(Settings{}, tx_, request);
    EXPECT_EQ(game_.asset(101).status.load(), AssetStatus::Exported);
    // Key 100 sits at position 0, which filtered row 0 did not reach, so it stays Loaded.
    EXPECT_EQ(game_.asset(100).status.load(), AssetStatus::Loaded);
}

TEST_F(GameExport, CancelBeforeTheJobStartsIsKeptAndTheNextExportRunsAgain) {
    for (AssetId k = 0; k < 3; ++k) game_.add(k, make(FakeKind::Image));
    const ExportRequest request = game_.prepare_export({0, 1, 2});
    game_.request_export_cancel();
    game_.export_assets(Settings{}, tx_, request);
    // A cancel requested before the export leaves only the final message and touches no asset.
    EXPECT_EQ(drain(rx_), (std::vector<Progress>{{100, true}}));
    EXPECT_EQ(game_.asset(0).status.load(), AssetStatus::Loaded);

    game_.export_assets(Settings{}, tx_, game_.prepare_export({0, 1, 2}));
    // The cancel does not carry over, so this export sets every asset to Exported.
    for (AssetId k = 0; k < 3; ++k) EXPECT_EQ(game_.asset(k).status.load(), AssetStatus::Exported);
}

TEST_F(GameExport, CancelDuringAnExportLeavesTheRestUntouched) {
    for (AssetId k = 0; k < 1000; ++k) game_.add(k, make(FakeKind::Image));
    std::atomic<int> calls{0};
    std::promise<void> cancelled;
    std::shared_future<void> after_cancel = cancelled.get_future().share();
    // The other jobs end only after the cancel, so no permit comes free before it.
    game_.on_export = [&](const FakeAsset&, const auto&) {
        if (++calls == 1) {
            game_.request_export_cancel();
            cancelled.set_value();
        } else {
            after_cancel.wait();
        }
        return true;
    };
    std::vector<std::uint64_t> rows(1000);
    for (std::uint64_t r = 0; r < rows.size(); ++r) rows[r] = r;
    game_.export_assets(Settings{}, tx_, game_.prepare_export(rows));
    // The first call cancels, and the others wait until then, so no more than export_job_limit()
    // jobs ever start.
    EXPECT_LE(static_cast<std::size_t>(calls.load()), export_job_limit());
    std::size_t loaded = 0;
    for (AssetId k = 0; k < 1000; ++k) loaded += game_.asset(k).status.load() == AssetStatus::Loaded;
    // Every asset whose export was never called stays Loaded.
    EXPECT_EQ(loaded, 1000u - static_cast<std::size_t>(calls.load()));
    EXPECT_EQ(drain(rx_).back(), (Progress{100, true}));
}

TEST_F(GameExport, WorldsBringTheirModelsAlongOnce) {
    FakeAsset world = make(FakeKind::World);
    world.references = {2, 3};
    game_.add(1, std::move(world));
    game_.add(2, make(FakeKind::Model));
    game_.add(3, make(FakeKind::Model));
    game_.add(4, make(FakeKind::Model));
    game_.export_assets(Settings{}, tx_, game_.prepare_export({0, 1}));
    // World 1, requested model 2 and model 3 brought along make three exports; model 2, requested
    // and also referenced, is exported once.
    EXPECT_EQ(game_.parts().extra.exports->load(), 3);
    EXPECT_EQ(game_.asset(3).status.load(), AssetStatus::Exported);
    EXPECT_EQ(game_.asset(4).status.load(), AssetStatus::Loaded);
    // Two messages for each of the three exported assets, plus the final one.
    EXPECT_EQ(drain(rx_).size(), 2u * 3 + 1);
}

// Two assets whose files coincide: the one earlier in the request keeps them, the other reads
// Error and is not written, whichever job happens to run first; a model a world brings along
// comes after every requested asset.
TEST_F(GameExport, OfAssetsWritingOneFileTheFirstInRequestOrderKeepsIt) {
    FakeAsset world = make(FakeKind::World);
    world.references = {5};
    game_.add(1, std::move(world));
    for (AssetId k = 2; k <= 5; ++k) game_.add(k, make(FakeKind::Model));
    const std::map<AssetId, std::string> files = {{2, "models/coll"}, {3, "models/coll"}, {4, "other"},
                                                  {5, "models/coll"}};
    std::mutex m;
    std::vector<AssetId> written;
    // Each model claims its one file from the map, and any other asset claims none.
    game_.on_claims = [&](const FakeAsset& a) {
        for (AssetId k = 2; k <= 5; ++k)
            if (&game_.asset(k) == &a) return std::vector<std::string>{files.at(k)};
        return std::vector<std::string>{};
    };
    game_.on_export = [&](const FakeAsset& a, const auto&) {
        std::lock_guard lock(m);
        for (AssetId k = 1; k <= 5; ++k)
            if (&game_.asset(k) == &a) written.push_back(k);
        return true;
    };
    struct Case {
        std::vector<std::uint64_t> rows;
        AssetId keeper;
    };
    // Trace: rows {2,0,1,3} give keys 3,1,2,4, so 3 keeps "models/coll". Rows {0,1,3,2} give
    // 1,2,4,3, so 2 keeps it. Rows {0,3} give 1,4, and model 5, brought by the world, is the only
    // claimant.
    for (const Case& c : {Case{{2, 0, 1, 3}, 3}, Case{{0, 1, 3, 2}, 2}, Case{{0, 3}, 5}}) {
        written.clear();
        for (AssetId k = 1; k <= 5; ++k) game_.asset(k).status.store(AssetStatus::Loaded);
        game_.export_assets(Settings{}, tx_, game_.prepare_export(c.rows));
        for (const AssetId k : {2, 3, 5}) {
            if (game_.asset(k).status.load() == AssetStatus::Loaded) continue;  // not in this run
            EXPECT_EQ(game_.asset(k).status.load(), k == c.keeper ? AssetStatus::Exported : AssetStatus::Error)
                << "asset " << k << ", keeper " << c.keeper;
            EXPECT_EQ(std::count(written.begin(), written.end(), k), k == c.keeper ? 1 : 0) << k;
        }
        EXPECT_EQ(game_.asset(1).status.load(), AssetStatus::Exported);
        // Row 3 is key 4, whose file "other" clashes with none.
        if (std::find(c.rows.begin(), c.rows.end(), 3u) != c.rows.end()) {
            EXPECT_EQ(game_.asset(4).status.load(), AssetStatus::Exported);
        }
    }
}

// Jobs fan out over the pool themselves (a model's formats); that must finish on two cores too.
TEST_F(GameExport, NestedParallelWorkInJobsCompletes) {
    for (AssetId k = 0; k < 64; ++k) game_.add(k, make(FakeKind::Model));
    game_.on_export = [](const FakeAsset&, const auto&) {
        std::atomic<int> sum{0};
        threads::parallel_for(0, 200, [&](int i) { sum += i; });
        // The sum of 0 to 199 is 19900, so any other value means an iteration was lost.
        return sum.load() == 19900;
    };
    std::vector<std::uint64_t> rows(64);
    for (std::uint64_t r = 0; r < rows.size(); ++r) rows[r] = r;
    // From a pool thread, as the export job runs.
    std::promise<void> done;
    threads::spawn([&] {
        game_.export_assets(Settings{}, tx_, game_.prepare_export(rows));
        done.set_value();
    });
    // The 120-second wait turns a hang of the nested pool work into a failure.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    for (AssetId k = 0; k < 64; ++k) EXPECT_EQ(game_.asset(k).status.load(), AssetStatus::Exported);
}

TEST(ExportProgressMessage, DroppedWithoutAReceiver) {
    // A default sender has no channel, and the message is dropped without error.
    post_export_progress(ControllerSender(), 50, false);
    auto [tx, rx] = make_channel<Message>();
    post_export_progress(tx, 42, true);
    const auto m = rx.try_receive();
    ASSERT_TRUE(m);
    const auto* p = std::get_if<Message::ExportProgress>(&m->value);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->percent, 42u);
    EXPECT_TRUE(p->finished);
}

}  // namespace
}  // namespace mirrel::app
