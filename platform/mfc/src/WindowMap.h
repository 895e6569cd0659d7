#pragma once
// The permanent map from window handles to their CWnd objects (one for the process), the creation
// hook that binds a window to its object before its first message, and the record of the messages
// each thread is handling now.
#include <afxwin.h>

namespace vq::mfc::detail
{

LRESULT CALLBACK LibraryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LibraryDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

class WindowMap
{
public:
    static CWnd* Find(HWND window);
    // Ends the process when the window or the object is bound already.
    static void Add(HWND window, CWnd* object);
    static void Remove(HWND window);
};

// The next window this thread creates is bound to `object` (and runs the library's window procedure)
// before it receives its first message. EndCreate tells whether that happened.
void BeginCreate(CWnd* object);
bool EndCreate();

// The message the thread handles now (the innermost); null outside every handler.
const MSG* CurrentMessage();

} // namespace vq::mfc::detail
