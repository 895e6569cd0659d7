#pragma once
// The default queue of a device: presenting requests to the driver, holding them while the queue is
// stopped, and stopping it with EvtIoStop for the requests the driver holds.
#include <memory>

#include "Pnp.h"

namespace vq::kmdf::detail
{

// A new request from the I/O manager: delivered at once while the queue runs, else it waits.
void Present(DeviceNode& node, const std::shared_ptr<IoRequest>& io);
// Delivers the requests that waited while the queue was stopped.
void DeliverHeld(DeviceNode& node);
// Calls EvtIoStop for every request the driver holds (the caller holds the dispatch gate exclusively);
// a purge then cancels the requests that still wait in the queue.
void StopQueue(DeviceNode& node, ULONG action);

} // namespace vq::kmdf::detail
