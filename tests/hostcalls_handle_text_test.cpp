// Texts kept in host handles: textToHandle and copyHandle.
#include <gtest/gtest.h>

#include <string>

#include "hostcalls/handle_text.h"
#include "vandrel_host/core/host.h"

using namespace vandrel;

namespace {

// Each test gets its own fixture object, and so its own host: failure rules and call counts set up
// in one test do not reach the next.
class HandleTextTest : public ::testing::Test {
protected:
    // Runs after each test body while host still exists, so a test has to free its handles before
    // it returns.
    void TearDown() override { EXPECT_TRUE(host.audit().clean()) << host.audit().report(); }

    HostHandles* handles() { return host.handles().service(); }

    // The handle's bytes, then the handle is freed.
    std::string contentsAndFree(HostHandle handle) {
        uint32_t size = handles()->ops->handleSize(handles(), handle);
        const char* data = static_cast<const char*>(handles()->ops->lockHandle(handles(), handle));
        // The explicit size keeps zeros inside the text, and the copy is made before the unlock
        // because data is only good while the handle is locked.
        std::string bytes(data, size);
        handles()->ops->unlockHandle(handles(), handle);
        handles()->ops->freeHandle(handles(), handle);
        return bytes;
    }

    host::Host host{{.probe = true, .movingHandles = true}};
};

TEST_F(HandleTextTest, LengthsCutAndPad) {
    struct Case {
        const char* text;
        uint32_t length;
        std::string bytes;
    };
    // A length of 0 takes the whole text and its terminator, so "seventh" gives 7 + 1 = 8 bytes.
    // Any other length is the handle's full size, final zero included.
    const Case cases[] = {
        {"seventh", 0, std::string("seventh\0", 8)},
        {"seventh", 4, std::string("sev\0", 4)},  // k + 1 keeps k characters
        {"seventh", 1, std::string("\0", 1)},
        {"abc", 6, std::string("abc\0\0\0", 6)},  // the rest is zero
        {"", 0, std::string("\0", 1)},
        {"\xE9\x80", 0, std::string("\xE9\x80\0", 3)},
    };
    for (const Case& c : cases) {
        HostHandle handle = textToHandle(handles(), c.text, c.length);
        // Stops here on null, since contentsAndFree uses the handle unchecked.
        ASSERT_NE(nullptr, handle) << c.text << " " << c.length;
        EXPECT_EQ(c.bytes, contentsAndFree(handle)) << c.text << " " << c.length;
    }
}

TEST_F(HandleTextTest, NullsAndFailures) {
    EXPECT_EQ(nullptr, textToHandle(handles(), nullptr, 0));
    EXPECT_EQ(nullptr, textToHandle(nullptr, "a", 0));
    EXPECT_EQ(nullptr, copyHandle(handles(), nullptr));
    host.probe().failOperation("HostHandles.newHandle", 0, 2);
    EXPECT_EQ(nullptr, textToHandle(handles(), "a", 0));
    HostHandle source = textToHandle(handles(), "b", 0);  // the rule is used up after two failures
    EXPECT_EQ(nullptr, source);
    source = textToHandle(handles(), "b", 0);
    ASSERT_NE(nullptr, source);
    // Set only now, after source exists, so that the failure falls on the copy's own allocation.
    host.probe().failOperation("HostHandles.newHandle", 0, 1);
    EXPECT_EQ(nullptr, copyHandle(handles(), source));
    handles()->ops->freeHandle(handles(), source);
}

TEST_F(HandleTextTest, CopiesEveryByteAndUnlocksBoth) {
    // Six bytes put zeros after the terminator: a copy that stopped at the first zero would have
    // only 4.
    HostHandle source = textToHandle(handles(), "abc", 6);
    ASSERT_NE(nullptr, source);
    HostHandle copy = copyHandle(handles(), source);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(source, copy);
    // Compared before contentsAndFree adds lock and unlock calls of its own.
    EXPECT_EQ(host.probe().calls("HostHandles.lockHandle"), host.probe().calls("HostHandles.unlockHandle"));
    EXPECT_EQ(std::string("abc\0\0\0", 6), contentsAndFree(copy));
    EXPECT_EQ(std::string("abc\0\0\0", 6), contentsAndFree(source));
}

TEST_F(HandleTextTest, AnEmptyHandleCopiesToAnEmptyHandle) {
    // Made directly, because textToHandle with length 0 would still store a terminator.
    HostHandle empty = handles()->ops->newHandle(handles(), 0);
    ASSERT_NE(nullptr, empty);
    HostHandle copy = copyHandle(handles(), empty);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0u, handles()->ops->handleSize(handles(), copy));
    handles()->ops->freeHandle(handles(), copy);
    handles()->ops->freeHandle(handles(), empty);
}

}  // namespace
