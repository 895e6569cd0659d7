#pragma once
// A device manager in the test's own process on the simulated stack (vq_simstack.dll), with the
// stand-in device windows of TestWindows.h: the fixture loads a scenario, creates the manager as
// the application's main window, pumps messages until a condition holds, and reads the list.
#include <afxcmn.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Manager.h"
#include "TestWindows.h"

namespace app_test
{

struct ListItem
{
    std::wstring text;
    bool checked;
    bool operator==(const ListItem& other) const { return text == other.text && checked == other.checked; }
};
void PrintTo(const ListItem& item, std::ostream* out);

class ManagerFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Interfaces as scenario entries: {"name": ..., "preset": ..., "serial": ...}.
    void Load(const std::string& interfacesJson);
    void CreateManager();
    void DestroyManager();
    bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 3000);
    // Runs the work on another thread while this one serves its messages, as the stack delivers its
    // notices to the window by sending them from its own thread.
    void WhilePumping(const std::function<void()>& work);
    void PumpFor(DWORD ms);

    std::vector<ListItem> Items();
    CListCtrl& List();
    CWnd* PanelNamed(const std::wstring& displayName);
    // WM_QUIT is waiting in the queue (taken out when it is).
    bool QuitPosted();

    Vorq::Manager* manager = nullptr;
};

} // namespace app_test
