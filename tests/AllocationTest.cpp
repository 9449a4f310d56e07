// The global operator new is replaced in this test program, so that a test can make the next
// allocation fail and can count the allocations still live.

#include "MyArray.h"
#include "MyEntity.h"
#include "MyManager.h"
#include "QuietEntities.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): the state of operator new
bool failNextAllocation = false;
long liveAllocations = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void* Allocate(std::size_t size)
{
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    ++liveAllocations;
    return block;
}

void Free(void* block) noexcept
{
    if (block != nullptr) {
        --liveAllocations;
        std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    }
}

}  // namespace

// NOLINTBEGIN(misc-new-delete-overloads): the set this program's code and libraries call
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept
{
    Free(block);
}
void operator delete[](void* block) noexcept
{
    Free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept
{
    Free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept
{
    Free(block);
}
// NOLINTEND(misc-new-delete-overloads)

namespace {

// Entities 0 to count - 1, with keys that make the listing order depend on the tree's shape.
void MakeEntities(QuietEntities& entities, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        entities.Make(static_cast<unsigned int>(i % 3 + 1), static_cast<int>(i));
    }
}

void AddFirst(CMyArray& array, QuietEntities& entities, std::size_t count)
{
    CaptureStdout([&] {
        for (std::size_t i = 0; i < count; ++i) {
            array.AddEntity(&entities[i]);
        }
    });
}

std::string Listing(CMyArray& array)
{
    return CaptureStdout([&] { array.PrintEntity(); });
}

// Every collection size up to a few hundred, so that the additions which need new node storage
// (the first, and those that fill a block) are among them.
TEST(ArrayAllocationFailure, LeavesTheCollectionAsItWasAndStillWorking)
{
    constexpr std::size_t kMostEntries = 300;
    QuietEntities entities;
    MakeEntities(entities, kMostEntries + 1);
    int failedWhenEmpty = 0;
    int failedWithEntries = 0;
    for (std::size_t held = 0; held < kMostEntries; ++held) {
        CMyArray array;
        AddFirst(array, entities, held);
        const std::string before = Listing(array);

        bool threw = false;
        const std::string trace = CaptureStdout([&] {
            failNextAllocation = true;
            try {
                array.AddEntity(&entities[held]);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            failNextAllocation = false;  // still set if the addition needed no allocation
        });
        if (!threw) {
            continue;
        }
        (held == 0 ? failedWhenEmpty : failedWithEntries) += 1;
        SCOPED_TRACE("failed addition to " + std::to_string(held) + " entries");
        EXPECT_EQ(trace, "CMyArray::AddEntity() " + std::to_string(held % 3 + 1) + " " +
                             std::to_string(held) + "\n")
            << "the trace comes before the allocation";
        EXPECT_EQ(Listing(array), before) << "a failed addition must leave the listing as it was";

        CaptureStdout([&] { array.AddEntity(&entities[held]); });
        CMyArray unfailed;
        AddFirst(unfailed, entities, held + 1);
        EXPECT_EQ(Listing(array), Listing(unfailed)) << "the next addition must still work";
    }
    EXPECT_EQ(failedWhenEmpty, 1) << "the first addition must allocate";
    EXPECT_GE(failedWithEntries, 1) << "no addition to a non-empty collection allocated";
}

TEST(Ownership, TheManagerFreesItsCollectionAndTheCollectionEveryNode)
{
    constexpr long kEntries = 1000;
    QuietEntities entities;
    MakeEntities(entities, kEntries);
    const long before = liveAllocations;
    {
        CMyManager manager(new CMyArray());
        CaptureStdout([&] {
            for (std::size_t i = 0; i < kEntries; ++i) {
                manager.AddEntity(&entities[i]);
            }
        });
        const long held = liveAllocations - before;
        EXPECT_GT(held, 0);
        // A heap chunk per node would cost 48 bytes for 40 of node.
        EXPECT_LE(held, kEntries / 25) << "nodes must be allocated many at a time";
    }
    EXPECT_EQ(liveAllocations, before) << "allocations left after the manager was destroyed";
}

}  // namespace
