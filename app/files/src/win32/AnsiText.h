#pragma once
// Texts of the control application are UTF-16; the files it writes and the messages of its portable
// readers hold bytes in the thread's ANSI code page. Characters that code page lacks become "?".
#include <string>
#include <string_view>

namespace Vorq
{

std::string ToThreadAnsi(std::wstring_view text);

} // namespace Vorq
