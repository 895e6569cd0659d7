#pragma once
// The download that a bootloader window's worker thread runs: one step per call, in the order of
// DownloadState, sending the bootloader requests through a BootPort and reporting through a
// DownloadView. The state word is shared with the GUI thread without a lock: the GUI thread starts a
// download (only from Idle), cancels it (Finish) and ends the worker (Exit); every transition of the
// worker applies only while the state is still the one it stepped on, so neither a cancel nor an exit
// is ever lost.
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "BootRequest.h"

enum class DownloadState : int32_t
{
    Idle = 0,
    StartMain = 1,
    BeginImage = 2,
    WriteImage = 3,
    PrepareBootRegion = 4,
    InitBootRegion = 5,
    Finish = 6,
    StartModule = 7,
    BeginModuleImage = 8,
    WriteModuleImage = 9,
    InitModuleBootRegion = 10,
    Exit = 11,
};

namespace Vorq
{

// Where the download's requests go.
class BootPort
{
public:
    // OUT: true when the interface accepted the message. IN: true when a whole reply of ReplySize
    // bytes arrived in reply.
    virtual bool Transfer(const BootRequest& request, uint8_t* reply) = 0;

protected:
    ~BootPort() = default;
};

// What the download reports. Called on the worker thread: an implementation hands each report to
// the thread that owns the windows and returns at once.
class DownloadView
{
public:
    // "Initialising boot region...", once each time the download enters that step.
    virtual void ShowInitialising() = 0;
    virtual void SetProgressRange(uint32_t blocks) = 0;
    virtual void SetProgressPosition(uint32_t position) = 0;
    // The download has finished or was cancelled; the state is Idle again.
    virtual void DownloadFinished() = 0;

protected:
    ~DownloadView() = default;
};

class BootDownload
{
public:
    // The file's images in file order; they must outlive the download.
    using Images = std::vector<const Firmware::Resource*>;

    BootDownload(BootPort& port, DownloadView& view) : port(port), view(view) {}
    BootDownload(const BootDownload&) = delete;
    BootDownload& operator=(const BootDownload&) = delete;

    // Whether the images can be sent as a whole: a main download needs every image its header
    // counts, a module download its first image; neither starts without one.
    static bool IsComplete(const FirmwareHeader& header, const Images& images, bool module);

    // GUI thread, while no worker runs: takes the header and images of the next download and moves
    // the state from Idle to StartMain (or StartModule). False, changing nothing, when the state is
    // not Idle or the images are not complete.
    bool Begin(const FirmwareHeader& header, Images images, bool module);
    // GUI thread: a running download goes to Finish at its next step. False when none runs.
    bool Cancel();
    // GUI thread: the worker ends at its next step and no further download starts.
    void Exit();
    // Only a download that Begin moved away from Idle took the state back: the GUI thread's way to
    // undo a start whose worker thread could not be created.
    bool Abandon();

    DownloadState GetState() const { return state.load(); }

    // Worker thread: performs the step of the current state. The worker's exit code when it must end
    // (0 from Idle, 1 from Exit), nothing otherwise.
    std::optional<uint32_t> Step();

    // Position of the image being sent and its blocks.
    uint32_t GetImageIndex() const { return imageIndex; }
    uint32_t GetBlockCount() const { return blockCount; }
    uint32_t GetBlockNumber() const { return blockNumber; }

private:
    bool Advance(DownloadState from, DownloadState to);
    void BeginCurrentImage();
    // Sends the next block of the image, if any is left; true when none is left afterwards.
    bool WriteNextBlock(const Firmware::Resource& image);
    bool WriteChunk(const Firmware::Resource& image, uint32_t offset);

    BootPort& port;
    DownloadView& view;
    std::atomic<DownloadState> state{DownloadState::Idle};
    DownloadState lastStepped = DownloadState::Idle;

    FirmwareHeader header{};
    Images images;
    uint32_t imageIndex = 0;
    uint32_t blockCount = 0;
    uint32_t blockNumber = 0;
    uint32_t byteOffset = 0;
};

} // namespace Vorq
