#pragma once
// What the window tests do as a user would: pump the GUI thread's messages until something holds,
// read control texts, press buttons, and answer the modal windows (message boxes, the open-file
// dialog) from a second thread while the GUI thread runs their modal loop.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace bootloader_test
{

// Dispatches this thread's messages until done() holds or the time runs out; done()'s last value.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Dispatches this thread's messages for the given time.
void PumpFor(DWORD milliseconds);

// The text as the window itself answers WM_GETTEXT, also for a window of another process.
std::wstring TextOf(HWND window);
std::wstring ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
// BN_CLICKED of the button as a click delivers it.
void Press(HWND dialog, int id);
// A visible top-level window of the process with this caption; null when none.
HWND FindTopLevel(DWORD process, const std::wstring& caption);

// Answers the next modal window of the process (this one unless given) that appears within the time-out, from
// a thread of its own: a message box is read and closed with the given button; the open-file dialog gets the
// path typed into its file-name field and is closed with its Open button.
class ModalAnswer
{
public:
    // A message box: its text is kept, then the button (IDOK, IDYES, IDNO) is pressed.
    explicit ModalAnswer(int button, DWORD process = GetCurrentProcessId(), DWORD timeoutMs = 5000);
    // The open-file dialog: the path is entered and Open pressed.
    explicit ModalAnswer(std::wstring path, DWORD process = GetCurrentProcessId(), DWORD timeoutMs = 5000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    // Waits for the answer; true when a window was found and answered.
    bool Wait();
    // The message box's text, or the file dialog's title.
    std::wstring Text();

private:
    void Start(std::function<bool(HWND)> answer, DWORD process, DWORD timeoutMs);

    std::wstring text;
    std::atomic<bool> answered{false};
    std::thread thread;
};

} // namespace bootloader_test
