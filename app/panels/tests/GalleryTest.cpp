// The gallery program writes its three pictures: every control, a combo with its list open, and a
// front skin whose key colour shows the window behind it.
#include <gtest/gtest.h>

#include <vq/wincapture/Image.h>

#include <filesystem>

namespace
{

std::filesystem::path ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

DWORD RunProgram(const std::wstring& commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    {
        return GetLastError() | 0x80000000u;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

} // namespace

TEST(Gallery, WritesItsThreePictures)
{
    const auto folder = std::filesystem::temp_directory_path() / L"panels-gallery-test";
    std::filesystem::remove_all(folder);
    const std::wstring program = (ProgramFolder() / L"panels_gallery.exe").wstring();
    ASSERT_EQ(0u, RunProgram(L"\"" + program + L"\" \"" + folder.wstring() + L"\""));

    const auto gallery = vq::wincapture::LoadPng((folder / L"panels-gallery.png").wstring());
    const auto list = vq::wincapture::LoadPng((folder / L"panels-combo-list.png").wstring());
    const auto skin = vq::wincapture::LoadPng((folder / L"panels-skin.png").wstring());
    ASSERT_TRUE(gallery && list && skin);
    EXPECT_EQ(1240, gallery->Width());
    EXPECT_EQ(1000, gallery->Height());
    EXPECT_EQ(gallery->Width(), list->Width());
    EXPECT_NE(*gallery, *list) << "the open list shows in the second picture";
    // The skin at (10, 10) over a black window: black at its transparent corners, its body within.
    EXPECT_EQ(0u, skin->At(11, 11));
    EXPECT_EQ(vq::wincapture::MakeRgb(0x40, 0x48, 0x5A), skin->At(320, 360));
    std::filesystem::remove_all(folder);
}

TEST(Gallery, NeedsAFolder)
{
    EXPECT_NE(0u, RunProgram(L"\"" + (ProgramFolder() / L"panels_gallery.exe").wstring() + L"\""));
}
