#include "Robot.h"

#include <atomic>
#include <thread>

#include "PanelsTestApp.h"

namespace panels_test
{

namespace
{

// How long the windows' thread may take to handle one step's input.
constexpr DWORD StepTimeoutMs = 5000;

constexpr wchar_t ProbeClass[] = L"PanelsTestQueueProbe";
constexpr UINT ProbeMessage = WM_APP;

// Answers whether input or a posted message still waits in the queue of its thread (timers are left
// to their time).
LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != ProbeMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    MSG queued;
    return PeekMessageW(&queued, nullptr, 0, 0, PM_NOREMOVE | PM_QS_INPUT | (QS_POSTMESSAGE << 16));
}

// A message-only window of the thread that owns the windows under test. A message sent to it is
// handled inside whatever loop that thread runs (its own pump, a popup list's, a window move's), and
// only there: its answer "nothing waits" means the thread has taken the input sent before, and the
// messages that the input posted, into that loop.
class QueueProbe
{
public:
    QueueProbe()
    {
        static const ATOM registered = [] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = ProbeProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = ProbeClass;
            return RegisterClassW(&windowClass);
        }();
        window = CreateWindowExW(0, MAKEINTATOM(registered), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~QueueProbe() { DestroyWindow(window); }
    QueueProbe(const QueueProbe&) = delete;
    QueueProbe& operator=(const QueueProbe&) = delete;

    // From another thread: returns once the owning thread has taken everything queued, or after the
    // time-out.
    void WaitUntilTaken() const
    {
        const ULONGLONG deadline = GetTickCount64() + StepTimeoutMs;
        DWORD_PTR waiting = 1;
        while (SendMessageTimeoutW(window, ProbeMessage, 0, 0, SMTO_NORMAL, StepTimeoutMs, &waiting) != 0 &&
               waiting != 0 && GetTickCount64() < deadline)
            Sleep(1);
    }

private:
    HWND window = nullptr;
};

void SendMouse(DWORD flags, LONG x = 0, LONG y = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

void SendKey(WORD virtualKey, WCHAR unicode, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = unicode;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof(input));
}

// Absolute mouse coordinates run 0 .. 65535 over the primary screen; rounded up, so that the
// system's conversion back (truncating or rounding) lands on the pixel itself.
LONG Normalised(LONG pixel, int extent)
{
    return static_cast<LONG>((pixel * 65536LL + extent - 1) / extent);
}

} // namespace

Robot& Robot::MoveTo(POINT point)
{
    steps.emplace_back([point] {
        SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalised(point.x, GetSystemMetrics(SM_CXSCREEN)),
                  Normalised(point.y, GetSystemMetrics(SM_CYSCREEN)));
    });
    return *this;
}

Robot& Robot::Press()
{
    steps.emplace_back([] { SendMouse(MOUSEEVENTF_LEFTDOWN); });
    return *this;
}

Robot& Robot::Release()
{
    steps.emplace_back([] { SendMouse(MOUSEEVENTF_LEFTUP); });
    return *this;
}

Robot& Robot::Click(POINT point)
{
    return MoveTo(point).Press().Release();
}

Robot& Robot::DoubleClick(POINT point)
{
    return MoveTo(point).Press().Release().Press().Release();
}

Robot& Robot::Drag(POINT from, POINT to, int count)
{
    MoveTo(from).Press();
    for (int i = 1; i <= count; ++i)
    {
        MoveTo({from.x + (to.x - from.x) * i / count, from.y + (to.y - from.y) * i / count});
    }
    return Release();
}

Robot& Robot::Type(const std::wstring& text)
{
    for (wchar_t ch : text)
    {
        steps.emplace_back([ch] {
            SendKey(0, ch, KEYEVENTF_UNICODE);
            SendKey(0, ch, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
        });
    }
    return *this;
}

Robot& Robot::Key(WORD virtualKey)
{
    steps.emplace_back([virtualKey] {
        SendKey(virtualKey, 0, 0);
        SendKey(virtualKey, 0, KEYEVENTF_KEYUP);
    });
    return *this;
}

Robot& Robot::Do(std::function<void()> action)
{
    steps.push_back(std::move(action));
    return *this;
}

Robot& Robot::Wait(DWORD milliseconds)
{
    steps.emplace_back([milliseconds] { Sleep(milliseconds); });
    return *this;
}

void Robot::Play()
{
    const QueueProbe probe;
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (const auto& step : steps)
        {
            step();
            probe.WaitUntilTaken();
        }
        done = true;
    });
    PumpUntil([&] { return done.load(); }, 20000);
    player.join();
    PumpFor(0);
    steps.clear();
}

POINT ScreenPoint(HWND window, int x, int y)
{
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

} // namespace panels_test
