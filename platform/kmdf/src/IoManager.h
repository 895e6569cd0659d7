#pragma once
// The user-mode side of the I/O manager: files on device interfaces, device I/O control with
// Windows' copy rules, completion, cancellation and interface notices.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <vq/kmdf/HostSync.h>
#include <vq/kmdf/UserIo.h>

#include "Pnp.h"
#include "UserIoDetail.h"

namespace vq::kmdf::detail
{

struct FileRecord
{
    FileId id = 0;
    std::shared_ptr<DeviceNode> node;
    FileObject* object = nullptr; // the framework's file object, the device's child
    ProcessId process = OwnProcess;
    bool overlapped = false;
    host::Mutex synchronous; // Windows serialises all I/O on a file opened for synchronous I/O
    // Under the I/O manager's mutex: the last handle has closed; its cleanup has run; requests of the
    // file not yet completed; the close has been done or posted.
    bool closed = false;
    bool cleanedUp = false;
    size_t outstanding = 0;
    bool closeDone = false;
};

class IoManager final : public UserIo
{
public:
    void Attach(Pnp* pnp);

    std::vector<std::string> InterfacePaths(const GUID& interfaceClass) const override;
    using UserIo::Open;
    uint32_t Open(const std::string& path, bool overlapped, FileId& file, ProcessId process) override;
    uint32_t Close(FileId file) override;
    void EndProcess(ProcessId process) override;
    IoResult DeviceIoControl(FileId file, uint32_t code, const void* input, uint32_t inputLength,
                             void* output, uint32_t outputLength, IoCompletion* completion) override;
    uint32_t CancelIo(FileId file) override;
    uint32_t CancelIoEx(FileId file, const IoCompletion* which) override;
    int RegisterNotification(const GUID& interfaceClass, NoticeCallback callback) override;
    void UnregisterNotification(int id) override;

    // While held, a cancellation claims a request (the driver can no longer unmark it) but its cancel
    // routine waits; releasing runs the waiting routines on the calling thread, in order.
    void HoldCancelRoutines(bool hold);

    void Notify(InterfaceNotice notice, const GUID& interfaceClass, const std::string& path);
    void Forget(const std::shared_ptr<IoRequest>& io);
    void CloseAll();

private:
    std::shared_ptr<FileRecord> FileOf(FileId file) const;
    struct HeldCancel
    {
        std::shared_ptr<IoRequest> io;
        PFN_WDF_REQUEST_CANCEL routine;
        WDFREQUEST handle;
    };

    uint32_t Cancel(const std::vector<std::shared_ptr<IoRequest>>& requests);
    static void RunCancelRoutine(PFN_WDF_REQUEST_CANCEL routine, WDFREQUEST handle);
    std::vector<std::shared_ptr<IoRequest>> InFlight(const FileRecord& file) const;
    // EvtFileClose, the file object's end and the device's release when it was the last open file.
    void FinishClose(const std::shared_ptr<FileRecord>& record, bool onPnpThread);

    Pnp* pnp_ = nullptr;
    mutable host::Mutex mutex_;
    FileId nextFile_ = 1;
    std::map<FileId, std::shared_ptr<FileRecord>> files_;
    std::vector<std::shared_ptr<IoRequest>> inFlight_;
    bool holdCancelRoutines_ = false;
    std::vector<HeldCancel> heldCancels_;
    int nextNotification_ = 1;
    std::map<int, std::pair<GUID, NoticeCallback>> notifications_;
};

} // namespace vq::kmdf::detail
