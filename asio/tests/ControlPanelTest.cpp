// The control-panel call against Wine's registry and shell: the program named by "ControlPanel" in
// the driver's ASIO key is started with "-show", and every missing piece gives ASE_NotPresent.
#include "ControlPanel.h"
#include "DriverIdentity.h"
#include "RegistryKey.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

using namespace Vorq;
using namespace asio_test;

// The driver's ASIO key under HKEY_LOCAL_MACHINE; SetUp and TearDown delete it whole, so each test
// starts with no ControlPanel value.
const std::wstring DriverKey = L"SOFTWARE\\ASIO\\Halvex USB Audio Class 2.0";

// Folder of the running test executable, with its trailing backslash kept; with no backslash
// find_last_of gives npos, npos + 1 wraps to 0, and the folder is empty.
std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// GetTempPathW returns the folder with a trailing backslash, so file names are appended directly.
std::wstring TempFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    return path;
}

// What the probe wrote, once it has; empty when it never ran within the limit.
std::string WaitForProbe(const std::wstring& output, DWORD milliseconds)
{
    // Tries every 50 ms: with 10000 the file is opened up to 201 times (0, 50, … 10000), about 10
    // s. The probe renames a finished file into place, so the first successful open reads its
    // whole text.
    for (DWORD waited = 0; waited <= milliseconds; waited += 50)
    {
        std::ifstream file(std::filesystem::path(output), std::ios::binary);
        if (file)
        {
            std::ostringstream text;
            text << file.rdbuf();
            return text.str();
        }
        Sleep(50);
    }
    return {};
}

// The size counts the terminating null: a 5-character path stores (5 + 1) * 2 = 12 bytes. The type
// is passed through so a test can store the same text under a type other than REG_SZ.
void SetControlPanel(DWORD type, const std::wstring& path)
{
    WriteValue(HKEY_LOCAL_MACHINE, DriverKey, L"ControlPanel", type, path.c_str(),
               static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

class ControlPanel : public testing::Test
{
protected:
    void SetUp() override
    {
        // Balanced by CoUninitialize in TearDown, so each test gets its own apartment.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(DeleteRegistryTree(HKEY_LOCAL_MACHINE, DriverKey.c_str()));
        // The process id keeps concurrent test processes apart. The old file is deleted first so a
        // leftover from an earlier run cannot pass for the probe's output.
        output = TempFolder() + L"vq-control-panel-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
        DeleteFileW(output.c_str());
        // Set in this process so the started probe, which inherits the environment, knows where to
        // write.
        SetEnvironmentVariableW(L"VQ_CONTROL_PANEL_PROBE_OUT", output.c_str());
        probe = ProgramFolder() + L"asio_control_panel_probe.exe";
    }
    void TearDown() override
    {
        EXPECT_TRUE(DeleteRegistryTree(HKEY_LOCAL_MACHINE, DriverKey.c_str()));
        DeleteFileW(output.c_str());
        SetEnvironmentVariableW(L"VQ_CONTROL_PANEL_PROBE_OUT", nullptr);
        CoUninitialize();
    }

    std::wstring output;
    std::wstring probe;
};

TEST_F(ControlPanel, StartsTheProgramNamedInTheDriversKeyWithShow)
{
    SetControlPanel(REG_SZ, probe);
    EXPECT_EQ(OpenAsioControlPanel(AsioDriverName), ASE_OK);
    EXPECT_EQ(WaitForProbe(output, 10000), "-show\n");
}

TEST_F(ControlPanel, StartsAProgramWhosePathHoldsBlanks)
{
    // Blanks in both the folder and the file name check that the stored path is started as one
    // program rather than split at a blank.
    const std::wstring folder = TempFolder() + L"Halvex Tools " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\Brevant probe.exe";
    ASSERT_TRUE(CopyFileW(probe.c_str(), copy.c_str(), FALSE));
    SetControlPanel(REG_SZ, copy);
    EXPECT_EQ(OpenAsioControlPanel(AsioDriverName), ASE_OK);
    EXPECT_EQ(WaitForProbe(output, 10000), "-show\n");
    // Up to 50 tries at 100 ms, about 5 s, because the copied image cannot be deleted while the
    // probe still runs.
    for (int attempt = 0; attempt < 50 && !DeleteFileW(copy.c_str()); ++attempt)
        Sleep(100); // the probe may still be ending
    RemoveDirectoryW(folder.c_str());
}

TEST_F(ControlPanel, AnythingMissingIsNotPresentAndStartsNothing)
{
    struct Case
    {
        const char* what;
        bool key;
        DWORD type; // 0: no value
        std::wstring path;
    };
    // REG_EXPAND_SZ holding a valid probe path must still fail, so only REG_SZ counts. "a number"
    // stores the six bytes of L"ab" as REG_DWORD.
    const Case cases[] = {
        {"no driver key", false, 0, L""},
        {"no ControlPanel value", true, 0, L""},
        {"an expandable string", true, REG_EXPAND_SZ, probe},
        {"a number", true, REG_DWORD, L"ab"},
        {"an empty path", true, REG_SZ, L""},
        {"a program that is not there", true, REG_SZ, ProgramFolder() + L"missing_brevant.exe"},
    };
    for (const Case& c : cases)
    {
        // Wiped per case so one case's value cannot reach the next.
        ASSERT_TRUE(DeleteRegistryTree(HKEY_LOCAL_MACHINE, DriverKey.c_str()));
        if (c.key)
        {
            RegistryKey key;
            ASSERT_TRUE(key.CreateAndOpen(HKEY_LOCAL_MACHINE, DriverKey.c_str()));
            // A CLSID value makes the key exist, so these cases lack only the ControlPanel value
            // or its content.
            ASSERT_TRUE(key.SetString(L"CLSID", L"{877CB412-747E-44C7-BC35-3AC22EE35642}"));
        }
        if (c.type != 0)
            SetControlPanel(c.type, c.path);
        EXPECT_EQ(OpenAsioControlPanel(AsioDriverName), ASE_NotPresent) << c.what;
    }
    // Half a second with no output file shows that no case started the probe.
    EXPECT_EQ(WaitForProbe(output, 500), "");
}

} // namespace
