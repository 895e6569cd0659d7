// File objects: a framework object per open file, the driver's cleanup when the file's handle closes
// (after the I/O manager has cancelled the file's cancelable requests) and its close once the file's
// last request has completed; the requestor process of a request and the end of a process; the
// I/O manager's refusal of a system buffer beyond its quota.
#include <cstring>

#include "Fixture.h"

namespace kmdf_test
{
namespace
{

namespace nt = vq::nt;

class FileObjectTest : public KmdfTest
{
protected:
    FileObjectTest() { Settings().fileCallbacks = true; }

    vq::kmdf::FileId OpenAs(vq::kmdf::ProcessId process, bool overlapped = false)
    {
        vq::kmdf::FileId file = 0;
        EXPECT_EQ(bus.Io().Open(Plugged(), overlapped, file, process), nt::Success);
        return file;
    }

    struct Seen
    {
        uint32_t process;
        uint64_t file;
    };

    Seen Ask(vq::kmdf::FileId file)
    {
        std::vector<uint8_t> output(12);
        EXPECT_EQ(Call(file, Requestor, {}, output).status, nt::Success);
        Seen seen{};
        std::memcpy(&seen.process, output.data(), 4);
        std::memcpy(&seen.file, output.data() + 4, 8);
        return seen;
    }

    std::vector<std::string> FileEvents()
    {
        std::vector<std::string> selected;
        for (const auto& event : Events())
            if (event.rfind("cleanup", 0) == 0 || event.rfind("close", 0) == 0 || event == "cancel")
                selected.push_back(event);
        return selected;
    }
};

// The cancelable request is cancelled first, then the cleanup runs and, with nothing left in flight,
// the close at once.
TEST_F(FileObjectTest, CloseCancelsThenCleansUpThenCloses)
{
    const auto file = Open(true);
    Completion pending;
    std::vector<uint8_t> none;
    EXPECT_EQ(Call(file, PendCancelable, {}, none, &pending).status, nt::Pending);
    EXPECT_EQ(bus.Io().Close(file), nt::Success);
    ASSERT_TRUE(pending.Wait());
    EXPECT_EQ(pending.Status(), nt::Cancelled);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"cancel", "cleanup:1", "close:1"}));
}

// A request the driver keeps without making it cancelable outlives the handle: the cleanup runs at the
// close of the handle, the close only after that request has completed.
TEST_F(FileObjectTest, TheCloseWaitsForTheFilesLastRequest)
{
    const auto file = Open(true);
    const auto other = Open();
    Completion pending;
    std::vector<uint8_t> none;
    EXPECT_EQ(Call(file, PendPlain, {}, none, &pending).status, nt::Pending);
    EXPECT_EQ(bus.Io().Close(file), nt::Success);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"cleanup:1"}));

    EXPECT_EQ(Call(other, CompletePending, Words({3}), none).status, nt::Success);
    ASSERT_TRUE(pending.Wait());
    bus.WaitForPnp();
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"cleanup:1", "close:1"}));
}

// Each request names its file's object and the process that opened the file; a file opened without a
// process belongs to the stand-in's own.
TEST_F(FileObjectTest, RequestsNameTheirFileAndProcess)
{
    const auto own = Open();
    const auto first = OpenAs(7);
    const auto second = OpenAs(7);
    EXPECT_EQ(Ask(own).process, vq::kmdf::OwnProcess);
    EXPECT_EQ(Ask(first).process, 7u);
    EXPECT_EQ(Ask(first).file, Ask(first).file);
    EXPECT_NE(Ask(first).file, Ask(second).file);
    EXPECT_NE(Ask(first).file, 0u);
}

// The end of a process closes its files, each cleaned up and closed; other processes' files stay.
TEST_F(FileObjectTest, TheEndOfAProcessClosesItsFiles)
{
    const auto first = OpenAs(7);
    const auto other = OpenAs(8);
    const auto second = OpenAs(7);
    Ask(first);
    Ask(other);
    Ask(second);
    bus.Io().EndProcess(7);
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"cleanup:1", "close:1", "cleanup:3", "close:3"}));
    std::vector<uint8_t> output(12);
    EXPECT_EQ(Call(first, Requestor, {}, output).status, nt::InvalidHandle);
    EXPECT_EQ(Ask(other).process, 8u);
}

// A removed device object stays until its last file has been cleaned up and closed.
TEST_F(FileObjectTest, ARemovedDevicesFilesAreCleanedUpAtTheirClose)
{
    const auto file = Open();
    bus.Unplug(function);
    EXPECT_TRUE(FileEvents().empty());
    EXPECT_EQ(bus.Io().Close(file), nt::Success);
    bus.WaitForPnp();
    EXPECT_EQ(FileEvents(), (std::vector<std::string>{"cleanup:1", "close:1"}));
}

struct BufferCase
{
    const char* name;
    uint32_t code;
    uint32_t inputLength;
    uint32_t outputLength;
    uint32_t status;
};

class SystemBufferTest : public KmdfTest, public ::testing::WithParamInterface<BufferCase>
{
};

// The system buffer of a buffered request (the larger of input and output) and the buffered input of
// a direct one come from a quota of 64 MiB: one byte more is refused with
// STATUS_INSUFFICIENT_RESOURCES before the driver sees the request. A direct request's output is the
// caller's own memory and has no such limit.
TEST_P(SystemBufferTest, TheIoManagerAllocatesNoMoreThanItsQuota)
{
    const BufferCase test = GetParam();
    const auto file = Open();
    std::vector<uint8_t> input(test.inputLength, 0);
    input[0] = 4;
    std::vector<uint8_t> output(test.outputLength);
    const auto result = bus.Io().DeviceIoControl(file, test.code, input.data(), test.inputLength,
                                                 output.data(), test.outputLength, nullptr);
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(vq::nt::Win32ErrorFromStatus(result.status), test.status == nt::Success ? 0u : 1450u);
}

constexpr uint32_t Quota = 64u << 20;

INSTANTIATE_TEST_SUITE_P(
    Lengths, SystemBufferTest,
    ::testing::Values(BufferCase{"BufferedOutputAtTheQuota", Fill, 4, Quota, nt::Success},
                      BufferCase{"BufferedOutputBeyond", Fill, 4, Quota + 1, nt::InsufficientResources},
                      BufferCase{"BufferedInputBeyond", Fill, Quota + 1, 4, nt::InsufficientResources},
                      BufferCase{"DirectInputBeyond", DirectFill, Quota + 1, 4, nt::InsufficientResources},
                      BufferCase{"DirectOutputBeyond", DirectFill, 4, Quota + 1, nt::Success}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kmdf_test
