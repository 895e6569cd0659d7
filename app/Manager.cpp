/*
 * Handles the life of the device manager window. The constructor sets up the lock that guards the
 * window list, the placement and the close decision. OnInitDialog starts the dialog hidden, sets
 * up the system menu, icons and list, registers for device notices (the list is enumerated whether
 * or not that succeeds), and restores the placement last, so that the number of interface windows
 * decides whether it shows. Device arrivals and removals start a new enumeration, and the posted
 * registered messages reach every front panel on the GUI thread. The destructor detaches
 * automation, stops notices, destroys every window, then the dialog, then the lock.
 */
#include "Manager.h"

#include <dbt.h>

#include <cstring>
#include <memory>

#include <devicelib/CriticalSectionGuard.h>
#include <devicelib/DeviceAccess.h>
#include <halvex/Guids.h>

#include "About.h"
#include "DeviceWindowTypes.h"
#include "Messages.h"
#include "automation/Proxy.h"

namespace Vorq
{

namespace
{

constexpr wchar_t ManagerSection[] = L"Manager";
constexpr wchar_t PositionEntry[] = L"position";
// The placement is stored as raw bytes, and RestorePosition rejects a record of any other size.
static_assert(sizeof(WINDOWPLACEMENT) == 44, "the stored placement is the 44-byte record");

} // namespace

IMPLEMENT_DYNAMIC(Manager, CDialogEx)

BEGIN_MESSAGE_MAP(Manager, CDialogEx)
ON_WM_SYSCOMMAND()
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_DEVICECHANGE, &Manager::OnDeviceChangeMessage)
ON_REGISTERED_MESSAGE(ShowInstanceMessage, &Manager::OnShowInstanceMessage)
ON_REGISTERED_MESSAGE(BufferSizeMessage, &Manager::OnBufferSizeMessage)
ON_REGISTERED_MESSAGE(BaseResolutionMessage, &Manager::OnBaseResolutionMessage)
ON_WM_SIZE()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_DEVICE_LIST, &Manager::OnDeviceListItemChanged)
ON_WM_TIMER()
END_MESSAGE_MAP()

Manager::Manager() : CDialogEx(IDD, nullptr), icon(AfxGetApp()->LoadIcon(IDR_MAINFRAME))
{
    // Ready before any handler runs, and deleted last in the destructor, after everything that
    // takes it is gone.
    InitializeCriticalSection(&lock);
}

Manager::~Manager()
{
    // An automation object that outlives its window must not reach it any more.
    if (automation != nullptr)
        automation->manager = nullptr;
    // Notices stop first, so that no device-change message starts an enumeration while the windows
    // are being torn down.
    for (HDEVNOTIFY notices : notifications)
        DeviceAccess::System().UnregisterNotices(notices);
    notifications.clear();
    DestroyDeviceWindows(deviceWindows);
    // Passing true destroys deferred windows even if one of their handlers is still marked
    // running, because none may outlive the manager.
    DestroyGoneWindows(true);
    DestroyWindow();
    DeleteCriticalSection(&lock);
}

void Manager::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_DEVICE_LIST, deviceList);
}

BOOL Manager::OnInitDialog()
{
    // WS_VISIBLE is cleared before the base class runs, so the dialog does not appear before
    // RestorePosition decides whether it should be seen.
    ModifyStyle(WS_VISIBLE, 0);
    CDialogEx::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE))
    {
        CString about;
        about.LoadString(IDS_ABOUTBOX);
        // The separator and the About item are added only when the string resource loaded.
        if (!about.IsEmpty())
        {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);

    // 16x16 images, with room for 2 to start and growth by 2. The list only needs the application
    // icon.
    images.Create(16, 16, ILC_COLOR32, 2, 2);
    images.Add(icon);
    deviceList.SetImageList(&images, LVSIL_SMALL);
    deviceList.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_TRACKSELECT);

    // Without notices the list cannot follow arrivals and removals, but it still shows what is
    // connected now, and the window can be closed.
    if (!RegisterNotifications())
        EnumerateDevices();
    // Runs after enumeration because the placement's show state depends on how many interface
    // windows exist.
    RestorePosition();
    return TRUE;
}

bool Manager::RegisterNotifications()
{
    const HDEVNOTIFY notices = DeviceAccess::System().RegisterNotices(m_hWnd, GUID_DEVINTERFACE_UAC2_DEVICE);
    if (notices == nullptr)
        return false;
    notifications.push_back(notices);
    // Enumerates only after registering, so an interface that arrives in between is either found
    // by this walk or reported by a notice.
    EnumerateDevices();
    return true;
}

LRESULT Manager::OnDeviceChangeMessage(WPARAM event, LPARAM)
{
    // Only arrivals and completed removals change the set of paths; every other event is answered
    // with 0.
    if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE)
        return EnumerateDevices();
    return 0;
}

LRESULT Manager::OnShowInstanceMessage(WPARAM, LPARAM)
{
    CriticalSectionGuard guard(&lock);
    ShowAllDeviceWindows();
    // Replying with the message's own value is how FindInstanceWindowProc in a starting instance
    // recognizes this window.
    return ShowInstanceMessage;
}

void Manager::PassBufferSize(uint16_t size)
{
    // Posted rather than sent, so the caller returns at once, and the front panels are changed
    // only by this window's thread.
    PostMessage(BufferSizeMessage, size, 0);
}

void Manager::PassBaseResolution(uint8_t frames)
{
    PostMessage(BaseResolutionMessage, frames, 0);
}

LRESULT Manager::OnBufferSizeMessage(WPARAM size, LPARAM)
{
    for (Device* entry : DeviceWindows())
        if (DeviceWindowTypes::IsFrontPanel(entry))
            entry->SetBufferSize(static_cast<uint16_t>(size & 0xFFFF));
    return 0;
}

LRESULT Manager::OnBaseResolutionMessage(WPARAM frames, LPARAM)
{
    for (Device* entry : DeviceWindows())
        if (DeviceWindowTypes::IsFrontPanel(entry))
            entry->SetFramesPerUrb(static_cast<uint8_t>(frames & 0xFF));
    return 0;
}

void Manager::OnSysCommand(UINT id, LPARAM lParam)
{
    // The system uses the low four bits of system command ids, so they are masked off before the
    // comparison.
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
    {
        About about;
        about.DoModal();
        return;
    }
    CDialogEx::OnSysCommand(id, lParam);
}

void Manager::OnPaint()
{
    if (!IsIconic())
    {
        CDialogEx::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    // Centers the icon, rounding the odd pixel: with a client 37 wide and an icon 32 wide, x = (37
    // - 32 + 1) / 2 = 3.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, icon);
}

HCURSOR Manager::OnQueryDragIcon()
{
    // The same icon is shown while the minimized window is dragged.
    return static_cast<HCURSOR>(icon);
}

void Manager::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    // WM_SIZE can arrive before DoDataExchange has attached the list control; until then there is
    // nothing to move.
    if (deviceList.m_hWnd == nullptr)
        return;
    CRect client;
    GetClientRect(&client);
    // The list fills the client area, less a 10-pixel margin on each side.
    client.DeflateRect(10, 10);
    deviceList.MoveWindow(&client, TRUE);
    // Every resize, including minimizing and maximizing, stores the placement.
    SavePosition();
}

void Manager::OnClose()
{
    // The base handler runs only when CloseOrHide decided to quit; otherwise the window is only
    // hidden.
    if (CloseOrHide())
        CDialogEx::OnClose();
}

void Manager::OnOK()
{
    // Enter goes through the same decision as closing.
    if (CloseOrHide())
        CDialogEx::OnOK();
}

void Manager::OnCancel()
{
    // Escape goes through the same decision as closing.
    if (CloseOrHide())
        CDialogEx::OnCancel();
}

bool Manager::CloseOrHide()
{
    CriticalSectionGuard guard(&lock);
    SavePosition();
    // While an automation client holds this window, the process must keep running, so closing only
    // hides it.
    if (automation != nullptr)
    {
        ShowWindow(SW_HIDE);
        return false;
    }
    PostQuitMessage(0);
    return true;
}

void Manager::SavePosition()
{
    CriticalSectionGuard guard(&lock);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement needs length set before the call.
    placement.length = sizeof(placement);
    GetWindowPlacement(&placement);
    AfxGetApp()->WriteProfileBinary(ManagerSection, PositionEntry, reinterpret_cast<LPBYTE>(&placement),
                                    sizeof(placement));
}

void Manager::RestorePosition()
{
    CriticalSectionGuard guard(&lock);
    BYTE* data = nullptr;
    UINT size = 0;
    // On the first run nothing is stored, and the window keeps the position from its template.
    if (!AfxGetApp()->GetProfileBinary(ManagerSection, PositionEntry, &data, &size))
        return;
    // GetProfileBinary allocates the buffer with new[]; the unique_ptr releases it on both returns
    // that follow.
    const std::unique_ptr<BYTE[]> stored(data);
    // A record of any other size is ignored.
    if (size != sizeof(WINDOWPLACEMENT))
        return;
    WINDOWPLACEMENT placement;
    std::memcpy(&placement, stored.get(), sizeof(placement));
    // With exactly one interface window, that window stands for the program and the manager stays
    // hidden. With none, or with two or more, the list is shown.
    placement.showCmd = deviceWindows.size() == 1 ? SW_HIDE : SW_SHOW;
    SetWindowPlacement(&placement);
}

} // namespace Vorq
