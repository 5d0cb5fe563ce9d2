// The hash tables the note builder looks ids, positions and spots up in: open
// addressing with linear probing in one array, at most half full. A node-based table
// makes (and later frees) one allocation per key, which cost the reader of a chart of
// a few thousand notes about a third of its time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qs::chart_json {

// Key and Value are plain values (default-constructible, copyable); Hash gives a
// well-mixed size_t (its low bits pick the slot).
template <class Key, class Value, class Hash>
class FlatMap {
public:
    explicit FlatMap(std::size_t expected = 0) { reserve(expected); }

    void reserve(std::size_t n) {
        if (2 * n > slots_.size()) rehash(capacity_for(n));
    }
    std::size_t size() const { return count_; }

    // The value of `key`, value-initialised and added when absent; `added` tells which.
    Value& get_or_add(const Key& key, bool& added) {
        if (2 * (count_ + 1) > slots_.size()) rehash(capacity_for(count_ + 1));
        Slot& s = slots_[slot_of(key)];
        added = !s.used;
        if (added) {
            s.used = true;
            s.key = key;
            s.value = Value{};
            ++count_;
        }
        return s.value;
    }
    Value& operator[](const Key& key) {
        bool added = false;
        return get_or_add(key, added);
    }
    // The value of `key`, or nullptr.
    const Value* find(const Key& key) const {
        if (count_ == 0) return nullptr;
        const Slot& s = slots_[slot_of(key)];
        return s.used ? &s.value : nullptr;
    }
    Value* find(const Key& key) {
        return const_cast<Value*>(std::as_const(*this).find(key));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    std::vector<Slot> slots_;  // a power of two in size, or empty
    std::size_t count_ = 0;

    // Where `key` is, or the free slot where it would go.
    std::size_t slot_of(const Key& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = Hash{}(key) & mask;
        while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask;
        return i;
    }
    static std::size_t capacity_for(std::size_t n) {
        std::size_t c = 16;
        while (c < 2 * n) c *= 2;
        return c;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        for (const Slot& s : old)
            if (s.used) slots_[slot_of(s.key)] = s;
    }
};

// A set is a map whose value says nothing.
template <class Key, class Hash>
class FlatSet {
public:
    explicit FlatSet(std::size_t expected = 0) : map_(expected) {}
    void reserve(std::size_t n) { map_.reserve(n); }
    std::size_t size() const { return map_.size(); }
    // True when `key` was not in the set.
    bool insert(const Key& key) {
        bool added = false;
        map_.get_or_add(key, added);
        return added;
    }
    bool contains(const Key& key) const { return map_.find(key) != nullptr; }

private:
    struct Nothing {};
    FlatMap<Key, Nothing, Hash> map_;
};

}  // namespace qs::chart_json
