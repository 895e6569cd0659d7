/*
 * Tests RegistryKey and DeleteRegistryTree against a scratch tree under HKEY_CURRENT_USER. Each
 * test starts from an empty TestRoot that is held open in root, and removes it again afterwards.
 * The tests check four things: string writes count their terminator, ReadString accepts only
 * REG_SZ data and cuts it at the first NUL, a failed Open drops any key held before, and tree
 * deletion removes every level. They also check that deletion returns false within a time limit
 * when a sub-key cannot be removed.
 */
#include "RegistryKey.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace Vorq;
using namespace asio_test;

const std::wstring TestRoot = L"Software\\VorqTests\\RegistryKey";

class RegistryKeyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting first clears what an aborted run left behind. A missing tree counts as removed,
        // so the first run passes this too.
        ASSERT_TRUE(DeleteRegistryTree(HKEY_CURRENT_USER, TestRoot.c_str()));
        ASSERT_TRUE(root.CreateAndOpen(HKEY_CURRENT_USER, TestRoot.c_str()));
    }
    void TearDown() override
    {
        root.Release();
        EXPECT_TRUE(DeleteRegistryTree(HKEY_CURRENT_USER, TestRoot.c_str()));
    }

    RegistryKey root;
};

TEST_F(RegistryKeyTest, StringsAreStoredWithTheirTerminatorCounted)
{
    ASSERT_TRUE(root.SetString(nullptr, L"Halvex"));
    ASSERT_TRUE(root.SetString(L"Empty", L""));
    const StoredValue named = ReadStoredValue(HKEY_CURRENT_USER, TestRoot, nullptr);
    EXPECT_EQ(named.type, static_cast<DWORD>(REG_SZ));
    // "Halvex" has 6 characters and is stored with its terminator: 7 * 2 = 14 bytes. The empty
    // string still takes one wchar_t.
    EXPECT_EQ(named.bytes, 7 * sizeof(wchar_t));
    EXPECT_EQ(named.text, L"Halvex");
    EXPECT_EQ(ReadStoredValue(HKEY_CURRENT_USER, TestRoot, L"Empty").bytes, sizeof(wchar_t));

    std::wstring text;
    ASSERT_TRUE(root.ReadString(nullptr, text));
    EXPECT_EQ(text, L"Halvex");
}

TEST_F(RegistryKeyTest, ReadsOnlyStringValuesAndStopsAtTheirFirstNul)
{
    struct Case
    {
        const wchar_t* name;
        DWORD type;
        std::wstring data; // written without a terminator unless it holds one
        DWORD extraBytes;  // odd trailing byte
        // Whether ReadString must return true for this value; expected is compared only when it
        // does.
        bool readable;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"Unterminated", REG_SZ, L"C:\\Brevant.exe", 0, true, L"C:\\Brevant.exe"},
        {L"Terminated", REG_SZ, std::wstring(L"abc\0", 4), 0, true, L"abc"},
        {L"EmbeddedNul", REG_SZ, std::wstring(L"ab\0cd", 5), 0, true, L"ab"},
        {L"OddLength", REG_SZ, L"xy", 1, true, L"xy"},
        {L"Expandable", REG_EXPAND_SZ, L"%ProgramFiles%\\Brevant.exe", 0, false, L""},
        {L"Number", REG_DWORD, L"ab", 0, false, L""},
    };
    for (const Case& c : cases)
    {
        // The extra NUL lets the OddLength case read one byte past the data without leaving the
        // string. For "xy", bytes = 2 * 2 + 1 = 5, and the fifth byte is the first byte of that
        // NUL.
        std::wstring padded = c.data + L'\0';
        const DWORD bytes = static_cast<DWORD>(c.data.size() * sizeof(wchar_t)) + c.extraBytes;
        // RegSetValueExW is called directly so the test can store data SetString would not write:
        // unterminated or odd-length data, and other types.
        ASSERT_EQ(RegSetValueExW(root.Get(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(padded.data()),
                                 bytes),
                  ERROR_SUCCESS);
        std::wstring text = L"unchanged";
        EXPECT_EQ(root.ReadString(c.name, text), c.readable) << c.name;
        if (c.readable)
        {
            EXPECT_EQ(text, c.expected) << c.name;
        }
    }
    std::wstring text;
    // A value that does not exist is not readable.
    EXPECT_FALSE(root.ReadString(L"Missing", text));
}

TEST_F(RegistryKeyTest, OpenReportsAMissingKey)
{
    RegistryKey key;
    EXPECT_FALSE(key.Open(root.Get(), L"Missing", KEY_READ));
    EXPECT_EQ(key.LastStatus(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Get(), nullptr);
    ASSERT_TRUE(key.CreateAndOpen(root.Get(), L"Made"));
    EXPECT_NE(key.Get(), nullptr);
    EXPECT_FALSE(key.Open(root.Get(), L"Missing", KEY_READ)); // the key held before is released
    EXPECT_EQ(key.Get(), nullptr);
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesEveryLevel)
{
    RegistryKey leaf;
    // The tree has a four-level branch with a value at its deepest key, a sibling B and a value on
    // Tree itself, so deletion must clear values and sub-keys at several depths.
    ASSERT_TRUE(leaf.CreateAndOpen(HKEY_CURRENT_USER, (TestRoot + L"\\Tree\\A\\A1\\A11").c_str()));
    ASSERT_TRUE(leaf.SetString(L"value", L"x"));
    leaf.Release();
    ASSERT_TRUE(leaf.CreateAndOpen(HKEY_CURRENT_USER, (TestRoot + L"\\Tree\\B").c_str()));
    leaf.Release();
    RegistryKey tree;
    ASSERT_TRUE(tree.Open(root.Get(), L"Tree", KEY_ALL_ACCESS));
    ASSERT_TRUE(tree.SetString(L"value", L"y"));
    tree.Release();

    EXPECT_TRUE(DeleteRegistryTree(root.Get(), L"Tree"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TestRoot + L"\\Tree"));
    EXPECT_TRUE(DeleteRegistryTree(root.Get(), L"Tree")); // already gone counts as removed
}

// A sub-key that cannot be removed stays the first sub-key: taking it again and again never ends.
TEST_F(RegistryKeyTest, DeleteTreeGivesUpOnASubKeyThatStays)
{
    RegistryKey key;
    // Locked gets a child, so removing Locked means opening it for its sub-keys, which the guard
    // below refuses.
    ASSERT_TRUE(key.CreateAndOpen(HKEY_CURRENT_USER, (TestRoot + L"\\Tree\\Locked\\Child").c_str()));
    key.Release();
    RegistryKey tree;
    ASSERT_TRUE(tree.Open(root.Get(), L"Tree", KEY_ALL_ACCESS));
    {
        LockedKey locked(tree.Get(), L"Locked");
        bool deleted = true;
        // A deletion that kept retrying the locked sub-key would never return; the time limit ends
        // the process instead of letting the run hang.
        ExpectReturnsWithin([&] { deleted = DeleteRegistryTree(root.Get(), L"Tree"); }, 10000,
                            "DeleteRegistryTree over a locked sub-key");
        EXPECT_FALSE(deleted);
        // The failed deletion leaves the locked branch as it was.
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, TestRoot + L"\\Tree\\Locked\\Child"));
    }
    tree.Release();
    // Once the guard has restored the permissions, the same tree can be removed.
    EXPECT_TRUE(DeleteRegistryTree(root.Get(), L"Tree"));
}

} // namespace
