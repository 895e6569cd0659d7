#pragma once
// The framework's file objects as the I/O manager makes and ends them.
namespace vq::kmdf::detail
{

struct DeviceNode;
struct FileObject;

// A new file object of the node's device (null when the node has no device object).
FileObject* OpenFileObject(DeviceNode& node);
// The file's last handle has closed: the driver's EvtFileCleanup.
void CleanupFileObject(FileObject* file);
// The file's last request has completed after its cleanup: the driver's EvtFileClose, then the file
// object goes. On the PnP thread no PnP action can run meanwhile, so the dispatch gate is not taken.
void CloseFileObject(FileObject* file, bool onPnpThread);

} // namespace vq::kmdf::detail
