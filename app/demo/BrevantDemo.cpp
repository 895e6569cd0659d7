// The demonstration's driver: starts Brevant.exe as a user would (with the environment it was given,
// so with its scenario), waits until its windows have settled, saves a picture of each visible one
// (and of each page of a front panel, chosen with its page button),
// and closes the program through its device manager, as its close box would.
//   brevant_demo <path of Brevant.exe> <screenshot folder>
#include <windows.h>

#include <cstdio>
#include <string>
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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        fwprintf(stderr, L"usage: brevant_demo <path of Brevant.exe> <screenshot folder>\n");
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
        fwprintf(stderr, L"brevant_demo: %ls cannot be started (error %lu)\n", program.c_str(), GetLastError());
        return 1;
    }
    CloseHandle(started.hThread);
    WaitForInputIdle(started.hProcess, StartTimeoutMs);

    const HWND manager = vq::wincapture::FindTopLevelWindow(ManagerCaption, L"", started.dwProcessId, StartTimeoutMs);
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
        const vq::wincapture::Image image = vq::wincapture::CaptureWindow(window, vq::wincapture::Area::Window, &error);
        const std::wstring path = folder + L"\\" + name;
        if (image.Empty() || !vq::wincapture::SavePng(image, path, &error))
        {
            fwprintf(stderr, L"brevant_demo: %ls: %hs\n", path.c_str(), error.c_str());
            ++failures;
            return;
        }
        wprintf(L"screenshot %ls (%d x %d)\n", path.c_str(), image.Width(), image.Height());
    };
    for (size_t i = 0; i < windows.size(); ++i)
    {
        // Wholly on the screen, from which another process's window is captured.
        SetWindowPos(windows[i], nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
