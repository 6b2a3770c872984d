// The process-wide object registry behind ObjectId: paged slots with generations, lock-free lookups.
#include "engine/core/object.h"

#include "engine/core/assert.h"

#include <atomic>
#include <mutex>

namespace engine {
namespace {

// An id is (generation << 32) | (slot + 1). Pages are allocated once and never freed or moved, so a lookup
// needs no lock: it reads the page pointer, then the slot's generation and object.
constexpr uint32_t PAGE_BITS = 12;
constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
constexpr uint32_t MAX_PAGES = 1u << 14;  // 64 Mi objects alive at once
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

struct Slot
{
    std::atomic<Object*> object{nullptr};
    std::atomic<uint32_t> generation{1};
    uint32_t next_free = NO_SLOT;  // guarded by g_mutex
};

constinit std::atomic<Slot*> g_pages[MAX_PAGES]{};
constinit std::mutex g_mutex;
constinit uint32_t g_free_head = NO_SLOT;  // guarded by g_mutex
constinit uint32_t g_slot_count = 0;       // guarded by g_mutex
constinit std::atomic<size_t> g_live{0};

Slot& slot_at(uint32_t index)
{
    return g_pages[index >> PAGE_BITS].load(std::memory_order_acquire)[index & (PAGE_SIZE - 1)];
}

ObjectId register_object(Object* object)
{
    std::lock_guard lock(g_mutex);
    uint32_t index = g_free_head;
    if (index != NO_SLOT)
    {
        g_free_head = slot_at(index).next_free;
    }
    else
    {
        index = g_slot_count;
        const uint32_t page = index >> PAGE_BITS;
        VT_ASSERT(page < MAX_PAGES, "Object: registry full");
        if (g_pages[page].load(std::memory_order_relaxed) == nullptr)
        {
            // Pages live for the whole process; lookups may read them at any time without a lock.
            g_pages[page].store(new Slot[PAGE_SIZE], std::memory_order_release);
        }
        ++g_slot_count;
    }
    Slot& slot = slot_at(index);
    slot.object.store(object, std::memory_order_release);
    g_live.fetch_add(1, std::memory_order_relaxed);
    return (static_cast<uint64_t>(slot.generation.load(std::memory_order_relaxed)) << 32) | (index + 1ull);
}

void unregister_object(ObjectId id)
{
    const uint32_t index = static_cast<uint32_t>(id & 0xFFFFFFFFu) - 1;
    std::lock_guard lock(g_mutex);
    Slot& slot = slot_at(index);
    slot.object.store(nullptr, std::memory_order_release);
    uint32_t next_generation = slot.generation.load(std::memory_order_relaxed) + 1;
    if (next_generation == 0)
    {
        // After 2^32 lives the slot is retired rather than wrapped, so an old id can never resolve again.
        slot.generation.store(0, std::memory_order_release);
        g_live.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    slot.generation.store(next_generation, std::memory_order_release);
    slot.next_free = g_free_head;
    g_free_head = index;
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

Object::Object()
    : _object_id(register_object(this))
{
}

Object::~Object()
{
    unregister_object(_object_id);
}

Object* object_from_id(ObjectId id)
{
    const uint32_t low = static_cast<uint32_t>(id & 0xFFFFFFFFu);
    const uint32_t generation = static_cast<uint32_t>(id >> 32);
    if (low == 0 || generation == 0)
    {
        return nullptr;
    }
    const uint32_t index = low - 1;
    const uint32_t page = index >> PAGE_BITS;
    if (page >= MAX_PAGES)
    {
        return nullptr;
    }
    Slot* slots = g_pages[page].load(std::memory_order_acquire);
    if (slots == nullptr)
    {
        return nullptr;
    }
    Slot& slot = slots[index & (PAGE_SIZE - 1)];
    if (slot.generation.load(std::memory_order_acquire) != generation)
    {
        return nullptr;
    }
    Object* object = slot.object.load(std::memory_order_acquire);
    // Another thread may have freed the object and given the slot to a new one between the two loads; the
    // new object is published after the generation moved on, so reading the generation again tells.
    if (slot.generation.load(std::memory_order_acquire) != generation)
    {
        return nullptr;
    }
    return object;
}

size_t live_object_count()
{
    return g_live.load(std::memory_order_relaxed);
}

}  // namespace engine
