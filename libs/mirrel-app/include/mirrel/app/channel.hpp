#pragma once
// An unbounded multi-producer queue with one receiving end. Senders never block; the receiver
// blocks on a condition variable. The element type may still be incomplete where senders and
// receivers are declared, copied or destroyed: only sending and receiving need it complete.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mirrel::app {

namespace detail {

// The part of a channel that does not depend on the element type.
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t senders = 0;
    bool receiver_alive = true;
    bool closed = false;  // the receiver takes nothing more

    void add_sender() {
        std::lock_guard lock(mutex);
        ++senders;
    }
    void drop_sender() {
        bool last = false;
        {
            std::lock_guard lock(mutex);
            last = --senders == 0;
        }
        if (last) ready.notify_all();
    }
    void drop_receiver() {
        std::lock_guard lock(mutex);
        receiver_alive = false;
        closed = true;
    }
};

template <typename T>
struct ChannelState : ChannelCore {
    std::deque<T> queue;
};

}  // namespace detail

template <typename T>
class ChannelReceiver;

// A sending end; copies are further senders of the same channel. A default-constructed sender
// belongs to no channel and drops everything it is given.
template <typename T>
class ChannelSender {
public:
    ChannelSender() = default;
    ChannelSender(const ChannelSender& other) : core_(other.core_), state_(other.state_) {
        if (core_) core_->add_sender();
    }
    ChannelSender(ChannelSender&& other) noexcept
        : core_(std::move(other.core_)), state_(std::exchange(other.state_, nullptr)) {}
    ChannelSender& operator=(const ChannelSender& other) {
        if (this != &other) *this = ChannelSender(other);
        return *this;
    }
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    ~ChannelSender() { release(); }

    // Queues the value. Returns false, dropping the value, when the receiver is gone or closed
    // or the sender belongs to no channel.
    bool send(T value) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

    // True when a send would be dropped.
    bool is_closed() const {
        if (!core_) return true;
        std::lock_guard lock(core_->mutex);
        return core_->closed;
    }

    bool same_channel(const ChannelSender& other) const { return core_ == other.core_; }

private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();

    ChannelSender(std::shared_ptr<detail::ChannelCore> core, detail::ChannelState<T>* state)
        : core_(std::move(core)), state_(state) {
        core_->add_sender();
    }
    void release() noexcept {
        if (core_) core_->drop_sender();
        core_.reset();
        state_ = nullptr;
    }

    // Shares ownership with the typed state; kept as the core so that copying and destroying a
    // sender never needs T.
    std::shared_ptr<detail::ChannelCore> core_;
    detail::ChannelState<T>* state_ = nullptr;
};

// The receiving end; move-only. Destroying it makes every later send fail.
template <typename T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    ChannelReceiver(ChannelReceiver&& other) noexcept
        : core_(std::move(other.core_)), state_(std::exchange(other.state_, nullptr)) {}
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            release();
            core_ = std::move(other.core_);
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { release(); }

    // Waits for the next value; none once every sender is gone (or the channel was closed) and
    // the queue is empty.
    std::optional<T> receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || finished(); });
        return pop(lock);
    }

    // The next value if one is queued now.
    std::optional<T> try_receive() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        return pop(lock);
    }

    // Waits at most `timeout` for the next value.
    template <typename Rep, typename Period>
    std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout,
                               [&] { return !state_->queue.empty() || finished(); });
        return pop(lock);
    }

    // Refuses every further send; values already queued can still be received.
    void close() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->closed = true;
        }
        core_->ready.notify_all();
    }

    // True when no value is queued and none can arrive any more.
    bool is_finished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && finished();
    }

private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();

    ChannelReceiver(std::shared_ptr<detail::ChannelCore> core, detail::ChannelState<T>* state)
        : core_(std::move(core)), state_(state) {}

    bool finished() const { return state_->senders == 0 || state_->closed; }

    std::optional<T> pop(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        return value;
    }

    void release() noexcept {
        if (core_) core_->drop_receiver();
        core_.reset();
        state_ = nullptr;
    }

    std::shared_ptr<detail::ChannelCore> core_;
    detail::ChannelState<T>* state_ = nullptr;
};

template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    detail::ChannelState<T>* raw = state.get();
    std::shared_ptr<detail::ChannelCore> core = std::move(state);
    return {ChannelSender<T>(core, raw), ChannelReceiver<T>(core, raw)};
}

}  // namespace mirrel::app
