/*
 * Checks the channel built by make_channel: many copyable senders and one receiver. Values arrive
 * in sending order, and receive returns nullopt once every sender is gone or the channel is closed
 * and drained. Sending fails after the receiver closes or is destroyed. The cases also cover
 * senders of a type completed later, non-blocking and timed receives, and per-producer order
 * across four threads.
 */
#include "mirrel/app/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mirrel::app {
namespace {

// Declared before its definition: holders of senders must compile with an incomplete type.
struct Later;
struct Holder {
    ChannelSender<Later> sender;
    std::optional<ChannelSender<Later>> maybe;
};
struct Later {
    int value = 0;
};

TEST(Channel, WorksWithATypeCompletedLater) {
    auto [tx, rx] = make_channel<Later>();
    // Both the plain member and the optional one hold copies of tx.
    Holder holder{tx, tx};
    Holder copy = holder;
    EXPECT_TRUE(copy.sender.send(Later{7}));
    EXPECT_EQ(rx.receive()->value, 7);
}

TEST(Channel, DeliversInOrderAndEndsWhenEverySenderIsGone) {
    auto [tx, rx] = make_channel<int>();
    {
        ChannelSender<int> second = tx;
        EXPECT_TRUE(tx.send(1));
        EXPECT_TRUE(second.send(2));
        EXPECT_TRUE(second.same_channel(tx));
    }
    // Assigning a default sender drops the last live sender, so after the two queued values
    // receive returns nullopt instead of blocking.
    tx = ChannelSender<int>();
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), 2);
    EXPECT_EQ(rx.receive(), std::nullopt);
    EXPECT_TRUE(rx.is_finished());
}

TEST(Channel, SendingFailsOnceTheReceiverIsGoneOrClosed) {
    auto [tx, rx] = make_channel<int>();
    rx.close();
    EXPECT_FALSE(tx.send(1));
    EXPECT_TRUE(tx.is_closed());

    ChannelSender<int> placeholder;
    {
        auto channel = make_channel<int>();
        // The pair, receiver included, is destroyed at the end of the block, so the kept sender's
        // send fails.
        placeholder = channel.first;
    }
    EXPECT_FALSE(placeholder.send(1));
    // A default-constructed sender belongs to no channel and cannot send.
    EXPECT_FALSE(ChannelSender<int>().send(1));
}

TEST(Channel, ClosingKeepsQueuedValues) {
    auto [tx, rx] = make_channel<int>();
    tx.send(5);
    rx.close();
    // Closing stops new sends, but the queued 5 can still be received.
    EXPECT_EQ(rx.try_receive(), 5);
    EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(Channel, TryAndTimedReceiveDoNotWaitForever) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_EQ(rx.receive_for(std::chrono::milliseconds(20)), std::nullopt);
    // The thread captures its own copy of tx, so that sender lives as long as the thread.
    std::thread late([tx = tx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        tx.send(3);
    });
    EXPECT_EQ(rx.receive_for(std::chrono::seconds(30)), 3);
    late.join();
}

TEST(Channel, ManyProducersKeepTheirOwnOrder) {
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int kProducers = 4;
    constexpr int kEach = 150;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([p, sender = tx] {
            for (int i = 0; i < kEach; ++i) sender.send({p, i});
        });
    // Dropping the main sender leaves only the producers' copies, so the loop below ends once all
    // four producers have finished and their senders are gone.
    tx = {};
    std::vector<int> next(kProducers, 0);
    int received = 0;
    while (auto m = rx.receive()) {
        // Producers interleave, but each producer's values arrive in its own order.
        EXPECT_EQ(m->second, next[m->first]++);
        ++received;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(received, kProducers * kEach);
}

}  // namespace
}  // namespace mirrel::app
