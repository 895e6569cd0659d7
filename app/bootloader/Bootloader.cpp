/*
 * Implements the bootloader window: it shows the interface and its firmware, loads a firmware
 * file, checks a module file against the module's board, and runs the download on a worker thread.
 * The window is the download's port, turning each request into a vendor write or read on its own
 * device. It is also the download's view, posting each report to itself so that OnDownloadReport
 * applies it on the GUI thread. StartDownload begins the state and starts the worker; the Finished
 * report joins it, while EndWorker or OnClose store Exit.
 */
#include "Bootloader.h"

#include <afxdlgs.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include <halvex/ControlCodes.h>

#include "BootloaderText.h"
#include "Manager.h"

namespace Vorq
{

namespace
{

constexpr UINT ProgressTimerMs = 1000;
constexpr DWORD StepSleepMs = 5;
constexpr const wchar_t* ProfileSection = L"Bootloader";
constexpr const wchar_t* ProfilePosition = L"position";

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

template <typename... Arguments> CString FormatText(UINT id, Arguments... arguments)
{
    CString text;
    text.Format(LoadText(id), arguments...);
    return text;
}

CString AnsiText(const char* text)
{
    // The length counts the terminator, so 1 or less means an empty string or a failed conversion;
    // both give an empty text.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return CString();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return CString(wide.c_str());
}

} // namespace

IMPLEMENT_DYNAMIC(Bootloader, CDialogEx)

BEGIN_MESSAGE_MAP(Bootloader, CDialogEx)
ON_WM_CLOSE()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_BOOT_LAUNCH, &Bootloader::OnLaunch)
ON_BN_CLICKED(IDC_BOOT_BROWSE, &Bootloader::OnBrowse)
ON_BN_CLICKED(IDC_BOOT_LOAD, &Bootloader::OnLoad)
ON_MESSAGE(DownloadReportMessage, &Bootloader::OnDownloadReport)
END_MESSAGE_MAP()

Bootloader::Bootloader(const wchar_t* path, CWnd* parent, DeviceAccess& access)
    : CDialogEx(IDD, parent), Device(path, access), download(*this, *this)
{
}

Bootloader::~Bootloader()
{
    EndWorker();
}

void Bootloader::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, IDC_BOOT_HARDWARE, hardware);
    DDX_Control(dx, IDC_BOOT_FIRMWARE, firmware);
    DDX_Control(dx, IDC_BOOT_LAUNCH, launch);
    DDX_Control(dx, IDC_BOOT_FILE, fileInfo);
    DDX_Control(dx, IDC_BOOT_BROWSE, browse);
    DDX_Control(dx, IDC_BOOT_LOAD, load);
    DDX_Control(dx, IDC_BOOT_PROGRESS, progress);
}

BOOL Bootloader::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetTimer(ShowWindowTimer, 0);
    RestorePosition();
    ShowDeviceName();
    ShowHardwareFirmware();
    ShowFileInfo();
    return TRUE;
}

bool Bootloader::Transfer(const BootRequest& request, uint8_t* reply)
{
    // OUT requests carry no reply; an IN request succeeds only when exactly ReplySize bytes came
    // back.
    if (request.GetDirection() == BootRequest::Direction::Out)
        return IoControl(IOCTL_VENDOR_WRITE, request.Data(), request.Size(), nullptr, 0);
    uint32_t received = 0;
    return IoControl(IOCTL_VENDOR_READ, request.Data(), request.Size(), reply, request.ReplySize(),
                     &received) &&
           received == request.ReplySize();
}

// Runs on the worker: posting returns without waiting for the GUI thread, and reportWindow was set
// before the worker started.
void Bootloader::Post(Report kind, uint32_t value)
{
    ::PostMessageW(reportWindow, DownloadReportMessage, static_cast<WPARAM>(kind),
                   static_cast<LPARAM>(value));
}

void Bootloader::ShowInitialising()
{
    Post(Report::Initialising, 0);
}

void Bootloader::SetProgressRange(uint32_t blocks)
{
    Post(Report::ProgressRange, blocks);
}

void Bootloader::SetProgressPosition(uint32_t position)
{
    Post(Report::ProgressPosition, position);
}

void Bootloader::DownloadFinished()
{
    Post(Report::Finished, 0);
}

LRESULT Bootloader::OnDownloadReport(WPARAM kind, LPARAM value)
{
    // Only ProgressRange and ProgressPosition use the value; it came from a uint32_t, so it is
    // narrowed back to one before the int cast.
    const auto position = static_cast<int>(static_cast<uint32_t>(value));
    switch (static_cast<Report>(kind))
    {
    case Report::Initialising:
        // Once a cancel has been asked, late reports from the worker are ignored so the cancelling
        // text and the cleared progress stay.
        if (!cancelling)
            firmware.SetWindowText(LoadText(IDS_BOOT_INITIALISING));
        break;
    case Report::ProgressRange:
        if (!cancelling)
            progress.SetRange32(0, position);
        break;
    case Report::ProgressPosition:
        if (!cancelling)
            progress.SetPos(position);
        break;
    case Report::Finished:
        // Finished is posted just after the state became Idle, so the worker ends at its next step
        // and the join waits for that.
        JoinWorker();
        downloading = false;
        cancelling = false;
        KillTimer(ProgressTimer);
        ShowHardwareFirmware();
        ShowFileInfo();
        break;
    }
    return 0;
}

uint32_t Bootloader::Run()
{
    for (;;)
    {
        // Step returns an exit code only from Idle or Exit; every other state keeps the loop going
        // with a 5 ms pause between steps.
        if (const auto exitCode = download.Step())
            return *exitCode;
        Sleep(StepSleepMs);
    }
}

void Bootloader::JoinWorker()
{
    // There is nothing to wait for when no worker was started or it has already been joined.
    if (!workerHeld)
        return;
    // The worker only posts, but whatever it waits on may send to this thread meanwhile.
    const HANDLE thread = worker.GetHandle();
    // WAIT_OBJECT_0 means the thread ended; WAIT_OBJECT_0 + 1 means a message was sent to this
    // thread, and PeekMessage with PM_QS_SENDMESSAGE delivers it before waiting again.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1)
    {
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(thread);
    worker.ClearId();
    workerHeld = false;
}

void Bootloader::EndWorker()
{
    // Exit comes first, so a running worker returns 1 at its next step instead of finishing the
    // download.
    download.Exit();
    JoinWorker();
}

FirmwareHeader Bootloader::ReadFirmwareInfo()
{
    // The header is zeroed first, so a failed read yields timestamp 0: ShowFirmware then shows the
    // invalid text and Launch is disabled.
    FirmwareHeader present{};
    Transfer(BootRequest::ReadFirmwareInfo(), reinterpret_cast<uint8_t*>(&present));
    return present;
}

void Bootloader::ShowFirmware(const FirmwareHeader& header)
{
    // FormatFirmwareHeader throws for a zero or uninitialised timestamp or an unconvertible name;
    // each of these becomes the invalid text.
    try
    {
        firmware.SetWindowText(FormatFirmwareHeader(header).c_str());
    }
    catch (const std::exception&)
    {
        firmware.SetWindowText(LoadText(IDS_BOOT_INVALID));
    }
}

void Bootloader::ShowDeviceName()
{
    const DeviceIdentity identity = GetIdentity();
    hardware.SetWindowText(FormatHardware(identity.GetBootloaderModel(), identity.GetSerialNumber()).c_str());
}

void Bootloader::ShowHardwareFirmware()
{
    const FirmwareHeader present = ReadFirmwareInfo();
    ShowFirmware(present);
    launch.EnableWindow(HoldsFirmware(present.timestamp));
    launch.SetWindowText(LoadText(IDS_BOOT_LAUNCH));
}

void Bootloader::ShowFileInfo()
{
    const FirmwareHeader& header = file.GetHeader();
    // A zero timestamp marks that no file is loaded; then progress and Load are disabled.
    const bool set = header.timestamp != 0;
    if (set)
    {
        try
        {
            fileInfo.SetWindowText(FormatFirmwareHeader(header).c_str());
        }
        catch (const std::exception&)
        {
            fileInfo.SetWindowText(LoadText(IDS_BOOT_INVALID));
        }
    }
    else
    {
        fileInfo.SetWindowText(LoadText(IDS_BOOT_NO_FILE));
    }
    progress.EnableWindow(set);
    load.EnableWindow(set);
    browse.EnableWindow(TRUE);
}

void Bootloader::OnBrowse()
{
    if (downloading)
        return;
    CFileDialog dialog(TRUE, L"firmware", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       LoadText(IDS_BOOT_FILTER), this);
    if (dialog.DoModal() == IDOK)
        LoadFile(dialog.GetPathName());
}

void Bootloader::LoadFile(const CString& path)
{
    // The flag is reset first, so neither a failed open nor a main file keeps a previous module
    // flag.
    moduleFile = false;
    progress.SetPos(0);
    try
    {
        const uint32_t selector = file.Open(std::filesystem::path(static_cast<const wchar_t*>(path)));
        ShowFileInfo();
        // A nonzero selector from Open marks a module file; the module is checked at the selector
        // less 256 before the flag is set.
        if (selector != 0)
        {
            CheckModule(selector - 256);
            moduleFile = true;
        }
    }
    catch (const std::exception& error)
    {
        // Any failure empties the file, so the display and buttons fall back to the no-file state;
        // only standard exceptions show their message.
        file.Clear();
        ShowFileInfo();
        AfxMessageBox(AnsiText(error.what()), MB_OK);
    }
    catch (...)
    {
        file.Clear();
        ShowFileInfo();
    }
}

bool Bootloader::QueryModule(uint32_t selector)
{
    // Cleared first, so a failed read leaves zeroes rather than the previous module's data.
    moduleInfo = ModuleInfo{};
    return Transfer(BootRequest::ReadModuleInfo(selector), reinterpret_cast<uint8_t*>(&moduleInfo));
}

void Bootloader::CheckModule(uint32_t selector)
{
    if (!QueryModule(selector))
    {
        firmware.SetWindowText(LoadText(IDS_BOOT_NO_MODULE));
        return;
    }
    const unsigned fileBoard = file.GetHeader().boardId;
    FirmwareHeader module = moduleInfo.header;
    // The module at the selector matches the file's board: its firmware is shown, and Launch is
    // allowed when it holds some.
    if (module.boardId == fileBoard)
    {
        ShowFirmware(module);
        launch.EnableWindow(HoldsFirmware(module.timestamp));
        launch.SetWindowText(LoadText(IDS_BOOT_LAUNCH));
        return;
    }
    // Otherwise the information at selector 256 is read, with its result unchecked. A matching
    // board gives the unprogrammed message; any other board gives the mismatch message and
    // disables Load.
    QueryModule(256);
    module = moduleInfo.header;
    if (module.boardId == fileBoard)
    {
        firmware.SetWindowText(FormatText(IDS_BOOT_UNPROGRAMMED, fileBoard));
        return;
    }
    firmware.SetWindowText(FormatText(IDS_BOOT_BOARD_MISMATCH, fileBoard, unsigned{module.boardId}));
    load.EnableWindow(FALSE);
}

void Bootloader::OnLoad()
{
    // The state check also refuses after Exit, which never returns to Idle.
    if (downloading || download.GetState() != DownloadState::Idle)
        return;
    if (moduleFile)
        StartModuleDownload();
    else
        StartMainDownload();
}

bool Bootloader::ConfirmDownload(const FirmwareHeader& present)
{
    // Example with the same name and a present timestamp of 100: a chosen 90 asks the older
    // question, 100 asks the same one, and 110 asks nothing.
    const FirmwareHeader& chosen = file.GetHeader();
    // Only firmware that is there can be replaced by an older or the same one.
    if (!HoldsFirmware(present.timestamp) || HeaderName(chosen) != HeaderName(present))
        return true;
    UINT question = 0;
    if (chosen.timestamp < present.timestamp)
        question = IDS_BOOT_OLDER;
    else if (chosen.timestamp == present.timestamp)
        question = IDS_BOOT_SAME;
    else
        return true;
    // MB_DEFBUTTON2 makes No the default answer.
    return MessageBox(LoadText(question), AfxGetAppName(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

void Bootloader::StartMainDownload()
{
    if (ConfirmDownload(ReadFirmwareInfo()))
        StartDownload(false);
}

void Bootloader::StartModuleDownload()
{
    if (ConfirmDownload(moduleInfo.header))
        StartDownload(true);
}

void Bootloader::StartDownload(bool module)
{
    BootDownload::Images images;
    for (size_t i = 0; i < file.GetImageCount(); ++i)
        images.push_back(file.GetImage(i));
    const FirmwareHeader& header = file.GetHeader();
    if (!BootDownload::IsComplete(header, images, module))
    {
        AfxMessageBox(FormatText(IDS_BOOT_INCOMPLETE, static_cast<unsigned>(images.size()),
                                 static_cast<unsigned>(header.imageCount)),
                      MB_OK);
        return;
    }
    // A previous worker that has not yet been joined is waited for before Begin reuses the
    // download's fields.
    JoinWorker();
    if (!download.Begin(header, std::move(images), module))
        return;
    // Set before the worker starts, so the worker reads it without a lock.
    reportWindow = m_hWnd;
    if (!worker.Start(this))
    {
        // Begin has already left Idle, so the state is put back; otherwise no later download could
        // start.
        download.Abandon();
        return;
    }
    workerHeld = true;
    downloading = true;
    cancelling = false;
    firmware.SetWindowText(LoadText(IDS_BOOT_LOADING));
    launch.SetWindowText(LoadText(IDS_BOOT_CANCEL));
    launch.EnableWindow(TRUE);
    browse.EnableWindow(FALSE);
    load.EnableWindow(FALSE);
    SetTimer(ProgressTimer, ProgressTimerMs);
}

void Bootloader::OnLaunch()
{
    if (downloading)
    {
        // Cancel returns false when the state is already Idle or Exit, and the window is then left
        // as it is.
        if (!download.Cancel())
            return;
        cancelling = true;
        firmware.SetWindowText(LoadText(IDS_BOOT_CANCELLING));
        progress.SetPos(0);
        // Launch and Load stay disabled until the Finished report re-enables them through
        // ShowHardwareFirmware and ShowFileInfo.
        launch.EnableWindow(FALSE);
        load.EnableWindow(FALSE);
        return;
    }
    // Launch goes out only while no download holds the state.
    if (download.GetState() == DownloadState::Idle)
        Transfer(BootRequest::Launch(), nullptr);
}

void Bootloader::OnTimer(UINT_PTR id)
{
    if (id == ShowWindowTimer)
    {
        auto* manager = DYNAMIC_DOWNCAST(Manager, GetParent());
        // The zero-delay timer retries on each tick until the manager accepts showing the window.
        if (manager != nullptr && manager->ShowDeviceWindow(this, true))
            KillTimer(ShowWindowTimer);
    }
    else if (id == ProgressTimer)
    {
        AnimateStatus();
    }
    CDialogEx::OnTimer(id);
}

void Bootloader::AnimateStatus()
{
    CString text;
    firmware.GetWindowText(text);
    // Cycles the dots: X, X., X.., X..., then back to X by dropping the last three characters.
    if (text.Find(L"...") >= 0)
        text = text.Left(text.GetLength() - 3);
    else
        text += L".";
    firmware.SetWindowText(text);
}

void Bootloader::OnClose()
{
    // Stores Exit so a running worker ends at its next step and no later download can start;
    // waiting for the worker is left to EndWorker.
    download.Exit();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(&placement);
    AfxGetApp()->WriteProfileBinary(ProfileSection, ProfilePosition, reinterpret_cast<LPBYTE>(&placement),
                                    sizeof placement);
    if (auto* manager = DYNAMIC_DOWNCAST(Manager, GetParent()))
        manager->ShowDeviceWindow(this, false);
}

void Bootloader::RestorePosition()
{
    BYTE* data = nullptr;
    UINT size = 0;
    if (!AfxGetApp()->GetProfileBinary(ProfileSection, ProfilePosition, &data, &size))
        return;
    // Data of any other size is ignored but still freed.
    if (size == sizeof(WINDOWPLACEMENT))
    {
        WINDOWPLACEMENT stored;
        std::memcpy(&stored, data, sizeof stored);
        WINDOWPLACEMENT current{};
        current.length = sizeof current;
        GetWindowPlacement(&current);
        // Only the stored top-left corner is taken; the current width and height are kept.
        RECT& normal = current.rcNormalPosition;
        const LONG width = normal.right - normal.left;
        const LONG height = normal.bottom - normal.top;
        normal.left = stored.rcNormalPosition.left;
        normal.top = stored.rcNormalPosition.top;
        normal.right = normal.left + width;
        normal.bottom = normal.top + height;
        SetWindowPlacement(&current);
    }
    // GetProfileBinary allocates the buffer with new[], and the caller frees it.
    delete[] data;
}

} // namespace Vorq
