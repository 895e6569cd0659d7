// The control application's test build in a process of its own, on the simulated stack that this test
// drives through its control pipe: the device manager opens a bootloader window for an interface in
// its bootloader, the window asks the interface for its firmware, and the window goes when the
// interface comes back as its model.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

#include "../BootloaderResource.h"
#include "WindowDriver.h"

namespace
{

using namespace BootloaderTest;
using vq::sim::RemoteStack;

constexpr const wchar_t* ManagerCaption = L"Halvex USB Audio Class 2.0 Device Manager";
constexpr const wchar_t* BootloaderCaption = L"Halvex Bootloader";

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
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process) != FALSE;
        SetEnvironmentVariableW(RemoteStack::ControlVariable, nullptr);
    }

    ~Brevant()
    {
        if (!started)
            return;
        // The manager quits when it is closed without an automation client.
        WaitFor([&] { return Manager() != nullptr || FindTopLevel(Id(), BootloaderCaption) != nullptr; }, 1000);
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

    std::vector<vq::sim::ControlRecord> Requests(const std::string& name)
    {
        std::vector<vq::sim::ControlRecord> records;
        EXPECT_TRUE(stack.Requests(name, records));
        return records;
    }

    const std::wstring pipe = RemoteStack::UniqueName();
    Brevant app{pipe};
    RemoteStack stack{pipe};
};

TEST_F(BootloaderAppTest, AnInterfaceInItsBootloaderGetsABootloaderWindowUntilItComesBackAsItsModel)
{
    ASSERT_TRUE(stack.Plug({{"name", "boot"}, {"preset", "bootloader"}, {"serial", "00005"}}));
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindTopLevel(app.Id(), BootloaderCaption)) != nullptr; }));
    EXPECT_EQ(ItemText(window, IDC_BOOT_HARDWARE), L"Nimbra 2 [00005]");
    // The only interface window: the manager stays hidden.
    EXPECT_EQ(app.Manager(), nullptr);

    // The window asked for the firmware the interface holds: vendor IN, request 0, setup word
    // 0x00800031, 48 bytes.
    const std::array<uint8_t, 8> firmwareInfo{0xC1, 0x00, 0x31, 0x00, 0x80, 0x00, 0x30, 0x00};
    bool asked = false;
    for (const vq::sim::ControlRecord& record : Requests("boot"))
        asked = asked || record.setup == firmwareInfo;
    EXPECT_TRUE(asked);

    // The interface leaves its bootloader and comes back as a Nimbra 2 on a path of its own.
    ASSERT_TRUE(stack.Remove("boot"));
    ASSERT_TRUE(stack.Plug({{"name", "desk"}, {"preset", "nimbra2"}, {"serial", "00005"}}));
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
    EXPECT_TRUE(WaitFor([&] { return app.Manager() != nullptr; }));
}

} // namespace
