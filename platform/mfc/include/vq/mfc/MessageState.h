#pragma once
// What the stand-in knows beyond the library's own interface: whether the calling thread is inside a
// message handler of a window or of one of its child windows. A modal dialog, a message box or a
// file dialog started from such a handler runs its loop under that handler, so the window's object
// must outlive the loop.
#include <windows.h>

namespace vq::mfc
{

bool IsHandlingMessage(HWND window);

} // namespace vq::mfc
