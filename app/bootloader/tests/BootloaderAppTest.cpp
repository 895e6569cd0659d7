// The control application's test build in a process of its own, on the simulated bootloader that this
// test drives through the stack's control pipe: files chosen through the real open-file dialog, whole
// downloads compared byte for byte with the interface's request log, retries after injected failures,
// a cancel half-way, a refused file, and the launch after which the manager replaces the bootloader
// window as the interface comes back as the model its new firmware names.
#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <devicelib/ByteOrder.h>
#include <vq/sim/RemoteStack.h>

#include "../BootloaderResource.h"
#include "FirmwareFiles.h"
#include "TestImage.h"
#include "WindowDriver.h"

namespace
{

using namespace bootloader_test;
using vq::sim::RemoteStack;

constexpr const wchar_t* ManagerCaption = L"Halvex USB Audio Class 2.0 Device Manager";
constexpr const wchar_t* BootloaderCaption = L"Halvex Bootloader";
constexpr uint64_t Newer = 1750000000;
// What the simulated bootloader holds at first.
const std::wstring HeldText = L"Nimbra 2  v1.06,  22:13:20 14 Nov 2023";
const std::wstring BetaText = L"Nimbra 2 beta  v1.08,  15:06:40 15 Jun 2025";

// One request-0 message as the interface received it: the message the window built, and the outcome.
struct BootMessage
{
    bool in;
    Bytes message;
    uint32_t status;
};

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 5000)
{
    const DWORD start = GetTickCount();
    while (!done())
    {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(10);
    }
    return true;
}

// Brevant.exe of the simulated build, with its stack's control pipe named.
class Brevant
{
public:
    explicit Brevant(const std::wstring& pipe)
    {
        SetEnvironmentVariableW(RemoteStack::ControlVariable, pipe.c_str());
        std::wstring command = L"brevant-sim\\Brevant.exe";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process) != FALSE;
        SetEnvironmentVariableW(RemoteStack::ControlVariable, nullptr);
    }

    ~Brevant()
    {
        if (!started)
            return;
        // The manager quits when it is closed without an automation client.
        WaitFor([&] { return Manager() != nullptr || FindTopLevel(Id(), BootloaderCaption) != nullptr; },
                1000);
        if (HWND manager = FindWindowOf(ManagerCaption))
            PostMessageW(manager, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
            TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    bool Started() const { return started; }
    DWORD Id() const { return process.dwProcessId; }
    // The manager while it is shown.
    HWND Manager() const { return FindTopLevel(Id(), ManagerCaption); }

private:
    // Any top-level window of the process with that caption, shown or not.
    HWND FindWindowOf(const wchar_t* caption) const
    {
        for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, caption); window != nullptr;
             window = FindWindowExW(nullptr, window, nullptr, caption))
        {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == Id())
                return window;
        }
        return nullptr;
    }

    PROCESS_INFORMATION process{};
    bool started = false;
};

class BootloaderAppTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.Started());
        const vq::sim::RemoteResult connected = stack.Connect();
        ASSERT_TRUE(connected) << connected.error;
    }

    // Plugs an interface in its bootloader and waits for its window.
    void PlugBootloader()
    {
        ASSERT_TRUE(stack.Plug({{"name", "boot"}, {"preset", "bootloader"}, {"serial", "00005"}}));
        ASSERT_TRUE(WaitFor([&] { return (window = FindTopLevel(app.Id(), BootloaderCaption)) != nullptr; }));
        ASSERT_TRUE(WaitFor([&] { return Firmware() == HeldText; }));
    }

    std::wstring Firmware() const { return ItemText(window, IDC_BOOT_FIRMWARE); }
    int ProgressPosition() const
    {
        return static_cast<int>(SendDlgItemMessageW(window, IDC_BOOT_PROGRESS, PBM_GETPOS, 0, 0));
    }

    void Choose(const std::wstring& path)
    {
        ModalAnswer dialog(path, app.Id());
        Press(window, IDC_BOOT_BROWSE);
        ASSERT_TRUE(dialog.Wait());
    }

    // Waits until a download has ended and the window shows the interface's firmware again.
    bool WaitForDownloadEnd(DWORD timeoutMs = 10000)
    {
        return WaitFor(
            [&] {
                return ItemText(window, IDC_BOOT_LAUNCH) == L"Launch" && ItemEnabled(window, IDC_BOOT_BROWSE);
            },
            timeoutMs);
    }

    // The bootloader's messages the interface received (identity queries left out), and clears its log.
    std::vector<BootMessage> TakeBootMessages()
    {
        std::vector<vq::sim::ControlRecord> records;
        EXPECT_TRUE(stack.Requests("boot", records, true));
        std::vector<BootMessage> messages;
        for (const vq::sim::ControlRecord& record : records)
        {
            const bool vendor = (record.setup[0] & 0x7F) == 0x41;
            if (!vendor || record.setup[1] != Halvex::BootRequestCode)
                continue;
            Bytes message{record.setup[1], record.setup[2], record.setup[3], record.setup[4],
                          record.setup[5]};
            if (Vorq::LoadU32(&message[1]) == Halvex::BootIdentityWord)
                continue;
            const bool in = (record.setup[0] & 0x80) != 0;
            if (!in)
                message.insert(message.end(), record.data.begin(), record.data.end());
            messages.push_back({in, message, record.status});
        }
        return messages;
    }

    static std::vector<Bytes> OutMessages(const std::vector<BootMessage>& messages)
    {
        std::vector<Bytes> out;
        for (const BootMessage& message : messages)
            if (!message.in)
                out.push_back(message.message);
        return out;
    }

    FirmwareHeader BetaHeader() const { return MakeHeader("Nimbra 2 beta", Newer, 2, 0, 1, 8); }
    std::vector<FileImage> BetaImages() const
    {
        return {{0x00040001, ImageBytes(20000, 1), 0x5A5A}, {0x00000002, ImageBytes(8192, 2), 7}};
    }

    const std::wstring pipe = RemoteStack::UniqueName();
    Brevant app{pipe};
    RemoteStack stack{pipe};
    HWND window = nullptr;
};

TEST_F(BootloaderAppTest, ADownloadIsSentByteForByteAndLaunchBringsTheInterfaceBackAsItsModel)
{
    PlugBootloader();
    EXPECT_EQ(ItemText(window, IDC_BOOT_HARDWARE), L"Nimbra 2 [00005]");
    EXPECT_TRUE(ItemEnabled(window, IDC_BOOT_LAUNCH));
    // The only interface window: the manager stays hidden.
    EXPECT_EQ(app.Manager(), nullptr);

    Choose(WriteFirmwareFile(L"beta.firmware", BetaHeader(), BetaImages()));
    EXPECT_EQ(ItemText(window, IDC_BOOT_FILE), BetaText);
    TakeBootMessages();
    Press(window, IDC_BOOT_LOAD);
    ASSERT_TRUE(WaitForDownloadEnd());
    EXPECT_EQ(Firmware(), BetaText);

    const std::vector<BootMessage> messages = TakeBootMessages();
    EXPECT_EQ(OutMessages(messages), MainDownload(BetaHeader(), BetaImages()));
    for (const BootMessage& message : messages)
        EXPECT_EQ(message.status, 0u);
    // The firmware information is read before the download (for the question) and after it.
    const Bytes firmwareInfo = MessageOf(BootRequest::ReadFirmwareInfo());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_TRUE(messages.front().in && messages.front().message == firmwareInfo);
    EXPECT_TRUE(messages.back().in && messages.back().message == firmwareInfo);

    // Launch: the interface comes back as the Nimbra 2 its firmware names; the bootloader window goes.
    Press(window, IDC_BOOT_LAUNCH);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    const vq::sim::RemoteResult listed = stack.List();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed.reply["interfaces"][0]["productId"], 0x0102);
    EXPECT_TRUE(WaitFor([&] { return app.Manager() != nullptr; }));
}

TEST_F(BootloaderAppTest, FailedRequestsAreRetriedAndACancelHalfWayLeavesNoFirmwareToLaunch)
{
    PlugBootloader();
    ASSERT_TRUE(stack.AddBootFault("boot", {{"step", "initMain"}, {"mode", "fail"}, {"count", 2}}));
    ASSERT_TRUE(stack.AddBootFault("boot", {{"step", "block"}, {"mode", "fail"}, {"skip", 1}, {"count", 2}}));
    Choose(WriteFirmwareFile(L"retry.firmware", BetaHeader(), BetaImages()));
    TakeBootMessages();
    Press(window, IDC_BOOT_LOAD);
    ASSERT_TRUE(WaitForDownloadEnd());
    EXPECT_EQ(Firmware(), BetaText);

    // whole: prepare, initialisation, begin, blocks 0 to 2 of the processor image, the FPGA image.
    const std::vector<Bytes> whole = MainDownload(BetaHeader(), BetaImages());
    std::vector<Bytes> expected = whole;
    expected.insert(expected.begin() + 1, 2, whole[1]);
    expected.insert(expected.begin() + 6, 2, whole[4]);
    const std::vector<BootMessage> messages = TakeBootMessages();
    EXPECT_EQ(OutMessages(messages), expected);
    int failed = 0;
    for (const BootMessage& message : messages)
        failed += message.status != 0;
    EXPECT_EQ(failed, 4);

    // The same firmware again, stopped at its second block: the interface's header stays unprogrammed,
    // which is no firmware to launch.
    ASSERT_TRUE(stack.AddBootFault("boot", {{"step", "block"}, {"skip", 1}, {"count", -1}}));
    {
        ModalAnswer same(IDYES, app.Id());
        Press(window, IDC_BOOT_LOAD);
        EXPECT_EQ(same.Text(),
                  L"The firmware you are about to load is the same as the firmware already on the "
                  L"hardware.\n\nAre you sure you want to continue?");
    }
    ASSERT_TRUE(WaitFor([&] { return ProgressPosition() == 2; }));
    Press(window, IDC_BOOT_LAUNCH);
    ASSERT_TRUE(WaitForDownloadEnd());
    EXPECT_EQ(ProgressPosition(), 0);
    EXPECT_EQ(Firmware(), L"Invalid");
    EXPECT_FALSE(ItemEnabled(window, IDC_BOOT_LAUNCH));
    EXPECT_TRUE(ItemEnabled(window, IDC_BOOT_LOAD));
    TakeBootMessages();
    Sleep(50);
    EXPECT_TRUE(TakeBootMessages().empty());
}

TEST_F(BootloaderAppTest, AFileThatIsNoFirmwareIsRefusedWithItsText)
{
    PlugBootloader();
    const std::wstring path = WriteRawFile(L"tiny.firmware", Bytes(47, 7));
    ModalAnswer dialog(path, app.Id());
    ModalAnswer box(IDOK, app.Id());
    Press(window, IDC_BOOT_BROWSE);
    ASSERT_TRUE(dialog.Wait());
    EXPECT_EQ(box.Text(), L"File is too small to be a Halvex firmware file");
    EXPECT_EQ(ItemText(window, IDC_BOOT_FILE), L"No firmware file set");
    EXPECT_FALSE(ItemEnabled(window, IDC_BOOT_LOAD));
}

} // namespace
