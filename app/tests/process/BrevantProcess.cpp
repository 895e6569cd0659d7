/*
 * Launches the simulated or real program as a child process and reads its windows from outside.
 * UseScenario writes a JSON file in the current directory and points VQ_SIM_SCENARIO at it. Start
 * then puts a new control pipe name in the environment, so the child inherits both, and launches
 * the program with its own folder as working directory. Manager polls the process's top-level
 * windows for the manager caption, Close posts WM_CLOSE to that window and waits, and the
 * destructor falls back to termination. ReadListItems reaches into the list view's process memory
 * to fetch each item's text, check state and rectangles.
 */
#include "BrevantProcess.h"

#include <commctrl.h>

#include <fstream>

namespace brevant_test
{

namespace
{

// Resolved against the current directory at call time, so the scenario writer and the test must
// run with the same directory.
std::wstring ScenarioPath()
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return std::wstring(folder) + L"\\brevant_test_scenario.json";
}

// Carries the target process id into the EnumWindows callback and collects the matching windows
// there.
struct WindowSearch
{
    DWORD process;
    std::vector<HWND> windows;
};

} // namespace

void UseScenario(const std::string& interfacesJson)
{
    const std::wstring path = ScenarioPath();
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    // The caller's text becomes the array body unchanged; an empty string gives an empty
    // interfaces array.
    file << "{\"interfaces\": [" << interfacesJson << "]}";
    file.close();
    // Set in this process, so each child started afterwards inherits it; call this before Start.
    SetEnvironmentVariableW(L"VQ_SIM_SCENARIO", path.c_str());
}

std::wstring SimProgram()
{
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return std::wstring(folder) + L"\\brevant-sim\\Brevant.exe";
}

std::unique_ptr<BrevantProcess> BrevantProcess::Start(const std::wstring& arguments,
                                                      const std::wstring& program)
{
    // The path is quoted so a folder with spaces stays one argument, and the arguments follow one
    // space later, e.g. "C:\x\Brevant.exe" -show.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    // Everything before the last backslash becomes the child's working directory.
    const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    // A fresh pipe name for each start, published just before CreateProcessW so this child, not an
    // earlier one, inherits it.
    const std::wstring pipe = vq::sim::RemoteStack::UniqueName();
    SetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable, pipe.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line buffer, hence the non-const data() of a local
    // string.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &started))
        return nullptr;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(started.hThread);
    // Gives the child up to 5000 ms to reach its message loop; a timeout here is not treated as a
    // failure.
    WaitForInputIdle(started.hProcess, 5000);
    return std::unique_ptr<BrevantProcess>(new BrevantProcess(started.hProcess, started.dwProcessId, pipe));
}

BrevantProcess::~BrevantProcess()
{
    DWORD code = 0;
    // A zero timeout only checks whether the child has already ended.
    if (!WaitForExit(0, code))
    {
        // ~0u from Close means the child did not end within its wait, so it is forced down with
        // exit code 99.
        if (Close() == ~0u)
            TerminateProcess(process, 99);
    }
    CloseHandle(process);
}

std::vector<HWND> BrevantProcess::Windows() const
{
    WindowSearch search{id, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* found = reinterpret_cast<WindowSearch*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == found->process)
                found->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

HWND BrevantProcess::Manager(DWORD timeoutMs)
{
    // Tick differences are unsigned, so the deadline still holds when the counter wraps.
    const DWORD start = GetTickCount();
    // The do-while searches once even with a zero timeout, which Close relies on.
    do
    {
        for (HWND window : Windows())
        {
            wchar_t caption[128] = {};
            // A caption longer than 127 characters is cut and then cannot match.
            GetWindowTextW(window, caption, 128);
            if (std::wstring(caption) == ManagerCaption)
                return window;
        }
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool BrevantProcess::WaitForExit(DWORD timeoutMs, DWORD& exitCode)
{
    // Any result other than WAIT_OBJECT_0, a timeout or a failure, counts as still running.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(process, &exitCode);
    return true;
}

DWORD BrevantProcess::Close()
{
    // Looks once without waiting; with no manager window nothing is posted and the wait below
    // decides.
    if (HWND manager = Manager(0))
        PostMessageW(manager, WM_CLOSE, 0, 0);
    DWORD code = 0;
    // ~0u doubles as the timeout marker, so a real exit code of ~0u cannot be told apart from it.
    return WaitForExit(5000, code) ? code : ~0u;
}

std::vector<ListItem> ReadListItems(HWND list)
{
    std::vector<ListItem> items;
    DWORD owner = 0;
    GetWindowThreadProcessId(list, &owner);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
    // Without access to the owner process the result is empty, the same as a list with no items.
    if (process == nullptr)
        return items;
    // The messages carry pointers, which the list reads in its own process.
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        ListItem item;
        LVITEMW request{};
        // The 4096-byte block holds the LVITEMW at offset 0 and the text at offset 512; 256 wide
        // characters take 512 bytes, ending at 1024.
        request.pszText = reinterpret_cast<LPWSTR>(remote + 512);
        request.cchTextMax = 256;
        WriteProcessMemory(process, remote, &request, sizeof(request), nullptr);
        const auto length =
            static_cast<size_t>(SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote)));
        std::vector<wchar_t> text(length + 1, L'\0');
        // Only the reported characters are read; the extra zero in the local vector keeps the text
        // terminated.
        ReadProcessMemory(process, remote + 512, text.data(), length * sizeof(wchar_t), nullptr);
        item.text.assign(text.data(), length);
        const UINT state = static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15; with checkboxes, 2 is the checked box and 1
        // the unchecked one.
        item.checked = (state >> 12) == 2;
        for (RECT* rect : {&item.icon, &item.label})
        {
            RECT asked{};
            // LVM_GETITEMRECT takes the wanted part in left, so the request travels in the RECT
            // that receives the answer, in list client coordinates.
            asked.left = rect == &item.icon ? LVIR_ICON : LVIR_LABEL;
            WriteProcessMemory(process, remote, &asked, sizeof(asked), nullptr);
            SendMessageW(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(remote));
            ReadProcessMemory(process, remote, rect, sizeof(RECT), nullptr);
        }
        items.push_back(item);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return items;
}

HWND DeviceList(HWND manager)
{
    return GetDlgItem(manager, 1011);
}

std::vector<std::wstring> ListTexts(HWND manager)
{
    std::vector<std::wstring> texts;
    for (const ListItem& item : ReadListItems(DeviceList(manager)))
        texts.push_back(item.text);
    return texts;
}

bool WaitForListTexts(HWND manager, const std::vector<std::wstring>& texts, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    // The list is read again each round; both the order and the count must match.
    while (ListTexts(manager) != texts)
    {
        // Checked only after a mismatch, so one comparison happens even with a zero timeout.
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

} // namespace brevant_test
