// The application object: names, per-user profile in the registry, command-line switches, the
// message loop and the application's message box.
#include <afxwin.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "TestApp.h"

namespace
{

// Registry key name handed to SetRegistryKey; profile values then live under Software\<this
// key>\MfcTest\<section> in HKEY_CURRENT_USER, the path that RawValue and the cleanup build by
// hand.
constexpr wchar_t TestKey[] = L"HalvexStandInTest";

// Each test starts and ends with the test key tree removed, so no value written by one test can
// satisfy a read in another.
class ProfileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting before the test as well as after clears values left by a run that stopped
        // before TearDown.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexStandInTest");
        // SetRegistryKey makes the profile functions use the registry rather than an INI file.
        App().SetRegistryKey(TestKey);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\HalvexStandInTest"); }

    // Reads a value's raw bytes and registry type directly, without the application's profile
    // functions, so tests see what was stored rather than what the application reads back. If the
    // first query fails it returns an empty vector and leaves type as the API left it.
    static std::vector<BYTE> RawValue(const wchar_t* section, const wchar_t* entry, DWORD& type)
    {
        const std::wstring key = std::wstring(L"Software\\HalvexStandInTest\\MfcTest\\") + section;
        DWORD size = 0;
        // With a null buffer the call only reports the size; RRF_NOEXPAND keeps expandable strings
        // as stored.
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                         &size) != ERROR_SUCCESS)
            return {};
        std::vector<BYTE> data(size);
        RegGetValueW(HKEY_CURRENT_USER, key.c_str(), entry, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(),
                     &size);
        // The second call reports the bytes actually written, which can be fewer than the first
        // call's size, so the vector is trimmed to it.
        data.resize(size);
        return data;
    }
};

TEST_F(ProfileTest, NamesComeFromTheProgramAndTheKey)
{
    EXPECT_STREQ(App().m_pszAppName, L"MfcTest");
    EXPECT_STREQ(App().m_pszProfileName, L"MfcTest");
    EXPECT_STREQ(App().m_pszRegistryKey, TestKey);
    EXPECT_STREQ(App().m_pszExeName, L"mfc_test");
    const std::wstring help = App().m_pszHelpFilePath;
    // 13 is the length of "\mfc_test.HLP", so only the end of the path is compared; the rest
    // depends on where the executable lies.
    EXPECT_EQ(help.substr(help.size() - 13), L"\\mfc_test.HLP");
}

TEST_F(ProfileTest, ValuesLandInTheUsersKeyWithTheirTypes)
{
    EXPECT_TRUE(App().WriteProfileInt(L"Manager", L"page", 117));
    // A section name with spaces and brackets checks that such names become subkey names
    // unchanged.
    EXPECT_TRUE(App().WriteProfileString(L"Nimbra 2 [00042]", L"config", L"C:\\a b\\c.xml"));
    BYTE block[44];
    // i * 5 reaches at most 43 * 5 = 215, so each byte is distinct and fits without wrapping.
    for (BYTE i = 0; i < 44; ++i)
        block[i] = static_cast<BYTE>(i * 5);
    EXPECT_TRUE(App().WriteProfileBinary(L"Manager", L"position", block, sizeof(block)));

    DWORD type = 0;
    const auto page = RawValue(L"Manager", L"page", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // A REG_DWORD is four little-endian bytes, so 117 sits entirely in the first byte.
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0], 117);
    const auto config = RawValue(L"Nimbra 2 [00042]", L"config", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    const auto position = RawValue(L"Manager", L"position", type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(position, std::vector<BYTE>(block, block + 44));

    EXPECT_EQ(App().GetProfileInt(L"Manager", L"page", 0), 117u);
    EXPECT_EQ(App().GetProfileString(L"Nimbra 2 [00042]", L"config"), L"C:\\a b\\c.xml");
    BYTE* read = nullptr;
    UINT bytes = 0;
    // GetProfileBinary allocates the buffer with new[]; the caller owns it, hence the delete[]
    // below.
    ASSERT_TRUE(App().GetProfileBinary(L"Manager", L"position", &read, &bytes));
    ASSERT_EQ(bytes, 44u);
    EXPECT_EQ(std::vector<BYTE>(read, read + bytes), std::vector<BYTE>(block, block + 44));
    delete[] read;
}

TEST_F(ProfileTest, MissingValuesGiveTheDefaults)
{
    EXPECT_EQ(App().GetProfileInt(L"Nowhere", L"page", 114), 114u);
    EXPECT_EQ(App().GetProfileString(L"Nowhere", L"config", L"none"), L"none");
    EXPECT_EQ(App().GetProfileString(L"Nowhere", L"config"), L"");
    // Starting from non-null, non-zero values shows that a failed read resets both outputs instead
    // of leaving them alone.
    BYTE* read = reinterpret_cast<BYTE*>(1);
    UINT bytes = 9;
    EXPECT_FALSE(App().GetProfileBinary(L"Nowhere", L"position", &read, &bytes));
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(bytes, 0u);
    // Reading creates nothing.
    HKEY key = nullptr;
    // The open must fail: the Get calls above must not have created the section's subkey.
    EXPECT_NE(
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\HalvexStandInTest\\MfcTest\\Nowhere", 0, KEY_READ, &key),
        ERROR_SUCCESS);
}

TEST_F(ProfileTest, NullValueRemovesTheEntryAndNullEntryTheSection)
{
    App().WriteProfileString(L"Box", L"config", L"x");
    App().WriteProfileInt(L"Box", L"page", 1);
    // A null value removes only that entry; page in the same section survives, as the next checks
    // show.
    EXPECT_TRUE(App().WriteProfileString(L"Box", L"config", nullptr));
    EXPECT_EQ(App().GetProfileString(L"Box", L"config", L"gone"), L"gone");
    EXPECT_EQ(App().GetProfileInt(L"Box", L"page", 0), 1u);
    // A null entry removes the whole section, so page falls back to its default of 0.
    EXPECT_TRUE(App().WriteProfileString(L"Box", nullptr, nullptr));
    EXPECT_EQ(App().GetProfileInt(L"Box", L"page", 0), 0u);
}

TEST(CommandLineTest, SwitchesAsTheParserReadsThem)
{
    // One row per argument list: the expected shell command, the three flags and the file name.
    struct Case
    {
        std::vector<const wchar_t*> arguments;
        int shellCommand;
        bool embedded, automated, perUser;
        const wchar_t* fileName;
    };
    // Switches match regardless of case, unknown ones such as -show change nothing, and the first
    // plain argument becomes the file name and selects FileOpen; a later plain argument is
    // ignored.
    const Case cases[] = {
        {{}, CCommandLineInfo::FileNew, false, false, false, L""},
        {{L"-show"}, CCommandLineInfo::FileNew, false, false, false, L""},
        {{L"/Embedding"}, CCommandLineInfo::FileNew, true, false, false, L""},
        {{L"-embedding"}, CCommandLineInfo::FileNew, true, false, false, L""},
        {{L"/Automation"}, CCommandLineInfo::FileNew, false, true, false, L""},
        {{L"/REGSERVER"}, CCommandLineInfo::AppRegister, false, false, false, L""},
        {{L"-Register"}, CCommandLineInfo::AppRegister, false, false, false, L""},
        {{L"/RegserverPerUser"}, CCommandLineInfo::AppRegister, false, false, true, L""},
        {{L"/RegisterPerUser"}, CCommandLineInfo::AppRegister, false, false, true, L""},
        {{L"-Unregserver"}, CCommandLineInfo::AppUnregister, false, false, false, L""},
        {{L"/unregister"}, CCommandLineInfo::AppUnregister, false, false, false, L""},
        {{L"/UnregserverPerUser"}, CCommandLineInfo::AppUnregister, false, false, true, L""},
        {{L"/UnregisterPerUser"}, CCommandLineInfo::AppUnregister, false, false, true, L""},
        {{L"/RestartByRestartManager"}, CCommandLineInfo::RestartByRestartManager, false, false, false, L""},
        {{L"file.xml", L"other"}, CCommandLineInfo::FileOpen, false, false, false, L"file.xml"},
        {{L"-show", L"/Embedding", L"x"}, CCommandLineInfo::FileOpen, true, false, false, L"x"},
    };
    for (const Case& c : cases)
    {
        CCommandLineInfo info;
        for (size_t i = 0; i < c.arguments.size(); ++i)
        {
            const wchar_t* argument = c.arguments[i];
            // Mirrors MFC's ParseCommandLine: a leading '-' or '/' is stripped and marks a flag,
            // and the last argument is flagged as last.
            const bool flag = argument[0] == L'-' || argument[0] == L'/';
            info.ParseParam(flag ? argument + 1 : argument, flag, i + 1 == c.arguments.size());
        }
        // The first argument labels the row in a failure message so that the failing case can be
        // identified.
        const std::wstring name = c.arguments.empty() ? L"(none)" : c.arguments[0];
        EXPECT_EQ(static_cast<int>(info.m_nShellCommand), c.shellCommand)
            << std::string(name.begin(), name.end());
        EXPECT_EQ(info.m_bRunEmbedded != FALSE, c.embedded);
        EXPECT_EQ(info.m_bRunAutomated != FALSE, c.automated);
        EXPECT_EQ(info.m_bRegisterPerUser != FALSE, c.perUser);
        EXPECT_EQ(info.m_strFileName, c.fileName);
    }
}

TEST(MessageLoopTest, RunEndsWithTheQuitCodeAndIdlesOnTheWay)
{
    // Counts WM_APP + 1 only when it passes through the pump's pre-translation on its way to the
    // child.
    class Counting : public CWnd
    {
    public:
        int translated = 0;
        BOOL PreTranslateMessage(MSG* msg) override
        {
            if (msg->message == WM_APP + 1)
                ++translated;
            // FALSE lets the message be dispatched normally after it is counted.
            return FALSE;
        }
    };
    Frame frame;
    Counting child;
    ASSERT_TRUE(child.Create(nullptr, L"c", WS_VISIBLE, CRect(0, 0, 5, 5), &frame, 1));
    child.PostMessage(WM_APP + 1);
    // WM_QUIT is only retrieved once no other message is queued, so Run handles WM_APP + 1 before
    // returning 23.
    PostQuitMessage(23);
    EXPECT_EQ(App().Run(), 23);
    EXPECT_EQ(child.translated, 1);
    // Clears the last message Run left in m_msgCur so that the next test starts from a blank one.
    App().m_msgCur = MSG{};
}

TEST(MessageBoxTest, TheApplicationsBoxCarriesItsName)
{
    std::wstring caption;
    std::wstring text;
    // Reads and closes the box from a timer, which its modal loop runs.
    static std::wstring* seenCaption;
    // Statics, because the callback is a captureless lambda converted to a TIMERPROC; they point
    // at this test's locals only while the box is open.
    static std::wstring* seenText;
    seenCaption = &caption;
    seenText = &text;
    // A thread timer with no window fires from whatever loop is pumping, here the message box's
    // modal loop; the callback waits until the box exists, then reads it and presses OK.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        const HWND box = FindThreadDialog();
        if (box == nullptr)
            return;
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        *seenCaption = buffer;
        GetDlgItemTextW(box, 0xFFFF, buffer, 256);
        *seenText = buffer;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        KillTimer(nullptr, id);
    });
    EXPECT_EQ(AfxMessageBox(L"Failed to load settings"), IDOK);
    // Stops the timer in case the callback never found the box.
    KillTimer(nullptr, timer);
    // The caption is m_pszAppName, checked in the first test.
    EXPECT_EQ(caption, L"MfcTest");
    EXPECT_EQ(text, L"Failed to load settings");
}

} // namespace
