#pragma once
// The gallery's pictures: what a window of this program shows, and what the screen shows over an
// area (where layered windows are composed), written as PNG files.
#include <windows.h>

#include <string>

#include <vq/wincapture/Image.h>

// The screen's pixels over a rectangle of screen coordinates.
vq::wincapture::Image CaptureScreen(const RECT& area);
// Runs this thread's messages for a while, so that every window has painted.
void Settle(DWORD milliseconds);
// Writes the picture; false, with a message on the error stream, when it cannot.
bool WriteShot(const vq::wincapture::Image& image, const std::wstring& folder, const wchar_t* name);
