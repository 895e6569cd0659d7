#pragma once
// Stand-ins for the windows of the interfaces, linked into the manager tests in place of the
// program's own window types: a front panel that shows itself through the manager as the real one
// does and hides on close, and a bootloader window. Each counts what the manager does to it.
#include <afxdialogex.h>

#include <functional>
#include <string>
#include <vector>

#include <devicelib/Device.h>

namespace app_test
{

struct WindowRecord
{
    // Display names of the panels whose position was saved and of the windows destroyed, in order.
    std::vector<std::wstring> saved;
    std::vector<std::wstring> destroyed;
    // For each bootloader window whose work the manager ended: whether its window still existed then.
    std::vector<bool> workEndedBeforeDestruction;
    int opened = 0;
    // Runs at the start of every window's opening, with its path (while the enumeration walks).
    std::function<void(const std::wstring&)> onOpen;
    // Runs when a panel receives WM_APP + 50, inside its own handler.
    std::function<void()> insidePanelHandler;

    void Clear() { *this = WindowRecord{}; }
};

WindowRecord& Record();

class TestPanel : public CDialogEx, public Vorq::Device
{
    DECLARE_DYNAMIC(TestPanel)
public:
    TestPanel(const wchar_t* path, CWnd* parent);
    ~TestPanel() override;

protected:
    DECLARE_MESSAGE_MAP()
    BOOL OnInitDialog() override;
    afx_msg void OnClose();
    afx_msg LRESULT OnRunInside(WPARAM, LPARAM);
};

class TestBootloader : public CDialogEx, public Vorq::Device
{
    DECLARE_DYNAMIC(TestBootloader)
public:
    TestBootloader(const wchar_t* path, CWnd* parent);
    ~TestBootloader() override;

protected:
    BOOL OnInitDialog() override;
};

} // namespace app_test
