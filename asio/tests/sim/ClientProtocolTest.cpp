// The streaming-client protocol as the real kernel driver speaks it through the simulated stack, in
// stepped time: what the ASIO driver's engine relies on when it issues, waits for and cancels its
// requests. An OVERLAPPED reads STATUS_PENDING while its request pends, CancelIoEx on one half wait
// ends only that request, a finished half's reply is the 25-byte record (zeroes for half 0), and the
// client's end completes its half waits with 5 bytes and its attachment with the buffer's bytes.
#include "SimStack.h"

#include <devicelib/DeviceAccess.h>
#include <devicelib/DeviceHandle.h>
#include <halvex/ClientRecords.h>
#include <halvex/ControlCodes.h>
#include <vq/sim/SimStackApi.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{

using namespace Vorq;
using namespace asio_test;

constexpr ULONG_PTR StatusPending = 0x103;
constexpr ULONG_PTR StatusCancelled = 0xC0000120;
constexpr uint32_t FramesPerHalf = 128;
constexpr uint32_t Channels = 4; // inputs 0 and 1, outputs 0 and 1
constexpr uint32_t BufferBytes = Channels * FramesPerHalf * 2 * 4;
constexpr uint32_t RecordBytes = sizeof(Halvex::HalfBufferRecord);

// One request's OVERLAPPED with its event, and the output it writes.
struct Pended
{
    Pended() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Pended() { CloseHandle(overlapped.hEvent); }
    Pended(const Pended&) = delete;
    Pended& operator=(const Pended&) = delete;

    ULONG_PTR Status() const { return __atomic_load_n(&overlapped.Internal, __ATOMIC_ACQUIRE); }
    bool Done() const { return Status() != StatusPending; }

    OVERLAPPED overlapped{};
    std::array<uint8_t, RecordBytes> record{};
};

class ClientProtocol : public testing::Test
{
protected:
    void SetUp() override
    {
        DeskSetup desk;
        desk.realTime = false;
        desk.framesPerUrb = 2; // halves of 128 frames (at least 2 x 48 + 4)
        ASSERT_TRUE(LoadScenario(DeskScenario(desk)));
        path = FirstDevicePath();
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(control.Open(path.c_str(), false));
        ASSERT_TRUE(overlapped.Open(path.c_str(), true));

        Halvex::RegisterClientRequest registration = {0x3, 0x3};
        DWORD bytes = 0;
        ASSERT_TRUE(access.Control(control.Get(), IOCTL_REGISTER_CLIENT, &registration, sizeof registration,
                                   &clientId, sizeof clientId, &bytes, nullptr));
        ASSERT_NE(clientId, 0u);
        Halvex::AttachBufferRequest attachment = {clientId, CLIENT_FLAG_EXCLUSIVE};
        ASSERT_FALSE(access.Control(overlapped.Get(), IOCTL_ATTACH_BUFFER, &attachment, sizeof attachment,
                                    buffer.data(), BufferBytes, &bytes, &attach.overlapped));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }

    void TearDown() override
    {
        Unregister();
        VqSimReset();
    }

    void Unregister()
    {
        if (clientId == 0)
            return;
        access.Control(control.Get(), IOCTL_UNREGISTER_CLIENT, &clientId, sizeof clientId, nullptr, 0,
                       nullptr, nullptr);
        clientId = 0;
    }

    // FALSE with ERROR_IO_PENDING is a wait that pends; the result is the last error otherwise.
    DWORD WaitForHalf(Pended& request, uint8_t half)
    {
        Halvex::HalfBufferRequest input = {clientId, half, 0};
        DWORD bytes = 0;
        if (access.Control(overlapped.Get(), IOCTL_WAIT_BUFFER_HALF, &input, sizeof input,
                           request.record.data(), RecordBytes, &bytes, &request.overlapped))
            return ERROR_SUCCESS;
        return GetLastError();
    }

    // Moves the bus on a frame at a time until the request completes; false when it does not within a
    // tenth of a second.
    static bool StepUntilDone(const Pended& request)
    {
        for (int frame = 0; frame < 100 && !request.Done(); ++frame)
            VqSimAdvanceClock(8);
        return request.Done();
    }

    // GetOverlappedResult: the bytes, or -1 with the error in error.
    int64_t Result(Pended& request, DWORD* error = nullptr)
    {
        DWORD bytes = 0;
        if (access.GetResult(overlapped.Get(), &request.overlapped, &bytes, FALSE))
            return bytes;
        if (error != nullptr)
            *error = GetLastError();
        return -1;
    }

    DeviceAccess& access = DeviceAccess::System();
    std::wstring path;
    DeviceHandle control{access};
    DeviceHandle overlapped{access};
    uint32_t clientId = 0;
    // The buffer and the requests outlive every test body: TearDown ends what a failed test left pending.
    std::vector<int32_t> buffer = std::vector<int32_t>(BufferBytes / 4, 0x11111111);
    Pended attach;
    Pended half1;
    Pended half0;
    Pended again;
};

TEST_F(ClientProtocol, APendingRequestReadsStatusPendingInItsOverlapped)
{
    ASSERT_EQ(WaitForHalf(half1, 1), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(WaitForHalf(half0, 0), static_cast<DWORD>(ERROR_IO_PENDING));
    for (const Pended* request : {&attach, &half1, &half0})
    {
        EXPECT_EQ(request->Status(), StatusPending);
        EXPECT_EQ(request->overlapped.InternalHigh, 0u);
    }
    DWORD error = 0;
    EXPECT_EQ(Result(half1, &error), -1);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
}

TEST_F(ClientProtocol, CancellingOneHalfWaitEndsThatRequestOnly)
{
    ASSERT_EQ(WaitForHalf(half1, 1), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(WaitForHalf(half0, 0), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(access.CancelRequest(overlapped.Get(), &half0.overlapped));
    ASSERT_EQ(WaitForSingleObject(half0.overlapped.hEvent, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(half0.Status(), StatusCancelled);
    DWORD error = 0;
    EXPECT_EQ(Result(half0, &error), -1);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(half1.Status(), StatusPending);
    EXPECT_EQ(attach.Status(), StatusPending);
    EXPECT_EQ(WaitForSingleObject(half1.overlapped.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The client streams on: its other half still completes, and the cancelled one can be asked again.
    ASSERT_TRUE(StepUntilDone(half1));
    EXPECT_EQ(Result(half1), RecordBytes);
    EXPECT_EQ(WaitForHalf(again, 0), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(StepUntilDone(again));
    EXPECT_EQ(Result(again), RecordBytes);
}

TEST_F(ClientProtocol, AFinishedHalfRepliesWithTheTwentyFiveByteRecordAndHalfZeroWithZeroes)
{
    half0.record.fill(0xEE);
    ASSERT_EQ(WaitForHalf(half1, 1), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(WaitForHalf(half0, 0), static_cast<DWORD>(ERROR_IO_PENDING));
    // Armed with half 1 first, the client starts in half 1: that half finishes first.
    ASSERT_TRUE(StepUntilDone(half1));
    EXPECT_FALSE(half0.Done());
    EXPECT_EQ(Result(half1), RecordBytes);
    Halvex::HalfBufferRecord record;
    std::memcpy(&record, half1.record.data(), sizeof record);
    EXPECT_NE(uint32_t{record.BoundaryFrame}, 0u) << "the boundary's USB frame";
    EXPECT_NE(uint32_t{record.UrbStartFrame}, 0u) << "the capture URB's start frame";
    ASSERT_TRUE(StepUntilDone(half0));
    EXPECT_EQ(Result(half0), RecordBytes);
    EXPECT_EQ(half0.record, (std::array<uint8_t, RecordBytes>{}));
}

TEST_F(ClientProtocol, TheClientsEndCompletesItsHalfWaitsWithFiveBytesAndItsAttachmentWithTheBuffer)
{
    ASSERT_EQ(WaitForHalf(half1, 1), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(WaitForHalf(half0, 0), static_cast<DWORD>(ERROR_IO_PENDING));
    Unregister();
    for (Pended* request : {&half1, &half0})
    {
        ASSERT_TRUE(request->Done());
        EXPECT_EQ(Result(*request), 5);
    }
    ASSERT_TRUE(attach.Done());
    EXPECT_EQ(Result(attach), BufferBytes);
    EXPECT_EQ(buffer, std::vector<int32_t>(BufferBytes / 4, 0));
}

} // namespace
