// The demonstration's driver: starts Brevant.exe as a user would (with the environment it was given,
// so with its scenario), waits until its windows have settled, saves a picture of each visible one
// (and of each page of a front panel, chosen with its page button),
// and closes the program through its device manager, as its close box would. It fails when a picture
// is blank (one colour over 99 % of it or more). With --check it only reads back every picture in a
// folder (the demonstration's and the gallery's) and fails, naming it, on one that cannot be read or
// is blank.
//   brevant_demo <path of Brevant.exe> <screenshot folder>
//   brevant_demo --check <screenshot folder>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <vq/wincapture/Capture.h>
#include <vq/wincapture/Image.h>
#include <vq/wincapture/Input.h>

namespace
{

constexpr wchar_t ManagerCaption[] = L"Halvex USB Audio Class 2.0 Device Manager";
constexpr DWORD SettleMs = 1000;
constexpr DWORD StartTimeoutMs = 15000;
// A front panel's settings panel and its page buttons (inputs, outputs, one per route).
constexpr int FrontPanelSettingsId = 44;
constexpr int FirstPageId = 114;
constexpr int LastPageId = 125;
// A page is refreshed at the panel's next timer tick after its button; the first refresh of a large
// mixer page moves and retips every strip, which takes a loaded machine a good part of a second.
constexpr DWORD PageSettleMs = 1000;
// A window that has been moved paints its new place when it next runs its messages; until then the
// screen shows black there. A picture of one colour is taken again this many times, this far apart.
constexpr int PaintTries = 25;
constexpr DWORD PaintRetryMs = 200;
constexpr UINT AnswerTimeoutMs = 2000;
// A picture in which one colour covers this many pixels in a thousand shows nothing.
constexpr size_t BlankPerMille = 990;
// The display's own notice of what a move uncovered reaches the program a little after the move.
constexpr DWORD MoveSettleMs = 300;

std::vector<HWND> VisibleWindows(DWORD process)
{
    std::vector<HWND> visible;
    for (HWND window : vq::wincapture::TopLevelWindows(process))
        if (IsWindowVisible(window))
            visible.push_back(window);
    return visible;
}

// A file name made of the window's title and a suffix.
std::wstring FileName(size_t index, HWND window, const std::wstring& suffix)
{
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    std::wstring name = std::to_wstring(index + 1) + L"-";
    for (const wchar_t* c = title; *c != L'\0'; ++c)
        name += iswalnum(*c) || *c == L'-' ? *c : L'_';
    return name + suffix + L".png";
}

// The colour that most pixels have, and how many have it.
std::pair<vq::wincapture::Rgb, size_t> MostCommonColour(const vq::wincapture::Image& image)
{
    std::unordered_map<vq::wincapture::Rgb, size_t> counts;
    for (vq::wincapture::Rgb pixel : image.Pixels())
        ++counts[pixel];
    return *std::max_element(counts.begin(), counts.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
}

// Blank: of one colour, or nearly so (a window that has not painted shows black, perhaps with a corner
// of what lies beside it).
bool IsPlain(const vq::wincapture::Image& image)
{
    return !image.Empty() && MostCommonColour(image).second * 1000 >= image.Pixels().size() * BlankPerMille;
}

std::wstring PlainText(const vq::wincapture::Image& image)
{
    const auto [colour, count] = MostCommonColour(image);
    const std::string text = vq::wincapture::ColourText(colour);
    return L"the picture is blank: " + std::to_wstring(count) + L" of its " +
           std::to_wstring(image.Pixels().size()) + L" pixels are " + std::wstring(text.begin(), text.end());
}

// Moves every window but one just right of the screen: a front panel is owned by the device manager
// and so stays above it, and would cover it at the corner.
void MoveOthersAside(const std::vector<HWND>& windows, HWND kept)
{
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    for (HWND window : windows)
        if (window != kept)
            SetWindowPos(window, nullptr, right, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns once the window's program has handled what was sent or posted to it before.
void Answered(HWND window)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerTimeoutMs, &result);
}

// Moves a window of another process to the screen's top-left corner, above the others, and has it
// paint all of itself there. The screen keeps nothing of a window that moved or came up from under
// others: until its program paints it again it shows black there, and a window that shows the same
// picture all the time paints only when asked.
void ShowAtCorner(HWND window)
{
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    Answered(window);
    Sleep(MoveSettleMs);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Answered(window);
}

// Every PNG file in the folder read back; the number of those that cannot be read or are of one colour.
int CheckPictures(const std::wstring& folder)
{
    int pictures = 0;
    int failures = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*.png").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            ++pictures;
            const std::wstring path = folder + L"\\" + found.cFileName;
            std::string error;
            const std::optional<vq::wincapture::Image> image = vq::wincapture::LoadPng(path, &error);
            if (!image || image->Empty())
            {
                fwprintf(stderr, L"brevant_demo: %ls cannot be read: %hs\n", path.c_str(), error.c_str());
                ++failures;
            }
            else if (IsPlain(*image))
            {
                fwprintf(stderr, L"brevant_demo: %ls: %ls\n", path.c_str(), PlainText(*image).c_str());
                ++failures;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (pictures == 0)
    {
        fwprintf(stderr, L"brevant_demo: no pictures in %ls\n", folder.c_str());
        return 1;
    }
    wprintf(L"%d pictures checked, %d blank or unreadable\n", pictures, failures);
    return failures;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--check")
        return CheckPictures(argv[2]) == 0 ? 0 : 1;
    if (argc != 3)
    {
        fwprintf(stderr, L"usage: brevant_demo <path of Brevant.exe> <screenshot folder>\n"
                         L"       brevant_demo --check <screenshot folder>\n");
        return 2;
    }
    const std::wstring program = argv[1];
    const std::wstring folder = argv[2];
    CreateDirectoryW(folder.c_str(), nullptr);

    std::wstring commandLine = L"\"" + program + L"\"";
    const std::wstring programFolder = program.substr(0, program.find_last_of(L"\\/"));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        programFolder.c_str(), &startup, &started))
    {
        fwprintf(stderr, L"brevant_demo: %ls cannot be started (error %lu)\n", program.c_str(),
                 GetLastError());
        return 1;
    }
    CloseHandle(started.hThread);
    WaitForInputIdle(started.hProcess, StartTimeoutMs);

    const HWND manager =
        vq::wincapture::FindTopLevelWindow(ManagerCaption, L"", started.dwProcessId, StartTimeoutMs);
    if (manager == nullptr)
    {
        fwprintf(stderr, L"brevant_demo: the device manager did not open\n");
        TerminateProcess(started.hProcess, 1);
        return 1;
    }
    // The front panels show themselves as they open: wait until the set of windows stays the same.
    std::vector<HWND> windows = VisibleWindows(started.dwProcessId);
    for (DWORD waited = 0; waited < StartTimeoutMs; waited += SettleMs)
    {
        Sleep(SettleMs);
        const std::vector<HWND> now = VisibleWindows(started.dwProcessId);
        if (now == windows)
            break;
        windows = now;
    }

    int failures = 0;
    auto save = [&](HWND window, const std::wstring& name) {
        std::string error;
        vq::wincapture::Image image;
        for (int attempt = 0; attempt < PaintTries; ++attempt)
        {
            if (attempt > 0)
                Sleep(PaintRetryMs);
            ShowAtCorner(window);
            image = vq::wincapture::CaptureWindow(window, vq::wincapture::Area::Window, &error);
            if (image.Empty() || !IsPlain(image))
                break;
        }
        const std::wstring path = folder + L"\\" + name;
        if (image.Empty() || !vq::wincapture::SavePng(image, path, &error))
        {
            fwprintf(stderr, L"brevant_demo: %ls: %hs\n", path.c_str(), error.c_str());
            ++failures;
            return;
        }
        if (IsPlain(image))
        {
            fwprintf(stderr, L"brevant_demo: %ls: %ls\n", path.c_str(), PlainText(image).c_str());
            ++failures;
            return;
        }
        wprintf(L"screenshot %ls (%d x %d)\n", path.c_str(), image.Width(), image.Height());
    };
    for (size_t i = 0; i < windows.size(); ++i)
    {
        // At the screen's corner, alone: wholly on the screen, from which another process's window is
        // captured.
        MoveOthersAside(windows, windows[i]);
        save(windows[i], FileName(i, windows[i], L""));
        // A front panel: each of its pages, chosen with its page button.
        const HWND settings = GetDlgItem(windows[i], FrontPanelSettingsId);
        for (int page = FirstPageId; settings != nullptr && page <= LastPageId; ++page)
        {
            const HWND button = GetDlgItem(settings, page);
            if (button == nullptr)
                continue;
            vq::wincapture::Click(button, 5, 5);
            Sleep(PageSettleMs);
            save(windows[i], FileName(i, windows[i], L"-page" + std::to_wstring(page)));
        }
    }

    PostMessageW(manager, WM_CLOSE, 0, 0);
    DWORD exitCode = 1;
    if (WaitForSingleObject(started.hProcess, StartTimeoutMs) != WAIT_OBJECT_0)
    {
        fwprintf(stderr, L"brevant_demo: Brevant.exe did not end after its manager was closed\n");
        TerminateProcess(started.hProcess, 1);
    }
    GetExitCodeProcess(started.hProcess, &exitCode);
    CloseHandle(started.hProcess);
    wprintf(L"Brevant.exe ended with exit code %lu\n", exitCode);
    return failures == 0 && exitCode == 0 ? 0 : 1;
}
