// The C API of vq_simstack.dll as the device-access seam uses it: enumeration, open, synchronous and
// overlapped control codes with real OVERLAPPED records and events, cancellation, notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/sim/SimStackApi.h>

namespace
{

class SimStackApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VqSimReset();
        ASSERT_TRUE(VqSimLoadScenario(R"({"parameters": {"DebugControlWord": 536871168},
            "interfaces": [{"name": "desk", "preset": "nimbra2"}]})"));
    }
    void TearDown() override { VqSimReset(); }

    static std::vector<std::wstring> Paths()
    {
        std::vector<WCHAR> buffer(VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, nullptr, 0));
        VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, buffer.data(),
                               static_cast<DWORD>(buffer.size()));
        std::vector<std::wstring> paths;
        for (const WCHAR* p = buffer.data(); *p != 0; p += wcslen(p) + 1)
            paths.emplace_back(p);
        return paths;
    }

    static HANDLE Open(DWORD flags = 0)
    {
        auto paths = Paths();
        return paths.empty() ? INVALID_HANDLE_VALUE
                             : VqSimCreateFile(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, flags);
    }

    // Lends the driver an event-log buffer with `started`: the request pends until StopLog.
    static void StartLog(HANDLE file, std::vector<BYTE>& log, OVERLAPPED& started)
    {
        EXPECT_FALSE(VqSimDeviceIoControl(file, IOCTL_START_EVENT_LOG, nullptr, 0, log.data(),
                                          static_cast<DWORD>(log.size()), nullptr, &started));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }

    // Ends the event log, which completes the request that lent its buffer.
    static void StopLog(HANDLE file)
    {
        OVERLAPPED stopped = {};
        stopped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_TRUE(
            VqSimDeviceIoControl(file, IOCTL_STOP_EVENT_LOG, nullptr, 0, nullptr, 0, nullptr, &stopped));
        CloseHandle(stopped.hEvent);
    }
};

TEST_F(SimStackApiTest, SynchronousControlCodesAndWin32Errors)
{
    ASSERT_EQ(Paths().size(), 1u);
    HANDLE file = Open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE id[2] = {};
    DWORD returned = 0;
    EXPECT_TRUE(VqSimDeviceIoControl(file, IOCTL_GET_PRODUCT_ID, nullptr, 0, id, 2, &returned, nullptr));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(id[0], 0x02);
    EXPECT_FALSE(VqSimDeviceIoControl(file, 0xAC02E054, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    DWORD count[2];
    EXPECT_FALSE(
        VqSimDeviceIoControl(file, IOCTL_GET_CLIENT_COUNT, nullptr, 0, count, 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_TRUE(VqSimCloseHandle(file));
    EXPECT_EQ(VqSimCreateFile(L"\\\\?\\usb#nothing", GENERIC_READ, 0, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SimStackApiTest, OverlappedRequestPendsSignalsItsEventAndFillsTheOverlapped)
{
    HANDLE file = Open(FILE_FLAG_OVERLAPPED);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<BYTE> log(4168);
    OVERLAPPED started = {};
    started.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(VqSimDeviceIoControl(file, IOCTL_START_EVENT_LOG, nullptr, 0, log.data(),
                                      static_cast<DWORD>(log.size()), nullptr, &started));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(started.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD bytes = 0;
    EXPECT_FALSE(VqSimGetOverlappedResult(file, &started, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    OVERLAPPED stopped = {};
    stopped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(VqSimDeviceIoControl(file, IOCTL_STOP_EVENT_LOG, nullptr, 0, nullptr, 0, nullptr, &stopped));
    EXPECT_EQ(WaitForSingleObject(started.hEvent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(started.Internal, 0u);
    // The system's own GetOverlappedResult reads the same record.
    EXPECT_TRUE(GetOverlappedResult(file, &started, &bytes, FALSE));
    EXPECT_EQ(log[0], 0x1A); // the header's first magic, 0xBADCA11A
    CloseHandle(started.hEvent);
    CloseHandle(stopped.hEvent);
    VqSimCloseHandle(file);
}

// A submission clears the event its completion will set before the call returns, as the I/O manager
// does, and leaves the file's own alone where the caller gave an event. The completion sets the
// caller's event, or the file's own where the caller gave none; never both.
TEST_F(SimStackApiTest, SubmittingClearsAndCompletionSetsTheCallersEventOrElseTheFilesOwn)
{
    for (const bool callerEvent : {true, false})
    {
        SCOPED_TRACE(callerEvent ? "with the caller's event" : "without an event");
        HANDLE file = Open(FILE_FLAG_OVERLAPPED);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<BYTE> log(4168);
        OVERLAPPED started = {};
        started.hEvent = callerEvent ? CreateEventW(nullptr, TRUE, TRUE, nullptr) : nullptr;
        SetEvent(file);
        ASSERT_NO_FATAL_FAILURE(StartLog(file, log, started));
        if (callerEvent)
        {
            EXPECT_EQ(WaitForSingleObject(started.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_EQ(WaitForSingleObject(file, 0), static_cast<DWORD>(WAIT_OBJECT_0));
            // Cleared here, so that the completion shows whether it sets the file's event too.
            ResetEvent(file);
        }
        EXPECT_EQ(WaitForSingleObject(file, 0), static_cast<DWORD>(WAIT_TIMEOUT));

        StopLog(file);
        const HANDLE signalled = callerEvent ? started.hEvent : file;
        EXPECT_EQ(WaitForSingleObject(signalled, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
        DWORD bytes = 0;
        EXPECT_TRUE(VqSimGetOverlappedResult(file, &started, &bytes, FALSE));
        EXPECT_EQ(log[0], 0x1A); // the header's first magic, 0xBADCA11A
        EXPECT_EQ(WaitForSingleObject(file, 0),
                  static_cast<DWORD>(callerEvent ? WAIT_TIMEOUT : WAIT_OBJECT_0));
        if (started.hEvent != nullptr)
            CloseHandle(started.hEvent);
        VqSimCloseHandle(file);
    }
}

TEST_F(SimStackApiTest, CancelIoExWithNothingInFlightFindsNothing)
{
    HANDLE file = Open(FILE_FLAG_OVERLAPPED);
    OVERLAPPED none = {};
    EXPECT_FALSE(VqSimCancelIoEx(file, &none));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_TRUE(VqSimCancelIo(file));
    VqSimCloseHandle(file);
}

TEST_F(SimStackApiTest, InjectedFailuresShowAsFailingTriesAndEndOfFileReplies)
{
    VQSIM_REQUEST_MATCH identity = {VQSIM_MATCH_REQUEST | VQSIM_MATCH_VALUE, 0, 0, 0x0031, 0};
    EXPECT_FALSE(VqSimInjectFailure("nobody", &identity, 0xC0000001, 1, 0xC0000004));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_FALSE(VqSimInjectFailure("desk", &identity, 0xC0000001, 0, 0xC0000004));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(VqSimInjectFailure("desk", &identity, 0xC0000001, 2, 0xC0000004));

    HANDLE file = Open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BYTE header[5] = {0, 0x31, 0, 0x40, 0};
    BYTE reply[8] = {};
    DWORD returned = 0;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_FALSE(VqSimDeviceIoControl(file, IOCTL_VENDOR_READ, header, 5, reply, 8, &returned, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
    EXPECT_TRUE(VqSimDeviceIoControl(file, IOCTL_VENDOR_READ, header, 5, reply, 8, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(reply[3], 2);

    // An end of file makes the driver send the mode request and answer with one byte.
    ASSERT_TRUE(VqSimInjectFailure("desk", nullptr, 0xC0000011, 1, 0));
    std::vector<BYTE> block(1060, 0xEE);
    EXPECT_TRUE(VqSimDeviceIoControl(file, IOCTL_READ_STATE_BLOCK, nullptr, 0, block.data(), 1060, &returned,
                                     nullptr));
    EXPECT_EQ(returned, 1u);
    EXPECT_TRUE(VqSimClearFailures("desk"));
    EXPECT_FALSE(VqSimClearFailures("nobody"));
    VqSimCloseHandle(file);
}

struct Notices
{
    std::vector<std::pair<DWORD, std::wstring>> seen;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
};

void CALLBACK Notice(void* context, DWORD eventType, LPCWSTR path)
{
    auto* notices = static_cast<Notices*>(context);
    notices->seen.emplace_back(eventType, path);
    SetEvent(notices->event);
}

TEST_F(SimStackApiTest, ArrivalAndRemovalNotices)
{
    Notices notices;
    HANDLE registration = VqSimRegisterNotification(&GUID_DEVINTERFACE_UAC2_DEVICE, Notice, &notices);
    std::wstring path = Paths().at(0);
    EXPECT_TRUE(VqSimUnplug("desk"));
    EXPECT_TRUE(VqSimReplug("desk"));
    EXPECT_TRUE(VqSimUnregisterNotification(registration));
    ASSERT_EQ(notices.seen.size(), 2u);
    EXPECT_EQ(notices.seen[0], std::make_pair(static_cast<DWORD>(0x8004), path));
    EXPECT_EQ(notices.seen[1], std::make_pair(static_cast<DWORD>(0x8000), path));
    CloseHandle(notices.event);
}

// The clock's lateness, and the machine's hold of the driver's DPCs, are measured only in real time;
// their figures come from the microframes told and the DPCs run meanwhile (how many depends on how late
// the machine keeps the clock).
TEST_F(SimStackApiTest, ClockLatenessIsMeasuredInRealTimeOnly)
{
    VQSIM_CLOCK_LATENESS lateness{};
    SetLastError(0);
    EXPECT_FALSE(VqSimMeasureClockLateness(100, &lateness));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_FALSE(VqSimMeasureClockLateness(100, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(VqSimMeasureClockLateness(60001, &lateness));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_FALSE(VqSimReadClockLateness(&lateness));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_FALSE(VqSimReadClockLateness(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    VQSIM_DPC_HOLD held{};
    SetLastError(0);
    EXPECT_FALSE(VqSimReadDpcHold(&held));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_STATE));
    EXPECT_FALSE(VqSimReadDpcHold(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    VqSimReset();
    ASSERT_TRUE(
        VqSimLoadScenario(R"({"clock": "realtime", "interfaces": [{"name": "desk", "preset": "nimbra2"}]})"));
    ASSERT_TRUE(VqSimMeasureClockLateness(200, &lateness));
    EXPECT_GT(lateness.microframes, 0u);
    EXPECT_GE(lateness.percentile99Us, 10);
    EXPECT_GE(lateness.worstUs + 10, lateness.percentile99Us);

    // Read later, the figures go on from the measurement's start: more microframes, none forgotten.
    Sleep(100);
    VQSIM_CLOCK_LATENESS since{};
    ASSERT_TRUE(VqSimReadClockLateness(&since));
    EXPECT_GT(since.microframes, lateness.microframes);
    EXPECT_GE(since.worstUs, lateness.worstUs);
    // The desk streams: its pumps, a DPC for each URB, are counted over the same span.
    ASSERT_TRUE(VqSimReadDpcHold(&held));
    EXPECT_GT(held.dpcs, 0u);
    EXPECT_GE(held.worstUs, 0);
}

} // namespace
