/*
 * Runs a firmware download as a state machine that the worker advances one Step per call, while
 * the GUI thread starts, cancels or ends it through the atomic state. A main download initialises
 * the boot region with every image descriptor, then begins and writes each image block by block. A
 * module download sends only the first image. Each transition is a compare-exchange from the state
 * just read, so a Finish or Exit stored meanwhile wins.
 */
#include "BootDownload.h"

namespace Vorq
{

namespace
{

// Finish counts as running, so a Cancel during Finish still succeeds and leaves the state as it
// is.
bool IsRunning(DownloadState state)
{
    return state != DownloadState::Idle && state != DownloadState::Exit;
}

} // namespace

bool BootDownload::IsComplete(const FirmwareHeader& header, const Images& images, bool module)
{
    if (images.empty())
        return false;
    // Example: a header counting 3 images with 2 given is incomplete for a main download but
    // complete for a module one.
    return module || images.size() == header.imageCount;
}

bool BootDownload::Begin(const FirmwareHeader& newHeader, Images newImages, bool module)
{
    if (state.load() != DownloadState::Idle || !IsComplete(newHeader, newImages, module))
        return false;
    // These are written before the state leaves Idle, so a worker started afterwards sees them;
    // resetting lastStepped makes the first step count as entering its state.
    header = newHeader;
    images = std::move(newImages);
    lastStepped = DownloadState::Idle;
    DownloadState expected = DownloadState::Idle;
    return state.compare_exchange_strong(expected,
                                         module ? DownloadState::StartModule : DownloadState::StartMain);
}

bool BootDownload::Cancel()
{
    DownloadState current = state.load();
    // A failed weak exchange reloads current, so the loop ends once another thread has made the
    // state Idle or Exit.
    while (IsRunning(current))
    {
        if (state.compare_exchange_weak(current, DownloadState::Finish))
            return true;
    }
    return false;
}

void BootDownload::Exit()
{
    state.store(DownloadState::Exit);
}

bool BootDownload::Abandon()
{
    DownloadState current = state.load();
    // Only a start that the worker has not yet stepped past can be undone.
    if (current != DownloadState::StartMain && current != DownloadState::StartModule)
        return false;
    return state.compare_exchange_strong(current, DownloadState::Idle);
}

bool BootDownload::Advance(DownloadState from, DownloadState to)
{
    return state.compare_exchange_strong(from, to);
}

std::optional<uint32_t> BootDownload::Step()
{
    const DownloadState current = state.load();
    // The init steps retry on every call until the request is accepted, so entered limits
    // ShowInitialising to one report per entry.
    const bool entered = current != lastStepped;
    lastStepped = current;
    switch (current)
    {
    case DownloadState::Idle:
        return 0;
    case DownloadState::Exit:
        return 1;
    case DownloadState::StartMain:
        imageIndex = 0;
        Advance(current, DownloadState::PrepareBootRegion);
        break;
    case DownloadState::PrepareBootRegion:
        port.Transfer(BootRequest::Prepare(), nullptr);
        Advance(current, DownloadState::InitBootRegion);
        break;
    case DownloadState::InitBootRegion:
        if (entered)
            view.ShowInitialising();
        if (port.Transfer(BootRequest::InitMain(header, images), nullptr))
            Advance(current, DownloadState::BeginImage);
        break;
    case DownloadState::BeginImage:
        BeginCurrentImage();
        Advance(current, DownloadState::WriteImage);
        break;
    case DownloadState::WriteImage:
        // At most one block goes per step; after a failed write the state stays WriteImage and the
        // same block is retried.
        if (WriteNextBlock(*images[imageIndex]))
        {
            ++imageIndex;
            Advance(current, imageIndex < images.size() ? DownloadState::BeginImage : DownloadState::Finish);
        }
        break;
    case DownloadState::Finish:
        // Only a Finish that is still present is reported; the next Step then sees Idle and
        // returns 0, ending the worker.
        if (Advance(current, DownloadState::Idle))
            view.DownloadFinished();
        break;
    case DownloadState::StartModule:
        imageIndex = 0;
        Advance(current, DownloadState::BeginModuleImage);
        break;
    case DownloadState::BeginModuleImage:
        BeginCurrentImage();
        Advance(current, DownloadState::InitModuleBootRegion);
        break;
    case DownloadState::InitModuleBootRegion:
        if (entered)
            view.ShowInitialising();
        if (port.Transfer(BootRequest::InitModule(header, images.front()->GetDescriptor()), nullptr))
            Advance(current, DownloadState::WriteModuleImage);
        break;
    case DownloadState::WriteModuleImage:
        if (WriteNextBlock(*images.front()))
        {
            ++imageIndex;
            Advance(current, DownloadState::Finish);
        }
        break;
    }
    return std::nullopt;
}

void BootDownload::BeginCurrentImage()
{
    const ImageDescriptor descriptor = images[imageIndex]->GetDescriptor();
    blockCount = BlockCount(descriptor);
    blockNumber = 0;
    byteOffset = 0;
    view.SetProgressRange(blockCount);
    view.SetProgressPosition(0);
    port.Transfer(BootRequest::BeginImage(descriptor.tag), nullptr);
}

bool BootDownload::WriteNextBlock(const Firmware::Resource& image)
{
    // An image without data has no block to send; it is begun and left at once.
    if (blockNumber < blockCount)
    {
        // Positions are 1-based: the first block shows 1 and the last shows blockCount.
        view.SetProgressPosition(blockNumber + 1);
        if (!WriteChunk(image, byteOffset))
            return false;
        ++blockNumber;
        byteOffset += Halvex::BootBlockSize;
    }
    return blockNumber >= blockCount;
}

bool BootDownload::WriteChunk(const Firmware::Resource& image, uint32_t offset)
{
    const uint8_t* data = image.GetData();
    if (data == nullptr)
        return false;
    return port.Transfer(BootRequest::WriteBlock(image.GetDescriptor().tag, offset, data + offset), nullptr);
}

} // namespace Vorq
