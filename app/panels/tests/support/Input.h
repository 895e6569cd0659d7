#pragma once
// A user's hand on the panels' controls: clicks, drags and typing posted to the very windows meant
// (vq::wincapture), and the popup lists, message boxes and file dialogs answered inside their own
// modal loops. Every call returns once this thread has run what the input caused: the notifications
// it posted and the requests their handlers sent have happened.
#include <afxwin.h>

#include <functional>
#include <string>

#include "panels/Combo.h"
#include "panels/NumberDisplay.h"

namespace panels_test
{

// Runs this thread's messages until no input or posted message waits (timers left to their time).
void Settle();

// A click in the middle of a window, or at a point of its client area.
void ClickOn(CWnd& window);
void ClickAt(CWnd& window, int x, int y);
// Presses at one client point of the window, moves in steps to another and releases there.
void DragOn(CWnd& window, POINT from, POINT to, int steps);
// Opens the display's edit field with a click, types the text and ends the edit with Enter.
void TypeInto(Vorq::NumberDisplay& display, const std::wstring& text);

// Runs `answer` on the first dialog box of this thread that `matches` while `action` runs (inside the
// dialog's own modal loop); false when none came.
bool AnswerDialog(const std::function<bool(HWND)>& matches, const std::function<void(HWND)>& answer,
                  const std::function<void()>& action);
// The same for a sequence of dialogs: `answer` runs on each new one until it returns true.
bool AnswerDialogs(const std::function<bool(HWND)>& matches, const std::function<bool(HWND)>& answer,
                   const std::function<void()>& action);
// Opens the combo's list with a click on its face and clicks the item at that index in it.
void ChooseItem(Vorq::Combo& combo, int index);

} // namespace panels_test
