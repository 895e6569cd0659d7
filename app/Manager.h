#pragma once
// The device manager window, the application's main window: it lists the connected interfaces,
// follows their arrival and removal, owns one window per interface (DeviceWindows, in enumeration
// order), shows itself only when there is not exactly one such window, decides whether closing hides
// or quits, keeps its placement in the profile and answers the application's registered messages.
#include <afxcmn.h>
#include <afxdialogex.h>

#include <vector>

#include <devicelib/Device.h>
#include <panels/PanelHost.h>

#include "DeviceWindowList.h"
#include "Resource.h"

namespace Vorq
{

class Proxy;

class Manager : public CDialogEx, public PanelHost
{
    DECLARE_DYNAMIC(Manager)
public:
    enum
    {
        IDD = IDD_MANAGER
    };
    // The timer that destroys the windows of removed interfaces once their own loops have returned.
    static constexpr UINT_PTR GoneWindowTimer = 1;

    Manager();
    ~Manager() override;

    // The automation object attached to this window; null when none.
    Proxy* automation = nullptr;

    bool RegisterNotifications();
    bool EnumerateDevices();
    void DestroyDeviceWindows(DeviceWindowList& windows);
    void RefreshDeviceList();
    // Called by the device windows; false for a null window.
    bool ShowDeviceWindow(CWnd* window, bool show) override;
    // Post BufferSizeMessage or BaseResolutionMessage to this window.
    void PassBufferSize(uint16_t size) override;
    void PassBaseResolution(uint8_t frames) override;
    void ShowAllDeviceWindows();
    bool CloseOrHide();
    void SavePosition();
    void RestorePosition();

    // The interfaces' windows in enumeration order; changed only on the GUI thread.
    DeviceWindowView DeviceWindows() const { return DeviceWindowView(deviceWindows); }

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg LRESULT OnDeviceChangeMessage(WPARAM event, LPARAM);
    afx_msg LRESULT OnShowInstanceMessage(WPARAM, LPARAM);
    afx_msg LRESULT OnBufferSizeMessage(WPARAM size, LPARAM);
    afx_msg LRESULT OnBaseResolutionMessage(WPARAM frames, LPARAM);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDeviceListItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnTimer(UINT_PTR id);

private:
    // One walk of the device set; false when the set cannot be opened.
    bool EnumerateOnce();
    // A window for a path that has none yet; only model code 8 and unknown models get none.
    void OpenDeviceWindow(const std::wstring& path);
    void SaveWindowPosition(Device* entry);
    // Destroys and deletes the window of a removed interface, unless one of its own message handlers
    // is running (a modal loop or message box under it): then it is hidden and destroyed later.
    void DiscardDeviceWindow(DeviceWindow entry);
    void DestroyGoneWindows(bool force);

    HICON icon;
    CRITICAL_SECTION lock;
    bool sefira = false;
    std::vector<HDEVNOTIFY> notifications;
    DeviceWindowList deviceWindows;
    CImageList images;
    CListCtrl deviceList;
    // Enumeration in progress, and a notice that came meanwhile and asks for another walk.
    bool enumerating = false;
    bool enumerateAgain = false;
    // Windows whose interface has gone while a loop of their own ran.
    DeviceWindowList goneWindows;
};

// The first entry of the range whose device path equals the path exactly; `last` when none.
DeviceWindowList::iterator FindDeviceWindowByPath(DeviceWindowList::iterator first,
                                                  DeviceWindowList::iterator last, const std::wstring& path);

} // namespace Vorq
