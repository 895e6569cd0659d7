/*
 * Checks that Vorq::Handle owns one Windows handle. It starts as INVALID_HANDLE_VALUE, Close and
 * destruction close a held handle and leave it empty, Reset closes what it held before taking a
 * new value, and null is never valid. Real unnamed events supply the handles, and the tests probe
 * each one with GetHandleInformation after each step.
 */
#include <devicelib/Handle.h>

#include <gtest/gtest.h>

namespace
{

// GetHandleInformation fails on a handle that is no longer open, so a false result here is how the
// tests see that a handle was closed.
bool IsOpenHandle(HANDLE raw)
{
    DWORD flags = 0;
    return GetHandleInformation(raw, &flags) != FALSE;
}

HANDLE NewEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// Lets a test put a raw value into the handle as a careless owner could.
class RawHandle : public Vorq::Handle
{
public:
    // Writes the protected member directly, bypassing Reset, so null can be stored as is.
    void Hold(HANDLE raw) { handle = raw; }
};

// An owner built on the handle, as the ASIO driver's events are, storing raw handles the checked way.
class OwnedHandle : public Vorq::Handle
{
public:
    using Vorq::Handle::Reset;
};

TEST(Handle, NewHandleIsEmpty)
{
    Vorq::Handle handle;
    EXPECT_EQ(handle.Get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.IsValid());
    handle.Close();
    handle.Close();
    EXPECT_EQ(handle.Get(), INVALID_HANDLE_VALUE);
}

TEST(Handle, CloseClosesOnceAndEmpties)
{
    const HANDLE raw = NewEvent();
    ASSERT_TRUE(IsOpenHandle(raw));
    OwnedHandle handle;
    handle.Reset(raw);
    EXPECT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Get(), raw);
    handle.Close();
    EXPECT_FALSE(IsOpenHandle(raw));
    EXPECT_EQ(handle.Get(), INVALID_HANDLE_VALUE);
    handle.Close();
    EXPECT_FALSE(handle.IsValid());
}

TEST(Handle, DestructionCloses)
{
    const HANDLE raw = NewEvent();
    {
        OwnedHandle handle;
        handle.Reset(raw);
    }
    EXPECT_FALSE(IsOpenHandle(raw));
}

TEST(Handle, ResetClosesThePreviousHandleAndRefusesNonHandles)
{
    const HANDLE first = NewEvent();
    const HANDLE second = NewEvent();
    OwnedHandle handle;
    handle.Reset(first);
    handle.Reset(second);
    EXPECT_FALSE(IsOpenHandle(first));
    EXPECT_EQ(handle.Get(), second);

    // Reset with null still closes the previous handle, but it stores INVALID_HANDLE_VALUE rather
    // than null.
    handle.Reset(nullptr);
    EXPECT_FALSE(IsOpenHandle(second));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(handle.Get(), INVALID_HANDLE_VALUE);
    handle.Reset(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.IsValid());
}

TEST(Handle, NullIsNeverValid)
{
    RawHandle handle;
    handle.Hold(nullptr);
    EXPECT_FALSE(handle.IsValid());
    handle.Close();
    EXPECT_EQ(handle.Get(), nullptr) << "nothing was closed, so nothing was emptied";
    // Puts back the empty value that Close leaves alone before the handle goes out of scope.
    handle.Hold(INVALID_HANDLE_VALUE);
}

} // namespace
