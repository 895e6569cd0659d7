// cpuload <threads> <milliseconds>: keeps `threads` processors busy with arithmetic for at most that
// long, then exits with 0 (2 for bad arguments). A test that starts it ends it sooner when it is done;
// the time limit ends it even when nobody does.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <thread>
#include <vector>

namespace
{

bool ParseCount(const wchar_t* text, unsigned long most, unsigned long& value)
{
    wchar_t* end = nullptr;
    errno = 0;
    value = std::wcstoul(text, &end, 10);
    return errno == 0 && end != text && *end == L'\0' && value >= 1 && value <= most;
}

void Spin(ULONGLONG deadline)
{
    volatile uint64_t sink = 1;
    while (GetTickCount64() < deadline)
        for (int i = 0; i < 100000; ++i)
            sink = sink * 6364136223846793005ULL + 1442695040888963407ULL;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    unsigned long threads = 0;
    unsigned long milliseconds = 0;
    if (argc != 3 || !ParseCount(argv[1], 256, threads) || !ParseCount(argv[2], 600000, milliseconds))
    {
        std::fwprintf(stderr, L"usage: cpuload <threads 1-256> <milliseconds 1-600000>\n");
        return 2;
    }
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    std::vector<std::thread> spinners;
    for (unsigned long i = 0; i < threads; ++i)
        spinners.emplace_back(Spin, deadline);
    for (auto& spinner : spinners)
        spinner.join();
    return 0;
}
