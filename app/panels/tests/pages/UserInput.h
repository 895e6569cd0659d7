#pragma once
// A user's hand on the pages' controls: clicks, drags and typing posted to the very windows meant
// (vq::wincapture), then the messages they cause run on this thread.
#include <afxwin.h>

#include <string>

#include "panels/Combo.h"
#include "panels/NumberDisplay.h"

// A click in the middle of a control, or at a point of its client area.
void ClickControl(CWnd& control);
void ClickControl(CWnd& control, int x, int y);
// Opens the combo's list with a click on its face and clicks the item at this index.
void ChooseItem(Vorq::Combo& combo, int index);
// Opens the display's edit field with a click, types the text and ends the edit with Enter.
void TypeInto(Vorq::NumberDisplay& display, const std::wstring& text);
// Presses at one client point of the control, moves in steps to another and releases there.
void DragControl(CWnd& control, POINT from, POINT to, int steps);
