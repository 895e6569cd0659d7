// Plays the user in front of a file dialog that the code under test opens on this thread: a worker
// thread waits for the dialog, notes the file name and the folder it proposes, then types a file name
// and presses Save, or cancels it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace TestHost
{

class FileDialogDriver
{
public:
    // An empty path cancels the dialog.
    explicit FileDialogDriver(std::wstring path);
    ~FileDialogDriver();
    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;

    // Waits until the dialog was handled (or the time-out passed); true when it was handled.
    bool Wait();
    // The file name that the dialog offered when it opened, and the folder it showed.
    const std::wstring& ProposedName() const { return mProposed; }
    const std::wstring& ProposedFolder() const { return mFolder; }

private:
    void Run();

    std::wstring mPath;
    std::wstring mProposed;
    std::wstring mFolder;
    std::atomic<bool> mHandled{false};
    std::thread mThread;
};

} // namespace TestHost
