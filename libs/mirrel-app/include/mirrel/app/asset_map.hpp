#pragma once
// A game's asset map: asset keys to assets. Assets lie in blocks that never move, in the order
// of their first insertion; an open-addressing table of positions finds them by key. A load of
// hundreds of thousands of assets thus makes no allocation per asset, a replaced asset keeps its
// place, and iteration follows the order the assets arrived in.

#include "mirrel/app/asset_manager.hpp"
#include "mirrel/threads/pool.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace mirrel::app {

namespace detail {
// A multiplier chosen once per process: keys come from game files, so their placement in the
// table must not be predictable from the file alone.
std::uint64_t asset_map_hash_seed();
}  // namespace detail

template <typename Asset>
class AssetMap {
public:
    using key_type = AssetId;
    using mapped_type = Asset;
    using value_type = std::pair<const AssetId, Asset>;

    template <bool Const>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = AssetMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using Map = std::conditional_t<Const, const AssetMap, AssetMap>;

        Iterator() = default;
        Iterator(Map* map, std::size_t position) : map_(map), position_(position) {}
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : map_(other.map_), position_(other.position_) {}

        reference operator*() const { return map_->item(position_); }
        pointer operator->() const { return &map_->item(position_); }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++position_;
            return before;
        }
        std::size_t position() const { return position_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.position_ == b.position_; }

    private:
        friend class Iterator<!Const>;
        Map* map_ = nullptr;
        std::size_t position_ = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    AssetMap() = default;
    AssetMap(AssetMap&& other) noexcept { swap(other); }
    AssetMap& operator=(AssetMap&& other) noexcept {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    AssetMap(const AssetMap&) = delete;
    AssetMap& operator=(const AssetMap&) = delete;
    ~AssetMap() { clear(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // The asset at `position` (0 to size() - 1), in the order of first insertion.
    value_type& item(std::size_t position) { return slot(position).value; }
    const value_type& item(std::size_t position) const {
        return blocks_[position >> kBlockShift][position & kBlockMask].value;
    }

    iterator find(AssetId key) { return {this, lookup(key)}; }
    const_iterator find(AssetId key) const { return {this, lookup(key)}; }
    bool contains(AssetId key) const { return lookup(key) != size_; }
    const Asset& at(AssetId key) const {
        const std::size_t position = lookup(key);
        if (position == size_) throw std::out_of_range("no asset with this key");
        return item(position).second;
    }
    Asset& at(AssetId key) {
        const std::size_t position = lookup(key);
        if (position == size_) throw std::out_of_range("no asset with this key");
        return item(position).second;
    }

    // Room for `n` assets without growing the table.
    void reserve(std::size_t n) {
        if (n * 10 > table_.size() * 7) rehash(table_size_for(n));
        keys_.reserve(n);
    }

    // Inserts when the key is new; otherwise leaves the map as it is.
    std::pair<iterator, bool> emplace(AssetId key, Asset asset) {
        const std::size_t found = lookup(key);
        if (found != size_) return {iterator(this, found), false};
        return {iterator(this, append(key, std::move(asset))), true};
    }

    // Inserts when the key is new; otherwise replaces the asset in its place.
    std::pair<iterator, bool> insert_or_assign(AssetId key, Asset asset) {
        const std::size_t found = lookup(key);
        if (found != size_) {
            item(found).second = std::move(asset);
            return {iterator(this, found), false};
        }
        return {iterator(this, append(key, std::move(asset))), true};
    }

    // The same as insert_or_assign(key_of(i), make(i)) for i from 0 to n - 1, one after the
    // other, but with the assets made and put in place on the pool: only the keys are placed in
    // turn. `make` is called once for each i whose asset stays (not for one a later i of the same
    // key replaces), from any pool thread, and must not throw.
    template <typename KeyOf, typename Make>
    void insert_or_assign_all(std::size_t n, KeyOf&& key_of, Make&& make) {
        // Everything that can fail is done before the map changes.
        reserve(size_ + n);
        std::vector<std::uint32_t> targets(n);
        std::vector<std::uint8_t> stays(n, 0);
        while ((size_ + n + kBlockMask) >> kBlockShift > blocks_.size())
            blocks_.push_back(std::make_unique<Slot[]>(kBlockSize));
        if (size_ + n > kMaxSize) throw std::length_error("too many assets");

        // Where each asset goes: its key's position, new keys after the end in order of arrival.
        const std::size_t first_new = size_;
        std::size_t end = size_;
        for (std::size_t i = 0; i < n; ++i) {
            const AssetId key = key_of(i);
            std::size_t position = lookup_below(key, end);
            if (position == end) {
                keys_.push_back(key);
                place(key, end);
                position = end++;
            }
            targets[i] = static_cast<std::uint32_t>(position);
        }
        // Of several assets for one position, the last one stays.
        std::vector<bool> seen(end, false);
        for (std::size_t i = n; i-- > 0;) {
            if (seen[targets[i]]) continue;
            seen[targets[i]] = true;
            stays[i] = 1;
        }
        threads::parallel_for(std::size_t{0}, n, [&](std::size_t i) noexcept {
            if (!stays[i]) return;
            const std::size_t position = targets[i];
            if (position >= first_new)
                new (&slot(position).value) value_type(keys_[position], make(i));
            else
                slot(position).value.second = make(i);
        });
        size_ = end;
    }

    void clear() {
        for (std::size_t i = 0; i < size_; ++i) item(i).~value_type();
        size_ = 0;
        blocks_.clear();
        table_.clear();
        keys_.clear();
    }

private:
    static constexpr std::size_t kBlockShift = 10;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
    static constexpr std::size_t kBlockMask = kBlockSize - 1;
    static constexpr std::size_t kMaxSize = 0xfffffffeu;

    union Slot {
        Slot() {}
        ~Slot() {}
        value_type value;
    };

    Slot& slot(std::size_t position) { return blocks_[position >> kBlockShift][position & kBlockMask]; }

    // Table words: the position + 1 in the low half (0: free), the hash's high half above, so
    // that most probes are decided without looking at a key.
    std::uint64_t hash(AssetId key) const { return (key ^ (key >> 29)) * seed_; }

    // At most 70 % full, which keeps linear probes short.
    static std::size_t table_size_for(std::size_t n) {
        std::size_t size = 16;
        while (size * 7 < n * 10) size *= 2;
        return size;
    }

    std::size_t lookup(AssetId key) const { return lookup_below(key, size_); }

    // The key's position among the first `end` keys, or `end`.
    std::size_t lookup_below(AssetId key, std::size_t end) const {
        if (table_.empty()) return end;
        const std::uint64_t h = hash(key);
        const std::uint64_t tag = h & 0xffffffff00000000ull;
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
            const std::uint64_t word = table_[i];
            if (word == 0) return end;
            if ((word & 0xffffffff00000000ull) == tag) {
                const std::size_t position = static_cast<std::size_t>(word & 0xffffffffu) - 1;
                if (position < end && keys_[position] == key) return position;
            }
        }
    }

    void place(AssetId key, std::size_t position) {
        const std::uint64_t h = hash(key);
        const std::size_t mask = table_.size() - 1;
        std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
        while (table_[i] != 0) i = (i + 1) & mask;
        table_[i] = (h & 0xffffffff00000000ull) | (static_cast<std::uint64_t>(position) + 1);
    }

    void rehash(std::size_t table_size) {
        table_.assign(table_size, 0);
        for (std::size_t i = 0; i < keys_.size(); ++i) place(keys_[i], i);
    }

    std::size_t append(AssetId key, Asset&& asset) {
        if (size_ >= kMaxSize) throw std::length_error("too many assets");
        if ((size_ + 1) * 10 > table_.size() * 7) rehash(table_size_for((size_ + 1) * 2));
        if ((size_ >> kBlockShift) >= blocks_.size()) blocks_.push_back(std::make_unique<Slot[]>(kBlockSize));
        const std::size_t position = size_;
        keys_.push_back(key);
        new (&slot(position).value) value_type(key, std::move(asset));
        ++size_;
        place(key, position);
        return position;
    }

    void swap(AssetMap& other) noexcept {
        std::swap(blocks_, other.blocks_);
        std::swap(table_, other.table_);
        std::swap(keys_, other.keys_);
        std::swap(size_, other.size_);
        std::swap(seed_, other.seed_);
    }

    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::vector<std::uint64_t> table_;
    // The key of each position, beside the assets: probes and table growth read these alone.
    std::vector<AssetId> keys_;
    std::size_t size_ = 0;
    std::uint64_t seed_ = detail::asset_map_hash_seed();
};

}  // namespace mirrel::app
