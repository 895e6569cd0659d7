#pragma once
// One control code as it reached the kernel driver: what the fake kernel notes of every request a test's
// driver object sends.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace asio_test
{

struct ControlCall
{
    std::wstring path;
    bool overlapped = false;
    DWORD code = 0;
    std::vector<uint8_t> input;
    DWORD outputSize = 0;
    DWORD thread = 0;
};

} // namespace asio_test
