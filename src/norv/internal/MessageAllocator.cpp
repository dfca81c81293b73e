// SPDX-License-Identifier: MIT
#include "norv/internal/MessageAllocator.h"

#include <array>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Recycles small message blocks through a free list per thread and size class, backed by a shared
// depot; sanitizer builds go straight to the global allocator. An allocation takes from the
// thread's own list, then a batch from the depot, then new memory. A free pushes onto the freeing
// thread's list, which passes 64 blocks on when it reaches 128. Blocks do not record their size,
// so FreeMessage must get the size that AllocateMessage was given.
#define NORV_POOL_MESSAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NORV_POOL_MESSAGES 0
#endif
#endif
#ifndef NORV_POOL_MESSAGES
#define NORV_POOL_MESSAGES 1
#endif

namespace lorvat::internal {

#if NORV_POOL_MESSAGES
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClassCount = 16; // blocks of 16 to 256 bytes
constexpr std::size_t kBatchSize = 64;
// The depot keeps up to this many bytes of each size class for reuse, enough
// for a burst of some hundred thousand small messages in flight.
constexpr std::size_t kMaxDepotBytesPerClass = std::size_t{16} << 20;

// The link is stored in the freed block itself, so a granule must be large enough to hold it.
struct FreeBlock {
    FreeBlock* next;
};

struct Batch {
    FreeBlock* head;
    std::size_t count;
};

// Sizes 1 to 16 give class 0, 17 gives 1, 256 gives 15 and 257 gives 16, which is out of range.
// Size 0 wraps to a huge number, so callers test for it.
std::size_t ClassOf(std::size_t size)
{
    return (size + kGranule - 1) / kGranule - 1;
}

std::size_t BlockSize(std::size_t sizeClass)
{
    return (sizeClass + 1) * kGranule;
}

// Every pooled block comes from the global allocator, so the unsized
// release is always right for it.
void FreeList(FreeBlock* head)
{
    while (head) {
        FreeBlock* next = head->next;
        ::operator delete(head);
        head = next;
    }
}

// Never destroyed: threads may return blocks to it during process exit.
class Depot {
public:
    static Depot& Instance()
    {
        static Depot* depot = new Depot();
        return *depot;
    }

    // Overwrites the caller's batch, which must therefore be empty; on false it is left alone.
    bool Take(std::size_t sizeClass, Batch& batch)
    {
        std::lock_guard lock(m_Lock);
        auto& batches = m_Batches[sizeClass];
        if (batches.empty())
            return false;
        batch = batches.back();
        batches.pop_back();
        return true;
    }

    void Give(std::size_t sizeClass, Batch batch)
    {
        {
            std::lock_guard lock(m_Lock);
            auto& batches = m_Batches[sizeClass];
            // Each batch counts as 64 blocks. For 16-byte blocks that is 1024 bytes, so the class
            // stops growing at 16384 batches.
            if (batches.size() * kBatchSize * BlockSize(sizeClass) < kMaxDepotBytesPerClass) {
                batches.push_back(batch);
                return;
            }
        }
        // Outside the lock's scope, so that other threads need not wait while the blocks are
        // released.
        FreeList(batch.head);
    }

private:
    std::mutex m_Lock;
    std::array<std::vector<Batch>, kClassCount> m_Batches;
};

class ThreadCache {
public:
    ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;
    ~ThreadCache()
    {
        // Set before the lists are given away, so that later calls on this thread bypass the dying
        // cache.
        s_CacheGone = true;
        for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
            if (m_Lists[sizeClass].head)
                Depot::Instance().Give(sizeClass, m_Lists[sizeClass]);
    }

    void* Allocate(std::size_t sizeClass)
    {
        Batch& list = m_Lists[sizeClass];
        if (!list.head && !Depot::Instance().Take(sizeClass, list))
            return ::operator new(BlockSize(sizeClass));
        FreeBlock* block = list.head;
        list.head = block->next;
        --list.count;
        // The next block was most likely freed on another thread, whose cache
        // holds its lines: fetching them now, for writing, lets the wait
        // overlap this message's life instead of stalling the next one's
        // construction.
        if (list.head) {
            __builtin_prefetch(list.head, 1);
            __builtin_prefetch(reinterpret_cast<char*>(list.head) + 64, 1);
        }
        return block;
    }

    void Free(void* memory, std::size_t sizeClass)
    {
        Batch& list = m_Lists[sizeClass];
        auto* block = static_cast<FreeBlock*>(memory);
        block->next = list.head;
        list.head = block;
        // Half the list stays behind, so a thread that alternates between freeing and allocating
        // does not take the lock each time.
        if (++list.count >= 2 * kBatchSize)
            Depot::Instance().Give(sizeClass, SplitBatch(list));
    }

private:
    // Cuts off the 64 blocks freed last; the list must hold at least that many. The cut end is set
    // to null because FreeList and Allocate run until they meet it.
    static Batch SplitBatch(Batch& list)
    {
        Batch batch{list.head, kBatchSize};
        FreeBlock* last = list.head;
        for (std::size_t i = 1; i < kBatchSize; ++i)
            last = last->next;
        list.head = last->next;
        list.count -= kBatchSize;
        last->next = nullptr;
        return batch;
    }

    std::array<Batch, kClassCount> m_Lists{};

public:
    // Trivially destructible, so still readable after the cache of an exiting
    // thread is gone (static destructors may free messages then).
    static thread_local bool s_CacheGone;
};

// The library is loaded with its program, so the short form of thread-local
// access serves: a load at a fixed offset, not a call, on every message.
thread_local bool ThreadCache::s_CacheGone __attribute__((tls_model("initial-exec"))) = false;

ThreadCache* Cache()
{
    if (ThreadCache::s_CacheGone)
        return nullptr;
    static thread_local ThreadCache cache __attribute__((tls_model("initial-exec")));
    return &cache;
}

} // namespace

void* AllocateMessage(std::size_t size)
{
    const std::size_t sizeClass = ClassOf(size);
    if (size == 0 || sizeClass >= kClassCount)
        return ::operator new(size);
    ThreadCache* cache = Cache();
    return cache ? cache->Allocate(sizeClass) : ::operator new(BlockSize(sizeClass));
}

void FreeMessage(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    const std::size_t sizeClass = ClassOf(size);
    // Must make the same choice as AllocateMessage: a block of size 0 or above 256 bytes fits no
    // list. Without a cache, even a pooled block can go to the global allocator, where it came
    // from.
    ThreadCache* cache = size == 0 || sizeClass >= kClassCount ? nullptr : Cache();
    if (cache)
        cache->Free(block, sizeClass);
    else
        ::operator delete(block);
}

#else

void* AllocateMessage(std::size_t size)
{
    return ::operator new(size);
}

void FreeMessage(void* block, std::size_t) noexcept
{
    ::operator delete(block);
}

#endif

} // namespace lorvat::internal
