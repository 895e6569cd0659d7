// The device manager of a running Brevant.exe: its texts, its list, its placement in the registry,
// and its pixels against what the dialog template and the texts imply.
#include "BrevantProcess.h"

#include <vq/wincapture/Capture.h>
#include <vq/wincapture/Image.h>

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>

namespace brevant_test
{
namespace
{

// Each test starts and ends with the program's registry tree deleted, so a placement stored by one
// test cannot move the window in another.
class ManagerWindowTest : public testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvex\\Brevant"); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Halvex\\Brevant"); }

    // What the template implies here: the manager's template made into a dialog in this process.
    struct TemplateDialog
    {
        // Loads the program only as data, so none of its code runs here, and builds its dialog
        // resource 102 as a modeless dialog of this process whose procedure handles nothing; its
        // sizes then come from the same template with this machine's fonts and DPI.
        TemplateDialog()
        {
            module = LoadLibraryExW(SimProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
            const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(5));
            const auto* dialogTemplate =
                static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, resource)));
            window = CreateDialogIndirectParamW(
                GetModuleHandleW(nullptr), dialogTemplate, nullptr,
                [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
        }
        // The dialog is destroyed before the module its template came from is freed.
        ~TemplateDialog()
        {
            DestroyWindow(window);
            FreeLibrary(module);
        }
        HMODULE module;
        HWND window;
    };
};

// Only windows are listed; with none, one unchecked line says what is there.
TEST_F(ManagerWindowTest, TheListWithoutInterfaceWindows)
{
    // Each case starts a fresh process against its own scenario.
    const struct
    {
        const char* interfaces;
        const wchar_t* text;
    } cases[] = {
        {"", L"No devices connected"},
        {R"({"name": "odd", "preset": "nimbra2", "productId": 259})", L"No devices connected"},
        {R"({"name": "odd", "preset": "nimbra2", "productId": 259},
            {"name": "side", "preset": "sefira", "serial": "00003"})",
         L"Halvex Sefira connected"},
    };
    for (const auto& c : cases)
    {
        UseScenario(c.interfaces);
        auto brevant = BrevantProcess::Start();
        ASSERT_NE(brevant, nullptr);
        const HWND manager = brevant->Manager();
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(IsWindowVisible(manager));
        const auto items = ReadListItems(DeviceList(manager));
        // Exactly one line in every case: either the empty-state text or the one interface that
        // has a window.
        ASSERT_EQ(items.size(), 1u) << c.interfaces;
        EXPECT_EQ(items[0].text, c.text) << c.interfaces;
        EXPECT_FALSE(items[0].checked);
        EXPECT_EQ(brevant->Close(), 0u);
    }
}

// The deliverable on the system's own device access: a machine without the interfaces.
TEST_F(ManagerWindowTest, TheDeliverableFindsNoInterfaceHere)
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    // Starts the program from the current directory instead of the sim build, so it uses the
    // system's device access and finds no interfaces on a test machine.
    auto brevant = BrevantProcess::Start(L"", std::wstring(folder) + L"\\Brevant.exe");
    ASSERT_NE(brevant, nullptr);
    const HWND manager = brevant->Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(IsWindowVisible(manager));
    EXPECT_EQ(ListTexts(manager), std::vector<std::wstring>{L"No devices connected"});
    EXPECT_EQ(brevant->Close(), 0u);
}

TEST_F(ManagerWindowTest, PlacementIsWrittenAtCloseAndAppliedAtTheNextStart)
{
    UseScenario("");
    auto brevant = BrevantProcess::Start();
    ASSERT_NE(brevant, nullptr);
    HWND manager = brevant->Manager();
    ASSERT_NE(manager, nullptr);
    // Moves the frame to 130,140 and sizes it to 520 by 300, so the stored normal rectangle has
    // right 130+520=650 and bottom 140+300=440.
    SetWindowPos(manager, nullptr, 130, 140, 520, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(brevant->Close(), 0u);

    WINDOWPLACEMENT stored{};
    DWORD size = sizeof(stored);
    DWORD type = 0;
    // RRF_RT_ANY accepts any value type; the type is checked on its own below.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Halvex\\Brevant\\Manager", L"position", RRF_RT_ANY,
                           &type, &stored, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // 44 is sizeof(WINDOWPLACEMENT): the whole structure is stored, with its length field filled
    // in as well.
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(stored.length, 44u);
    EXPECT_EQ(stored.rcNormalPosition.left, 130);
    EXPECT_EQ(stored.rcNormalPosition.top, 140);
    EXPECT_EQ(stored.rcNormalPosition.right, 650);
    EXPECT_EQ(stored.rcNormalPosition.bottom, 440);

    // Replacing the pointer destroys the old object; that process has already exited, so its
    // destructor only closes the handle.
    brevant = BrevantProcess::Start();
    manager = brevant->Manager();
    ASSERT_NE(manager, nullptr);
    RECT frame{};
    GetWindowRect(manager, &frame);
    EXPECT_EQ(frame.left, 130);
    EXPECT_EQ(frame.top, 140);
    EXPECT_EQ(frame.right, 650);
    EXPECT_EQ(frame.bottom, 440);
    EXPECT_TRUE(IsWindowVisible(manager));
    EXPECT_EQ(brevant->Close(), 0u);
}

TEST_F(ManagerWindowTest, PixelsFollowTheTemplateAndTheText)
{
    UseScenario("");
    TemplateDialog expected;
    ASSERT_NE(expected.window, nullptr);
    auto brevant = BrevantProcess::Start();
    ASSERT_NE(brevant, nullptr);
    const HWND manager = brevant->Manager();
    ASSERT_NE(manager, nullptr);

    // The size the template gives, in this font.
    RECT client{};
    RECT expectedClient{};
    GetClientRect(manager, &client);
    GetClientRect(expected.window, &expectedClient);
    // Only right and bottom are compared, since a client rectangle starts at 0,0.
    EXPECT_EQ(client.right, expectedClient.right);
    EXPECT_EQ(client.bottom, expectedClient.bottom);

    // Not resized since it opened, the list lies where the template puts it.
    const HWND list = DeviceList(manager);
    RECT listRect{};
    RECT expectedList{};
    GetWindowRect(list, &listRect);
    // Both rectangles go from screen to their own dialog's client coordinates, so they compare
    // even though the two dialogs sit in different places.
    MapWindowPoints(nullptr, manager, reinterpret_cast<POINT*>(&listRect), 2);
    // The list is found in the template dialog by the running list's own control id.
    GetWindowRect(GetDlgItem(expected.window, GetDlgCtrlID(list)), &expectedList);
    MapWindowPoints(nullptr, expected.window, reinterpret_cast<POINT*>(&expectedList), 2);
    EXPECT_TRUE(EqualRect(&listRect, &expectedList));

    std::string error;
    const vq::wincapture::Image image =
        vq::wincapture::CaptureWindow(manager, vq::wincapture::Area::Client, &error);
    ASSERT_FALSE(image.Empty()) << error;
    const auto at = [&](int x, int y) { return image.At(x, y); };
    const auto face = vq::wincapture::FromColorref(GetSysColor(COLOR_BTNFACE));
    const auto background = vq::wincapture::FromColorref(GetSysColor(COLOR_WINDOW));
    // The dialog's face around the list, the list's border and its empty background.
    EXPECT_EQ(at(5, 5), face);
    EXPECT_EQ(at(client.right - 5, client.bottom - 5), face);
    // 20 pixels below the list's top-left corner lies on its border, which must differ from the
    // dialog face.
    EXPECT_NE(at(listRect.left, listRect.top + 20), face);
    EXPECT_EQ(at(listRect.right - 20, listRect.bottom - 20), background);

    // The item: the application's icon (its tile colour) and the text, as wide as the dialog's font
    // makes "No devices connected".
    const auto items = ReadListItems(list);
    ASSERT_EQ(items.size(), 1u);
    POINT listOrigin{0, 0};
    // Item rectangles are in list client coordinates; this offset turns them into the manager
    // client coordinates of the capture.
    MapWindowPoints(list, manager, &listOrigin, 1);
    int tile = 0;
    for (int y = items[0].icon.top; y < items[0].icon.bottom; ++y)
        for (int x = items[0].icon.left; x < items[0].icon.right; ++x)
            if (at(listOrigin.x + x, listOrigin.y + y) == vq::wincapture::MakeRgb(0x1E, 0x5A, 0x78))
                ++tile;
    // A threshold instead of an exact count leaves room for the icon's edges and scaling.
    EXPECT_GT(tile, 100);

    int inkLeft = INT_MAX;
    int inkRight = INT_MIN;
    for (int y = items[0].label.top; y < items[0].label.bottom; ++y)
        for (int x = items[0].label.left; x < items[0].label.right; ++x)
            if (((at(listOrigin.x + x, listOrigin.y + y) >> 16) & 0xFF) < 0x80)
            {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    const HDC dc = GetDC(expected.window);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(expected.window, WM_GETFONT, 0, 0)));
    SIZE text{};
    // 20 is the length of the text; the extent is measured in the template dialog's font.
    GetTextExtentPoint32W(dc, L"No devices connected", 20, &text);
    SelectObject(dc, previous);
    ReleaseDC(expected.window, dc);
    ASSERT_LT(inkLeft, inkRight);
    // Ink runs from the first to the last dark column inclusive, hence the +1; 3 pixels of
    // tolerance absorb antialiasing and glyph side bearings.
    EXPECT_NEAR(inkRight - inkLeft + 1, text.cx, 3);

    EXPECT_EQ(brevant->Close(), 0u);
}

} // namespace
} // namespace brevant_test
