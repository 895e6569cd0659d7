// The control pipe of vq_simstack.dll. When VQ_SIM_CONTROL names a pipe, a thread started as the DLL
// loads serves the stack's control protocol on it: each client is served by a thread of its own, one
// command line at a time, every command running on the stack under the stack's own locks, so that no
// command runs on (or waits for) a thread of the program. The threads live until the process ends:
// the DLL pins itself while they run, since the stack's own threads already tie it to the process.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <vq/sim/StackControl.h>

namespace
{

constexpr DWORD PipeBufferBytes = 1 << 16;
// Far more than any command needs (a scenario, a state block); a peer that sends more is cut off.
constexpr size_t LongestCommand = 4 << 20;
constexpr wchar_t PipePrefix[] = L"\\\\.\\pipe\\";

std::wstring PipeName()
{
    wchar_t value[256];
    const DWORD length = GetEnvironmentVariableW(L"VQ_SIM_CONTROL", value, ARRAYSIZE(value));
    if (length == 0 || length >= ARRAYSIZE(value))
        return {};
    std::wstring name(value, length);
    if (name.rfind(PipePrefix, 0) != 0)
        name = PipePrefix + name;
    return name;
}

bool WriteAll(HANDLE pipe, const std::string& text)
{
    size_t written = 0;
    while (written < text.size())
    {
        DWORD chunk = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(text.size() - written, PipeBufferBytes));
        if (!WriteFile(pipe, text.data() + written, wanted, &chunk, nullptr) || chunk == 0)
            return false;
        written += chunk;
    }
    return true;
}

// Serves one client until it disconnects.
DWORD WINAPI Serve(void* parameter)
{
    const HANDLE pipe = parameter;
    std::string pending;
    std::string buffer(PipeBufferBytes, '\0');
    bool open = true;
    while (open)
    {
        DWORD read = 0;
        if (!ReadFile(pipe, buffer.data(), PipeBufferBytes, &read, nullptr) || read == 0)
            break;
        pending.append(buffer.data(), read);
        size_t end;
        while (open && (end = pending.find('\n')) != std::string::npos)
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            open = WriteAll(pipe, vq::sim::RunControlCommand(vq::sim::Stack::Instance(), line) + "\n");
        }
        if (open && pending.size() > LongestCommand)
        {
            WriteAll(pipe, "{\"error\":\"a command may hold at most " + std::to_string(LongestCommand) +
                               " bytes\",\"ok\":false}\n");
            open = false;
        }
    }
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return 0;
}

DWORD WINAPI Listen(void* parameter)
{
    const std::wstring name(static_cast<const wchar_t*>(parameter));
    delete[] static_cast<const wchar_t*>(parameter);
    // The first instance claims the name, so that no other process can have created it before us.
    DWORD firstInstance = FILE_FLAG_FIRST_PIPE_INSTANCE;
    for (;;)
    {
        const HANDLE pipe =
            CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | firstInstance,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                             PIPE_UNLIMITED_INSTANCES, PipeBufferBytes, PipeBufferBytes, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
        {
            std::fprintf(stderr, "vq_sim: the control pipe %ls cannot be created (error %lu)\n", name.c_str(),
                         GetLastError());
            return 1;
        }
        firstInstance = 0;
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        {
            CloseHandle(pipe);
            continue;
        }
        const HANDLE session = CreateThread(nullptr, 0, &Serve, pipe, 0, nullptr);
        if (session == nullptr)
            CloseHandle(pipe);
        else
            CloseHandle(session);
    }
}

void StartControlServer()
{
    const std::wstring name = PipeName();
    if (name.empty())
        return;
    auto* copy = new wchar_t[name.size() + 1];
    name.copy(copy, name.size());
    copy[name.size()] = L'\0';
    // The thread begins once the loader has finished with this DLL.
    const HANDLE listener = CreateThread(nullptr, 0, &Listen, copy, 0, nullptr);
    if (listener == nullptr)
        delete[] copy;
    else
        CloseHandle(listener);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    // The stack lives as long as the process: the bus's clock and processors, and the control
    // server's threads, run this DLL's code until the process ends, so it stays loaded whatever its
    // loaders free.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&DllMain), &self))
        return FALSE;
    StartControlServer();
    return TRUE;
}
