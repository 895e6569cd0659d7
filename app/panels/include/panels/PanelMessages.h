// What the kit's controls tell their parent windows.
#pragma once

#include <windows.h>

// Posted by a number display to its parent when the user committed a value that changed the
// display's value: wParam = the new value, sign-extended; lParam = the display's control id.
constexpr UINT WM_VALUE_CHANGED = WM_APP + 2;

namespace Vorq
{

// Scroll codes of the knobs (WM_HSCROLL) and faders (WM_VSCROLL): the value's low 16 bits are in
// the high word of wParam, the code in the low word, the control's window in lParam.
constexpr UINT ScrollMoving = SB_THUMBTRACK;      // 5, while a drag moves the value
constexpr UINT ScrollReleased = SB_THUMBPOSITION; // 4, at every release

inline WPARAM ScrollWParam(int32_t value, UINT code)
{
    return (static_cast<WPARAM>(static_cast<uint16_t>(value)) << 16) | (code & 0xFFFF);
}

} // namespace Vorq
