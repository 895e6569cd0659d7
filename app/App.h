#pragma once
// The application object: start-up with the single-instance rule and the "-show" hand-over, the
// device manager as main window, and the exit steps.
#include <afxwin.h>

#include <devicelib/Handle.h>

namespace Vorq
{

class Manager;

class App : public CWinApp
{
public:
    App();
    ~App() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Creates the single-instance mutex and, when the program was started with "-show" and another
    // instance holds the mutex, asks that instance to show itself: true when it answered, so that this
    // one must end.
    bool FindRunningInstance();

protected:
    DECLARE_MESSAGE_MAP()

    // The automation server's switches: run for a client ("Embedding", "Automation": the class
    // factories registered as running), unregister, or register (every other start). False when the
    // program ends here (a register or unregister switch).
    bool RegisterAutomation(const CCommandLineInfo& commandLine);

private:
    // The mutex handle; a Handle stores new handles through its protected Reset.
    class InstanceMutex : public Handle
    {
    public:
        void Keep(HANDLE mutex) { Reset(mutex); }
    };

    Manager* manager = nullptr;
    InstanceMutex instanceMutex;
};

// The program's application object (Globals.cpp).
extern App theApp;

// True when one of the program's arguments (not its path, not a part of an argument) is "-show".
bool HasShowArgument(const wchar_t* commandLine);

BOOL CALLBACK FindInstanceWindowProc(HWND window, LPARAM found);

} // namespace Vorq
