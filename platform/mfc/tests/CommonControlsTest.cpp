// The common controls and dialogs as the panels use them: tooltips registered by window, an image
// list, a progress bar's range, the system menu, and the real open and save dialogs.
#include <afxcmn.h>
#include <afxdlgs.h>

#include <gtest/gtest.h>
#include <string>

#include "TestApp.h"

namespace
{

TEST(CommonControlsTest, TooltipsAreRegisteredByWindow)
{
    Frame frame;
    CWnd button;
    ASSERT_TRUE(button.Create(nullptr, L"b", WS_VISIBLE, CRect(0, 0, 30, 20), &frame, 42));
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&frame));
    EXPECT_TRUE(tips.AddTool(&button, L"Closes the application"));
    // The count follows AddTool and DelTool one for one.
    EXPECT_EQ(tips.GetToolCount(), 1);
    EXPECT_EQ(tips.GetToolText(&button), L"Closes the application");
    // The text comes first and the window second; the tool is found by the window it was
    // registered with.
    tips.UpdateTipText(L"Minimises the application", &button);
    EXPECT_EQ(tips.GetToolText(&button), L"Minimises the application");
    MSG msg{button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3), GetTickCount(), {0, 0}};
    // The relayed mouse move and Activate are only run, not asserted on.
    tips.RelayEvent(&msg);
    tips.Activate(TRUE);
    tips.DelTool(&button);
    EXPECT_EQ(tips.GetToolCount(), 0);
}

TEST(CommonControlsTest, ImageListsAndProgressBars)
{
    Frame frame;
    CImageList images;
    // 16 by 16 32-bit images, room for 2, growing by 2.
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32, 2, 2));
    // Add returns the new image's index, 0 for the first.
    EXPECT_EQ(images.Add(LoadIconW(nullptr, MAKEINTRESOURCEW(32512))), 0);
    EXPECT_EQ(images.GetImageCount(), 1);
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_SMALLICON, CRect(0, 0, 100, 50), &frame, 1));
    // SetImageList returns the previous list, null on a new control.
    EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL)->m_hImageList, images.m_hImageList);
    // SetExtendedStyle returns the old extended style, zero on a fresh list.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_TRACKSELECT), 0u);
    EXPECT_EQ(list.GetExtendedStyle(), static_cast<DWORD>(LVS_EX_CHECKBOXES | LVS_EX_TRACKSELECT));
    list.DestroyWindow();

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(0, 60, 100, 70), &frame, 2));
    progress.SetRange(0, 3);
    // Starting at -1 shows that GetRange wrote both outputs through its references.
    int lower = -1;
    int upper = -1;
    progress.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 3);
    progress.SetPos(2);
    EXPECT_EQ(progress.GetPos(), 2);
}

TEST(CommonControlsTest, SystemMenuTakesAnItem)
{
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, L"menu", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    // FALSE asks for the window's own modifiable copy of the menu rather than a reset to the
    // default.
    CMenu* menu = window.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int before = menu->GetMenuItemCount();
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 16, L"&About Brevant...");
    EXPECT_EQ(menu->GetMenuItemCount(), before + 2);
    CString text;
    // The result counts characters without the terminator: the label is 17 characters long,
    // ampersand included.
    EXPECT_EQ(menu->GetMenuString(16, text, MF_BYCOMMAND), 17);
    EXPECT_EQ(text, L"&About Brevant...");
    window.DestroyWindow();
}

// Fills in the file dialog that the thread's modal loop shows and presses OK.
struct DialogDriver
{
    static inline std::wstring path;
    static inline std::wstring title;
    // Runs from a thread timer inside DoModal's loop; it returns until the dialog exists, then
    // records the caption, writes path into the dialog item with that id, presses OK and kills its
    // own timer.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        const HWND dialog = FindThreadDialog();
        if (dialog == nullptr)
            return;
        wchar_t text[64] = {};
        GetWindowTextW(dialog, text, 64);
        title = text;
        SetDlgItemTextW(dialog, 0x47C, path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        KillTimer(nullptr, id);
    }
};

TEST(CommonControlsTest, FileDialogsReturnTheChosenPath)
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    // The file must exist because the open dialog uses OFN_FILEMUSTEXIST.
    const std::wstring existing = std::wstring(folder) + L"\\mfc_file_dialog.firmware";
    HANDLE file = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    CFileDialog open(TRUE, L"firmware", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                     L"Firmware Files (*.firmware)|*firmware||");
    DialogDriver::path = existing;
    DialogDriver::title.clear();
    SetTimer(nullptr, 0, 50, &DialogDriver::Tick);
    ASSERT_EQ(open.DoModal(), IDOK);
    // CompareNoCase lets the returned path differ from existing only in letter case.
    EXPECT_EQ(open.GetPathName().CompareNoCase(existing.c_str()), 0);
    EXPECT_EQ(open.GetFileName(), L"mfc_file_dialog.firmware");
    EXPECT_EQ(open.GetFileExt(), L"firmware");

    // The save dialog adds the default extension.
    CFileDialog save(FALSE, L"XML", L"Nimbra 2", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     L"XML configuration files (*.XML)|*XML||");
    // "saved" has no extension, so the dialog appends the default one, giving saved.XML.
    DialogDriver::path = std::wstring(folder) + L"\\saved";
    DialogDriver::title.clear();
    SetTimer(nullptr, 0, 50, &DialogDriver::Tick);
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetFileName(), L"saved.XML");
    // The save dialog only returns a name and creates no file, so only the open dialog's file is
    // removed.
    DeleteFileW(existing.c_str());
}

} // namespace
