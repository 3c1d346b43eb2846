// Blocks and relocatable handles of the reference host: contents, sizes,
// moving mode with its poisoned old blocks, and the checks that catch a
// block or handle given back wrongly.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/host_harness.h"
#include "support/text_checks.h"
#include "vandrel_host/core/host.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro itself when the address sanitizer is on.
#define HOST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang says it through __has_feature instead. The test stands in an inner #if because a
// preprocessor without __has_feature could not parse the call in the same condition.
#define HOST_TEST_ASAN 1
#endif
#endif

namespace vandrel::host {
namespace {

// The members are public because the misuse table further down reaches them through a plain
// HandlesTest reference, which protected members would not allow from a derived test class.
class HandlesTest : public HostTest {
public:
    // HostTest, the base, is constructed first, so host is there to be asked for its service; h in
    // turn reads handles and must stay declared after it.
    HostHandles* handles = host.handles().service();
    const HostHandlesOps* h = handles->ops;

    // The handle holds the characters without a closing zero, so "abc" gives a size of 3. It comes
    // back unlocked, and the caller has to free it.
    HostHandle filled(const char* text) {
        uint32_t size = static_cast<uint32_t>(std::strlen(text));
        HostHandle handle = h->newHandle(handles, size);
        std::memcpy(h->lockHandle(handles, handle), text, size);
        h->unlockHandle(handles, handle);
        return handle;
    }
};

// A handle of size 0 is still a real handle and not null, so it must be freed like the others. The
// cleared handle has a single byte; reading it as an empty C string works only because that byte
// is zero, since nothing of the handle lies behind it. Freeing null is tried as well.
TEST_F(HandlesTest, NewHandlesHaveTheirSizeAndClearedOnesReadAsZero) {
    HostHandle empty = h->newHandle(handles, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, h->handleSize(handles, empty));
    HostHandle cleared = h->newClearedHandle(handles, 1);
    EXPECT_EQ(1u, h->handleSize(handles, cleared));
    EXPECT_STREQ("", static_cast<char*>(h->lockHandle(handles, cleared)));
    h->unlockHandle(handles, cleared);
    h->freeHandle(handles, empty);
    h->freeHandle(handles, cleared);
    h->freeHandle(handles, nullptr);
}

// Growing from 6 to 64 bytes promises only the first 6, so just those are compared. Shrinking to 3
// compares the whole contents, which also proves the new size. Both modes run because a moved
// block has to be copied while one that stays put may not be.
TEST_F(HandlesTest, ResizeKeepsContentsUpToTheSmallerSize) {
    for (bool moving : {true, false}) {
        host.handles().setMoving(moving);
        HostHandle handle = filled("abcdef");
        ASSERT_NE(0, h->resizeHandle(handles, handle, 64));
        EXPECT_EQ(64u, h->handleSize(handles, handle));
        EXPECT_EQ("abcdef", host.handles().bytes(handle).substr(0, 6)) << "moving " << moving;
        ASSERT_NE(0, h->resizeHandle(handles, handle, 3));
        EXPECT_EQ("abc", host.handles().bytes(handle)) << "moving " << moving;
        h->freeHandle(handles, handle);
    }
}

// The address taken under the first lock is kept on purpose after the unlock, to show that it no
// longer belongs to the handle once a resize has happened.
TEST_F(HandlesTest, MovingModeMovesEveryResizeAndPoisonsTheOldBlock) {
    HostHandle handle = filled("0123456789");
    char* before = static_cast<char*>(h->lockHandle(handles, handle));
    h->unlockHandle(handles, handle);
    ASSERT_NE(0, h->resizeHandle(handles, handle, 10));  // even a resize to the same size moves
    char* after = static_cast<char*>(h->lockHandle(handles, handle));
    h->unlockHandle(handles, handle);
    EXPECT_NE(before, after);
    // memcmp with a count is used because the ten digits have no closing zero.
    EXPECT_EQ(0, std::memcmp(after, "0123456789", 10));
#ifdef HOST_TEST_ASAN
    // The death test runs the write in a child process, so the old block of this process stays
    // untouched and the free at the end goes on as usual.
    EXPECT_DEATH(before[0] = 'x', "use-after-poison");
#else
    EXPECT_EQ(static_cast<char>(0xDB), before[0]) << "the old block reads as poison";
    before[3] = 'x';  // a write through the stale address
    // Nothing stops a write to the old block without the sanitizer; it is found later, when the
    // audit sees that the block no longer reads as poison.
    AuditReport report = host.audit();
    EXPECT_TRUE(mentions(report.violations, "stale address")) << report.report();
    // The damage was done on purpose and would be reported again by the fixture's own audit.
    auditAtTearDown = false;
#endif
    h->freeHandle(handles, handle);
}

// Two locks need two unlocks, and the count goes 2, 1, 0 without a complaint. Only the third
// unlock finds the count at zero and is reported. The violation is cleared at the end because it
// was provoked.
TEST_F(HandlesTest, LocksAreCountedAndAnUnlockWithoutLockIsReported) {
    HostHandle handle = filled("x");
    h->lockHandle(handles, handle);
    h->lockHandle(handles, handle);
    EXPECT_EQ(2, host.handles().lockCount(handle));
    h->unlockHandle(handles, handle);
    h->unlockHandle(handles, handle);
    EXPECT_TRUE(host.probe().violations().empty());
    h->unlockHandle(handles, handle);
    EXPECT_TRUE(mentions(host.probe().violations(), "was not locked"));
    h->freeHandle(handles, handle);
    host.probe().clearViolations();
}

// Each row commits one misuse and names a piece of the message it must cause. The lambdas capture
// nothing, so they convert to plain function pointers and get the fixture as an argument.
TEST_F(HandlesTest, HandlesGivenBackWronglyAreReportedAtOnce) {
    struct Row {
        const char* what;
        void (*misuse)(HandlesTest& t);
        const char* expected;
    } rows[] = {
        {"freed twice",
         [](HandlesTest& t) {
             HostHandle handle = t.filled("a");
             t.h->freeHandle(t.handles, handle);
             t.h->freeHandle(t.handles, handle);
         },
         "freed twice"},
        {"used after free",
         [](HandlesTest& t) {
             HostHandle handle = t.filled("a");
             t.h->freeHandle(t.handles, handle);
             t.h->handleSize(t.handles, handle);
         },
         "already freed"},
        {"freed while locked",
         [](HandlesTest& t) {
             HostHandle handle = t.filled("a");
             t.h->lockHandle(t.handles, handle);
             // No unlock follows, because the handle has already been given up by this free.
             t.h->freeHandle(t.handles, handle);
         },
         "freed while locked"},
        {"resized while locked",
         [](HandlesTest& t) {
             HostHandle handle = t.filled("a");
             t.h->lockHandle(t.handles, handle);
             t.h->resizeHandle(t.handles, handle, 8);
             // After the refused use the row still undoes its lock and frees the handle, so that
             // the resize is the only thing reported.
             t.h->unlockHandle(t.handles, handle);
             t.h->freeHandle(t.handles, handle);
         },
         "resized while locked"},
        {"not a handle", [](HandlesTest& t) { t.h->lockHandle(t.handles, reinterpret_cast<HostHandle>(&t)); },
         "is not a handle"},
    };
    for (const Row& row : rows) {
        // Clearing before each row keeps a message left by an earlier row from satisfying this
        // one.
        host.probe().clearViolations();
        row.misuse(*this);
        EXPECT_TRUE(mentions(host.probe().violations(), row.expected)) << row.what << ":\n"
                                                                       << host.audit().report();
    }
    host.probe().clearViolations();
}

// A lock that is still held is reported along with the handle it belongs to, so one forgotten
// handle shows its size, 3 bytes, and its lock count, 1. The handle is unlocked and freed only
// after the audit has been taken.
TEST_F(HandlesTest, TheAuditListsHandlesNotFreedAndLocksNotUndone) {
    HostHandle kept = filled("abc");
    h->lockHandle(handles, kept);
    AuditReport report = host.audit();
    EXPECT_TRUE(mentions(report.leaks, "handle h")) << report.report();
    EXPECT_TRUE(mentions(report.leaks, "of 3 bytes not freed")) << report.report();
    EXPECT_TRUE(mentions(report.leaks, "locked 1 time(s)")) << report.report();
    h->unlockHandle(handles, kept);
    h->freeHandle(handles, kept);
}

TEST_F(HandlesTest, HostMadeHandlesCarryTheirBytes) {
    // The explicit length of 4 keeps the closing zero in the string; without it the constructor
    // would stop at "url". That is why the size is 4 while text() gives three characters.
    HostHandle handle = host.handles().create(std::string("url\0", 4));
    EXPECT_EQ(4u, h->handleSize(handles, handle));
    EXPECT_EQ("url", host.handles().text(handle));
    h->freeHandle(handles, handle);
    EXPECT_FALSE(host.handles().isLive(handle));
}

class BlocksTest : public HostTest {
protected:
    HostMemory* memory = host.memory().service();
    HostHeap* heap = host.heap().service();
};

// A block of 0 bytes still gets an address of its own and counts as live, so only the 12 byte
// block is looked into for the fill value. Freeing null must leave both counts at 0.
TEST_F(BlocksTest, EachServiceCountsItsOwnBlocks) {
    void* a = memory->ops->allocBlock(memory, 12);
    void* b = heap->ops->allocBlock(heap, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1u, host.memory().liveBlocks());
    EXPECT_EQ(1u, host.heap().liveBlocks());
    EXPECT_EQ(static_cast<char>(0xCD), static_cast<char*>(a)[0]) << "fresh blocks are not zero in test mode";
    memory->ops->freeBlock(memory, a);
    heap->ops->freeBlock(heap, b);
    heap->ops->freeBlock(heap, nullptr);
    EXPECT_EQ(0u, host.memory().liveBlocks() + host.heap().liveBlocks());
}

TEST_F(BlocksTest, HeapAndMemoryAreDistinctServices) {
    void* fromMemory = nullptr;
    void* fromHeap = nullptr;
    HostCallback* callback = host.callback();
    EXPECT_NE(kOk, getInterface(callback, kHostHandlesId, nullptr));
    void* raw = nullptr;
    ASSERT_EQ(kOk, getInterface(callback, kHostHeapId, &raw));
    EXPECT_EQ(static_cast<void*>(heap), raw);
    EXPECT_NE(static_cast<void*>(memory), raw);
    // getInterface handed out a reference along with the pointer, and it is given back here. The
    // heap service itself stays usable through the member.
    heap->ops->Release(heap);
    fromMemory = memory->ops->allocBlock(memory, 4);
    fromHeap = heap->ops->allocBlock(heap, 4);
    // The block goes back through the wrong service on purpose; the host knows which service made
    // it and names both in its message.
    memory->ops->freeBlock(memory, fromHeap);
    EXPECT_TRUE(mentions(host.probe().violations(), "from HostHeap freed through HostMemory"))
        << host.audit().report();
    memory->ops->freeBlock(memory, fromMemory);
    memory->ops->freeBlock(memory, fromMemory);
    EXPECT_TRUE(mentions(host.probe().violations(), "freed twice")) << host.audit().report();
    host.probe().clearViolations();
}

// The kept block is freed after the report is made, so only this audit sees it as a leak.
TEST_F(BlocksTest, TheAuditNamesTheServiceOfABlockNotFreed) {
    void* kept = heap->ops->allocBlock(heap, 40);
    AuditReport report = host.audit();
    EXPECT_TRUE(mentions(report.leaks, "HostHeap: block")) << report.report();
    EXPECT_TRUE(mentions(report.leaks, "of 40 bytes not freed")) << report.report();
    heap->ops->freeBlock(heap, kept);
}

}  // namespace
}  // namespace vandrel::host
