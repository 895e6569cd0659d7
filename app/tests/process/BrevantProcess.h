#pragma once
// Brevant.exe (the build on the simulated stack) started as a user would, and what a test reads from
// its windows across the process boundary: the manager window and the list view's items and their
// rectangles.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <vq/sim/RemoteStack.h>

namespace brevant_test
{

constexpr wchar_t ManagerCaption[] = L"Halvex USB Audio Class 2.0 Device Manager";

// Writes the scenario file the started programs read (VQ_SIM_SCENARIO) from its interface entries.
void UseScenario(const std::string& interfacesJson);
// The program in the sim build's folder.
std::wstring SimProgram();

class BrevantProcess
{
public:
    // Starts `program` with the arguments after its quoted path; null when it cannot be started.
    static std::unique_ptr<BrevantProcess> Start(const std::wstring& arguments = L"",
                                                 const std::wstring& program = SimProgram());
    ~BrevantProcess();
    BrevantProcess(const BrevantProcess&) = delete;
    BrevantProcess& operator=(const BrevantProcess&) = delete;

    // The process's device manager window (shown or not), waiting for it; null on time-out.
    HWND Manager(DWORD timeoutMs = 5000);
    // Every top-level window of the process.
    std::vector<HWND> Windows() const;
    // Waits for the end: true with the exit code, false on time-out.
    bool WaitForExit(DWORD timeoutMs, DWORD& exitCode);
    // Closes the manager (WM_CLOSE) and waits for the end; the exit code, or ~0 on time-out.
    DWORD Close();
    DWORD Id() const { return id; }
    // The program's simulated stack, through its control pipe.
    vq::sim::RemoteStack& Stack() { return stack; }

private:
    BrevantProcess(HANDLE process, DWORD id, const std::wstring& pipe) : process(process), id(id), stack(pipe)
    {
    }
    HANDLE process;
    DWORD id;
    vq::sim::RemoteStack stack;
};

struct ListItem
{
    std::wstring text;
    bool checked = false;
    RECT icon{};
    RECT label{};
};

// The items of a list view in another process.
std::vector<ListItem> ReadListItems(HWND list);
// The device manager's list.
HWND DeviceList(HWND manager);
// The texts of the device manager's list items, and a wait until they are the given ones.
std::vector<std::wstring> ListTexts(HWND manager);
bool WaitForListTexts(HWND manager, const std::vector<std::wstring>& texts, DWORD timeoutMs = 4000);

} // namespace brevant_test
