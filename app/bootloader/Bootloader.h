#pragma once
// The window of an interface that started in its bootloader: which interface it is, the firmware it
// holds (or its expansion module holds), the firmware file the user chose, and the download of that
// file's images on a worker thread of its own, one per download.
//
// Threads: the GUI thread runs the handlers and timers; the worker runs the download's steps and
// sends their requests through this window's own device object, whose lock serialises them with the
// GUI thread's. The worker never touches a window or a timer: it posts its reports to this window and
// the GUI thread acts on them, so no message is ever sent while the device lock is held. A download
// starts only after the previous worker has ended, and the window object outlives its worker.
#include <afxcmn.h>
#include <afxdialogex.h>

#include <array>
#include <cstdint>

#include <devicelib/Device.h>
#include <devicelib/Thread.h>
#include <files/FirmwareFile.h>

#include "BootDownload.h"
#include "BootloaderResource.h"

namespace Vorq
{

class Bootloader : public CDialogEx,
                   public Device,
                   public Thread::Target,
                   private BootPort,
                   private DownloadView
{
    DECLARE_DYNAMIC(Bootloader)

public:
    enum
    {
        IDD = IDD_BOOTLOADER
    };
    static constexpr UINT_PTR ShowWindowTimer = 8000;
    static constexpr UINT_PTR ProgressTimer = 8001;
    // The worker's reports: wParam the kind, lParam its value.
    static constexpr UINT DownloadReportMessage = WM_APP + 0x105;

    // The window's own device object on the interface's path; the parent is the device manager.
    Bootloader(const wchar_t* path, CWnd* parent, DeviceAccess& access = DeviceAccess::System());
    ~Bootloader() override;

    // The worker thread: the download's steps, 5 ms apart, until it is idle (0) or the window
    // closes (1).
    uint32_t Run() override;
    // Ends the download at its next step and waits for the worker; the device manager calls it before
    // it destroys the window, and destruction calls it too.
    void EndWorker();

    void ShowDeviceName();
    void ShowHardwareFirmware();
    void ShowFileInfo();
    void LoadFile(const CString& path);
    void CheckModule(uint32_t selector);
    bool QueryModule(uint32_t selector);
    void StartMainDownload();
    void StartModuleDownload();
    void AnimateStatus();
    void RestorePosition();

    DownloadState GetDownloadState() const { return download.GetState(); }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLaunch();
    afx_msg void OnBrowse();
    afx_msg void OnLoad();
    afx_msg LRESULT OnDownloadReport(WPARAM kind, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    enum class Report : WPARAM
    {
        Initialising,
        ProgressRange,
        ProgressPosition,
        Finished,
    };

    // BootPort: vendor requests through this window's device object.
    bool Transfer(const BootRequest& request, uint8_t* reply) override;
    // DownloadView: posted to this window; the worker returns at once.
    void ShowInitialising() override;
    void SetProgressRange(uint32_t blocks) override;
    void SetProgressPosition(uint32_t position) override;
    void DownloadFinished() override;
    void Post(Report kind, uint32_t value);

    FirmwareHeader ReadFirmwareInfo();
    // Asks before a download that would replace the interface's firmware by the same or an older one;
    // false when the user says no.
    bool ConfirmDownload(const FirmwareHeader& present);
    void StartDownload(bool module);
    void JoinWorker();
    void ShowFirmware(const FirmwareHeader& header);

    FirmwareFile file;
    Thread worker;
    BootDownload download;
    bool moduleFile = false;
    ModuleInfo moduleInfo{};

    // Where the worker posts its reports; set before each worker starts and left alone while it runs.
    HWND reportWindow = nullptr;
    // GUI thread only: a worker was started and not yet waited for; a cancel was asked.
    bool workerHeld = false;
    bool downloading = false;
    bool cancelling = false;

    CEdit hardware;
    CEdit firmware;
    CButton launch;
    CEdit fileInfo;
    CButton browse;
    CButton load;
    CProgressCtrl progress;
};

} // namespace Vorq
