// Stands in for the control application: writes the arguments it was started with, one per line,
// to the file named by VQ_CONTROL_PANEL_PROBE_OUT. The file appears whole or not at all.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t target[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"VQ_CONTROL_PANEL_PROBE_OUT", target, MAX_PATH) == 0)
        return 1;
    std::string text;
    for (int i = 1; i < argc; ++i)
    {
        char line[512] = {};
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line - 1, nullptr, nullptr);
        text += line;
        text += '\n';
    }
    const std::wstring partial = std::wstring(target) + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
