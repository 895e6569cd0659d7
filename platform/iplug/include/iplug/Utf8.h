// Conversions between the framework's UTF-8 texts and Windows' UTF-16, so that no path or text is
// squeezed through the ANSI code page.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
