/*
 * Hosts the controls in a Win32 child window. It draws into a LICE system bitmap, copies that
 * bitmap to the window on paint, checks for dirty controls every 20 ms and turns mouse messages
 * into IGraphics calls. The window class is registered with the first open window and unregistered
 * with the last, counted under a lock across instances. CloseWindow and the destructor stop the
 * timer and destroy the tooltips and the window, and cached fonts live until destruction. Text
 * crosses every Windows boundary through Utf8ToWide and WideToUtf8.
 */
#include "iplug/IGraphicsWin.h"

#include "iplug/IPlugBase.h"
#include "iplug/Utf8.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <mutex>
#include <vector>

namespace
{
constexpr wchar_t WindowClassName[] = L"IPlugWindow";
// The id that SetTimer uses and WM_TIMER checks; other timers fall through to DefWindowProcW.
constexpr UINT_PTR RedrawTimerId = 2;
// How often the window looks for controls that the plug-in changed.
constexpr UINT RedrawIntervalMs = 20;
// Longest path the file dialog hands back, terminating zero included.
constexpr DWORD MaxDialogPath = 32768;

std::mutex gClassLock;
// Counts the open windows of the class; gClassLock keeps the count consistent across plug-in
// instances.
int gClassUsers = 0;

HINSTANCE ModuleInstance()
{
    // Prefers the instance handle that was set; otherwise it looks up the module containing this
    // function, without adding a reference, so the class and the resources belong to this module.
    if (gHInstance != nullptr)
        return gHInstance;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
}

// The class belongs to this module and is removed with its last window, so that a host that
// unloads the module and loads it again never meets a class whose procedure is gone.
bool AcquireWindowClass(WNDPROC proc)
{
    std::lock_guard lock(gClassLock);
    if (gClassUsers == 0)
    {
        WNDCLASSW windowClass = {};
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = ModuleInstance();
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = WindowClassName;
        // A failed registration returns before the count rises, so the caller creates no window.
        if (RegisterClassW(&windowClass) == 0)
            return false;
    }
    ++gClassUsers;
    return true;
}

void ReleaseWindowClass()
{
    std::lock_guard lock(gClassLock);
    if (--gClassUsers == 0)
        UnregisterClassW(WindowClassName, ModuleInstance());
}

IMouseMod MouseMod(WPARAM wParam)
{
    IMouseMod mod;
    mod.L = (wParam & MK_LBUTTON) != 0;
    mod.R = (wParam & MK_RBUTTON) != 0;
    mod.S = (wParam & MK_SHIFT) != 0;
    mod.C = (wParam & MK_CONTROL) != 0;
    // Alt is not part of wParam, so it is read from the current key state, where a negative value
    // means pressed.
    mod.A = GetKeyState(VK_MENU) < 0;
    return mod;
}

// "log;txt" -> "*.log;*.txt"
std::wstring FilterPattern(const std::string& extensions)
{
    // An empty list matches every file. Semicolons and spaces both separate extensions, and empty
    // pieces are skipped. The loop runs one step past the end, so the last piece is taken: for
    // "log;txt", end is 3 and then 7, start ends at 8, and the pattern becomes "*.log;*.txt".
    if (extensions.empty())
        return L"*.*";
    std::wstring pattern;
    size_t start = 0;
    while (start <= extensions.size())
    {
        const size_t end = std::min(extensions.find_first_of("; ", start), extensions.size());
        if (end > start)
        {
            if (!pattern.empty())
                pattern += L';';
            pattern += L"*." + Utf8ToWide(extensions.substr(start, end - start));
        }
        start = end + 1;
    }
    return pattern;
}
} // namespace

IGraphics* MakeGraphics(IPlugBase* pPlug, int w, int h)
{
    // The caller owns the returned object.
    return new IGraphicsWin(pPlug, w, h);
}

IGraphicsWin::IGraphicsWin(IPlugBase* pPlug, int w, int h) : IGraphics(pPlug, w, h)
{
    // The draw bitmap has the window's size, and every control draws into it.
    SetDrawBitmap(std::make_unique<LICE_SysBitmap>(w, h));
}

IGraphicsWin::~IGraphicsWin()
{
    // Any open window is closed before the fonts cached by GetFont are deleted.
    CloseWindow();
    for (auto& [key, font] : mFonts)
        DeleteObject(font);
}

void* IGraphicsWin::OpenWindow(void* pParentWnd)
{
    // A previous window is closed first, so each object holds at most one window and one class
    // reference.
    CloseWindow();
    if (!AcquireWindowClass(WndProc))
        return nullptr;
    // this goes in as creation data, and WndProc stores it on WM_NCCREATE.
    mPlugWnd =
        CreateWindowExW(0, WindowClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, Width(),
                        Height(), static_cast<HWND>(pParentWnd), nullptr, ModuleInstance(), this);
    if (mPlugWnd == nullptr)
    {
        // The class reference is given back when the window cannot be created, and null is
        // returned.
        ReleaseWindowClass();
        return nullptr;
    }
    // All controls are marked dirty so that the first paint draws everything; from then on the
    // timer repaints only on changes.
    SetAllControlsDirty();
    mTimer = SetTimer(mPlugWnd, RedrawTimerId, RedrawIntervalMs, nullptr);
    if (TooltipsEnabled())
        AddTooltips();
    return mPlugWnd;
}

void IGraphicsWin::CloseWindow()
{
    if (mPlugWnd == nullptr)
        return;
    if (mTimer != 0)
        KillTimer(mPlugWnd, mTimer);
    mTimer = 0;
    if (mTooltipWnd != nullptr)
        DestroyWindow(mTooltipWnd);
    mTooltipWnd = nullptr;
    HWND window = mPlugWnd;
    // mPlugWnd and the stored pointer are cleared before DestroyWindow, so messages sent during
    // destruction go to DefWindowProcW, not to this object.
    mPlugWnd = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    ReleaseWindowClass();
}

void IGraphicsWin::AddTooltips()
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    mTooltipWnd =
        CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, mPlugWnd, nullptr, ModuleInstance(), nullptr);
    if (mTooltipWnd == nullptr)
        return;
    // Each control with a tooltip becomes a tool over its rectangle, keyed by its index;
    // TTF_SUBCLASS lets the tooltip see the window's mouse moves.
    for (int i = 0; i < NControls(); ++i)
    {
        const IControl* control = GetControl(i);
        if (control->GetTooltip().empty())
            continue;
        std::wstring text = Utf8ToWide(control->GetTooltip());
        TOOLINFOW tool = {};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = mPlugWnd;
        tool.uId = static_cast<UINT_PTR>(i);
        tool.rect = {control->GetRECT().L, control->GetRECT().T, control->GetRECT().R, control->GetRECT().B};
        tool.lpszText = text.data();
        SendMessageW(mTooltipWnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

LRESULT CALLBACK IGraphicsWin::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* graphics = reinterpret_cast<IGraphicsWin*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    // Messages for a window this object no longer owns, or that arrive after CloseWindow cleared
    // the pointer, get default handling.
    if (graphics == nullptr || graphics->mPlugWnd != hWnd)
        return DefWindowProcW(hWnd, msg, wParam, lParam);
    return graphics->HandleMessage(msg, wParam, lParam);
}

// Redraws dirty controls, flushes pending GDI work so the bitmap is complete, then copies all of
// it; WM_PAINT and WM_PRINTCLIENT both use this.
void IGraphicsWin::PaintInto(HDC dc)
{
    DrawDirtyControls();
    GdiFlush();
    BitBlt(dc, 0, 0, Width(), Height(), GetDrawBitmap()->getDC(), 0, 0, SRCCOPY);
}

LRESULT IGraphicsWin::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // x and y mean something only for the mouse messages below.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (msg)
    {
    case WM_TIMER:
        // The timer only invalidates the window; the paint that follows clears the dirty flags
        // through DrawDirtyControls.
        if (wParam == RedrawTimerId)
        {
            for (int i = 0; i < NControls(); ++i)
                if (GetControl(i)->IsDirty())
                {
                    InvalidateRect(mPlugWnd, nullptr, FALSE);
                    break;
                }
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased, since each paint covers the whole window with one
        // copy.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(mPlugWnd, &paint);
        PaintInto(dc);
        EndPaint(mPlugWnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        PaintInto(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnMouseDown(x, y, MouseMod(wParam));
        return 0;
    case WM_LBUTTONUP:
        OnMouseUp(x, y, MouseMod(wParam));
        return 0;
    case WM_LBUTTONDBLCLK:
        OnMouseDblClick(x, y, MouseMod(wParam));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(mPlugWnd, msg, wParam, lParam);
}

HFONT IGraphicsWin::GetFont(const IText& text)
{
    // Fonts are cached by face, size and style and kept until the destructor deletes them; a miss
    // creates one and stores it. Bold and italic exclude each other because they come from a
    // single style value.
    const auto key = std::make_tuple(text.mFont, text.mSize, static_cast<int>(text.mStyle));
    if (auto found = mFonts.find(key); found != mFonts.end())
        return found->second;
    // Unsmoothed glyphs: every pixel of a text is exactly its colour.
    HFONT font = CreateFontW(text.mSize, 0, 0, 0, text.mStyle == IText::kStyleBold ? FW_BOLD : FW_NORMAL,
                             text.mStyle == IText::kStyleItalic, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH,
                             Utf8ToWide(text.mFont).c_str());
    mFonts.emplace(key, font);
    return font;
}

void IGraphicsWin::DrawIText(const IText& text, const char* str, const IRECT& rect)
{
    HDC dc = GetDrawBitmap()->getDC();
    if (dc == nullptr)
        return;
    // Selects the cached font and draws transparent single-line text in the colour's RGB, alpha
    // ignored, aligned by mAlign, then restores the previous font.
    HGDIOBJ oldFont = SelectObject(dc, GetFont(text));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(text.mColor.R, text.mColor.G, text.mColor.B));
    UINT format = DT_NOCLIP | DT_SINGLELINE | DT_TOP | DT_NOPREFIX;
    format |= text.mAlign == IText::kAlignNear  ? DT_LEFT
              : text.mAlign == IText::kAlignFar ? DT_RIGHT
                                                : DT_CENTER;
    RECT area = {rect.L, rect.T, rect.R, rect.B};
    std::wstring wide = Utf8ToWide(str);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &area, format);
    SelectObject(dc, oldFont);
    GdiFlush();
}

bool IGraphicsWin::PromptForFile(std::string* pFilename, EFileAction action, const std::string& dir,
                                 const std::string& extensions)
{
    // The buffer is prefilled with the proposed name, cut short so that the terminating zero still
    // fits.
    std::vector<wchar_t> file(MaxDialogPath, L'\0');
    const std::wstring proposed = Utf8ToWide(*pFilename);
    proposed.copy(file.data(), std::min<size_t>(proposed.size(), MaxDialogPath - 1));

    const std::wstring pattern = FilterPattern(extensions);
    // The pattern serves as both the description and the filter, and the list ends in two zeros.
    // For "log;txt" the filter is "*.log;*.txt" and the default extension is "log".
    std::wstring filter = pattern + L'\0' + pattern + L'\0' + L'\0';
    const std::wstring defaultExtension = Utf8ToWide(extensions.substr(0, extensions.find_first_of("; ")));
    const std::wstring initialDir = Utf8ToWide(dir);

    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = mPlugWnd;
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = MaxDialogPath;
    dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    dialog.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    // The process's current directory is left as it was; saving asks before overwriting, and
    // opening requires an existing file.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    dialog.Flags |= action == kFileSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;

    const BOOL chosen = action == kFileSave ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    // The name is cleared before the result is checked, so a cancelled dialog leaves an empty
    // string.
    pFilename->clear();
    if (!chosen)
        return false;
    *pFilename = WideToUtf8(file.data());
    return true;
}

std::unique_ptr<LICE_IBitmap> IGraphicsWin::LoadPNGResource(int ID)
{
    return LICE_LoadPNGFromResource(ModuleInstance(), ID);
}
