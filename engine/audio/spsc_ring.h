// SpscRing: a fixed-size lock-free queue between exactly one producer thread and one consumer thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace engine {

/// Bounded single-producer/single-consumer queue of trivially copyable items. Nothing in it blocks: a push
/// stores what fits and reports how much, a pop takes what is there. One thread pushes, one thread pops; the
/// two may run at the same time without a lock. `clear()` belongs to the consumer (it drops what is queued
/// by catching the read index up with the write index).
template <class T>
class SpscRing
{
public:
    explicit SpscRing(size_t capacity = 0) { reset(capacity); }

    /// Resizes and empties; only while neither side is running.
    void reset(size_t capacity)
    {
        _slots.assign(capacity + 1, T{});
        _read.store(0, std::memory_order_relaxed);
        _write.store(0, std::memory_order_relaxed);
    }

    [[nodiscard]] size_t capacity() const { return _slots.empty() ? 0 : _slots.size() - 1; }

    /// Items queued now (exact for the consumer, a lower bound for the producer).
    [[nodiscard]] size_t available_read() const
    {
        const size_t w = _write.load(std::memory_order_acquire);
        const size_t r = _read.load(std::memory_order_acquire);
        return w >= r ? w - r : w + _slots.size() - r;
    }

    /// Free room now (exact for the producer, a lower bound for the consumer).
    [[nodiscard]] size_t available_write() const { return capacity() - available_read(); }

    /// Producer: queues up to `count` items and returns how many were stored.
    size_t push(const T* items, size_t count)
    {
        const size_t n = std::min(count, available_write());
        size_t w = _write.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i)
        {
            _slots[w] = items[i];
            w = w + 1 == _slots.size() ? 0 : w + 1;
        }
        _write.store(w, std::memory_order_release);
        return n;
    }

    /// Consumer: takes up to `count` items into `out` and returns how many were taken.
    size_t pop(T* out, size_t count)
    {
        const size_t n = std::min(count, available_read());
        size_t r = _read.load(std::memory_order_relaxed);
        for (size_t i = 0; i < n; ++i)
        {
            out[i] = _slots[r];
            r = r + 1 == _slots.size() ? 0 : r + 1;
        }
        _read.store(r, std::memory_order_release);
        return n;
    }

    /// Consumer: drops everything queued so far.
    void clear() { _read.store(_write.load(std::memory_order_acquire), std::memory_order_release); }

private:
    std::vector<T> _slots;
    std::atomic<size_t> _read{0};
    std::atomic<size_t> _write{0};
};

}  // namespace engine
