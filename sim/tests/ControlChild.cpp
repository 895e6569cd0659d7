// A program that runs the simulated stack the way the control application does, for the test that drives
// the stack from another process: its window receives WM_DEVICECHANGE for every arrival and removal (sent
// from the stack's notice thread, as the device-access seam sends it) and, on its own GUI thread,
// enumerates and opens the interfaces. It reports each notice on stdout, and runs commands read from
// stdin on its GUI thread:
//   state <offset> <count>   the state block's bytes read through the driver ("state <hex>")
//   write <hex>              an IOCTL_VENDOR_WRITE message to the first interface ("write ok" / "write error
//   N") quit                     ends the program (as does the end of stdin)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <vq/sim/SimStackApi.h>

namespace
{

constexpr UINT CommandMessage = WM_APP + 1;
constexpr UINT InputEndedMessage = WM_APP + 2;
constexpr UINT NoticeTimeoutMs = 5000;

DWORD guiThread = 0;

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::vector<std::wstring> Paths()
{
    std::vector<WCHAR> buffer(VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, nullptr, 0));
    VqSimGetInterfacePaths(&GUID_DEVINTERFACE_UAC2_DEVICE, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::vector<std::wstring> paths;
    for (const WCHAR* p = buffer.data(); *p != 0; p += wcslen(p) + 1)
        paths.emplace_back(p);
    return paths;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Hex(const BYTE* bytes, size_t count)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Runs `use` on an open handle of `path`; false when it cannot be opened.
template <typename Use> bool WithDevice(const std::wstring& path, Use use)
{
    HANDLE file = VqSimCreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    use(file);
    VqSimCloseHandle(file);
    return true;
}

void DeviceChanged(WPARAM event, const wchar_t* path)
{
    std::string line = event == 0x8000 ? "arrival " : "removal ";
    line += Narrow(path);
    if (event == 0x8000)
    {
        BYTE id[2] = {};
        WithDevice(path, [&](HANDLE file) {
            DWORD returned = 0;
            VqSimDeviceIoControl(file, IOCTL_GET_PRODUCT_ID, nullptr, 0, id, 2, &returned, nullptr);
        });
        char product[32];
        std::snprintf(product, sizeof product, " product=0x%04x", id[0] | id[1] << 8);
        line += product;
    }
    line += " interfaces=" + std::to_string(Paths().size());
    line += GetCurrentThreadId() == guiThread ? " gui" : " other";
    Say(line);
}

void RunCommand(const std::string& command)
{
    const auto paths = Paths();
    unsigned offset = 0;
    unsigned count = 0;
    char hex[20000] = {};
    if (std::sscanf(command.c_str(), "state %u %u", &offset, &count) == 2 && !paths.empty())
    {
        std::vector<BYTE> block(1060);
        DWORD returned = 0;
        WithDevice(paths[0], [&](HANDLE file) {
            VqSimDeviceIoControl(file, IOCTL_READ_STATE_BLOCK, nullptr, 0, block.data(), 1060, &returned,
                                 nullptr);
        });
        Say(offset + count <= returned ? "state " + Hex(block.data() + offset, count) : "state failed");
    }
    else if (std::sscanf(command.c_str(), "write %19999s", hex) == 1 && !paths.empty())
    {
        std::vector<BYTE> message;
        for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
            message.push_back(static_cast<BYTE>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
        BOOL written = FALSE;
        DWORD error = 0;
        WithDevice(paths[0], [&](HANDLE file) {
            DWORD returned = 0;
            written =
                VqSimDeviceIoControl(file, IOCTL_VENDOR_WRITE, message.data(),
                                     static_cast<DWORD>(message.size()), nullptr, 0, &returned, nullptr);
            error = GetLastError();
        });
        Say(written ? "write ok" : "write error " + std::to_string(error));
    }
    else if (command == "quit")
        PostQuitMessage(0);
    else
        Say("unknown command " + command);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DEVICECHANGE:
        DeviceChanged(wParam, reinterpret_cast<const wchar_t*>(lParam));
        return TRUE;
    case CommandMessage: {
        auto* command = reinterpret_cast<std::string*>(lParam);
        RunCommand(*command);
        delete command;
        return 0;
    }
    case InputEndedMessage:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void CALLBACK Notice(void* context, DWORD event, LPCWSTR path)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(static_cast<HWND>(context), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(path),
                        SMTO_ABORTIFHUNG, NoticeTimeoutMs, &result);
}

DWORD WINAPI ReadInput(void* window)
{
    char line[1 << 15];
    while (std::fgets(line, sizeof line, stdin) != nullptr)
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        PostMessageW(static_cast<HWND>(window), CommandMessage, 0,
                     reinterpret_cast<LPARAM>(new std::string(text)));
    }
    PostMessageW(static_cast<HWND>(window), InputEndedMessage, 0, 0);
    return 0;
}

} // namespace

int main()
{
    guiThread = GetCurrentThreadId();
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VqSimControlChild";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  windowClass.hInstance, nullptr);
    HANDLE notices = VqSimRegisterNotification(&GUID_DEVINTERFACE_UAC2_DEVICE, &Notice, window);
    HANDLE reader = CreateThread(nullptr, 0, &ReadInput, window, 0, nullptr);
    Say("ready");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    VqSimUnregisterNotification(notices);
    CloseHandle(reader);
    Say("bye");
    return 0;
}
