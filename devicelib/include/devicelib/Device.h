#pragma once
// The user-mode face of one interface: one object per device-interface path of the kernel driver.
// It owns the driver handle (opened on first use), a recursive lock, and caches of the model, the
// identity, the state block, the rate list and the route table. Every synchronous driver call goes
// through IoControl under the lock.
//
// Naming rule: Read... queries the driver now (ReadState and ReadRateList also refresh the cache);
// Get... and Is... read what the object holds and send nothing; Set... sends one request at once and
// leaves the cache alone, so a new value shows after the next ReadState. Nothing throws: failure is a
// false or zero result.
#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include <devicelib/DeviceAccess.h>
#include <devicelib/DeviceHandle.h>
#include <devicelib/DeviceRecords.h>
#include <devicelib/Routes.h>
#include <devicelib/Sections.h>
#include <devicelib/StateBlock.h>

namespace Vorq
{

struct DeviceLockProbe;

class Device
{
    // The tests read how deeply the calling thread holds the lock while a request is on its way.
    friend struct DeviceLockProbe;

    // Sections and routes send their requests through the device's own control path.
    class Port final : public VendorRequestPort
    {
    public:
        explicit Port(Device& device) : device(&device) {}
        bool SendVendorRequest(const void* message, uint32_t size) override;

    private:
        Device* device;
    };

    // Declared before the views and the route table, which are bound to them: the cache exists before
    // anything takes an address inside it.
    std::wstring path;
    DeviceHandle driver;
    ModelCode model = 0;
    DeviceIdentity identity;
    StateBlock state;
    Port port;

public:
    // Reads the model, the identity (up to five tries) and the state block (up to five tries), opening
    // the driver handle with the first request, and builds the route table. Construction never fails:
    // a model code of 0 tells the caller of trouble (or of an interface in its bootloader).
    explicit Device(const wchar_t* path, DeviceAccess& access = DeviceAccess::System());
    virtual ~Device();

    // The views and the route table point into this object's own cache.
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    AnalogSection analog;
    DigitalSection digital;
    AdatSection adat;

    // The single control path: takes the lock, opens the driver handle on first use and issues the
    // code synchronously. True when the driver completed it with success; bytesReturned, when given,
    // receives the reply's byte count (0 on failure).
    bool IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                   uint32_t* bytesReturned = nullptr);

    // Identity and names.
    bool ReadModel();
    bool ReadIdentity();
    std::wstring ReadProductName();
    // "Product [00042]", made by the first call and kept for the object's life: it names the profile
    // section and the manager's list item, so it stays the same after the interface has gone away. An
    // interface that did not give its product name then keeps " [00042]".
    std::wstring DisplayName();
    std::wstring GetPath() const { return path; }
    ModelCode GetModel() const { return model; }
    uint16_t GetSerialNumber() const { return identity.GetSerialNumber(); }
    DeviceIdentity GetIdentity() const { return identity; }

    // The cached state block; only a whole block replaces it.
    bool ReadState();
    const StateBlock& GetStateBlock() const { return state; }

    // Sample rate, buffer size and USB transaction settings.
    bool ReadRateList();
    std::vector<RateSubrange> GetRateList();
    bool IsRateSupported(uint32_t rate);
    bool SetSampleRate(uint32_t rate);
    bool SetSampleRate(uint32_t rate, uint32_t clientId);
    uint32_t ReadSampleRate();
    uint32_t ReadBufferSize();
    bool SetBufferSize(uint16_t samples);
    uint8_t ReadFramesPerUrb();
    bool SetFramesPerUrb(uint8_t frames);
    uint8_t ReadUrbsInQueue();
    // How many buffer-size and frames-per-URB writes this process has sent to any interface: the
    // kernel driver keeps one value of each for all of them, so a reader that saw the count unchanged
    // knows that this process changed neither since.
    static uint32_t DriverSettingWrites();

    // Channel names of the capture (input) and playback (output) sides, at most 16 characters.
    std::wstring ReadChannelName(uint8_t input, uint8_t channel);
    std::wstring InputChannelName(uint8_t channel) { return ReadChannelName(1, channel); }
    std::wstring OutputChannelName(uint8_t channel) { return ReadChannelName(0, channel); }

    // IOCTL_VENDOR_WRITE with a whole VendorRequest message.
    bool SendVendorRequest(const void* message, uint32_t size);

    // Global settings.
    VersionTriple GetFirmwareVersion() const { return state.GetFirmwareVersion(); }
    uint8_t GetSyncSource() const { return state.GetSyncSource(); }
    uint8_t GetSrc() const { return state.GetSrc(); }
    uint8_t GetClockOut() const { return state.GetClockOut(); }
    uint8_t GetFpMeters() const { return state.GetFpMeters(); }
    bool IsIdentified() const { return state.IsIdentified(); }
    uint8_t GetMasterVolume() const { return state.GetMasterVolume(); }
    int16_t GetMasterVolumeGain() const { return state.GetMasterVolumeGain(); }
    bool IsMasterMuted() const { return state.IsMasterMuted(); }
    bool IsMasterLocked() const { return state.IsMasterLocked(); }
    uint8_t GetLedBrightness() const { return state.GetLedBrightness(); }
    uint8_t GetMode() const { return state.GetMode(); }
    uint8_t GetBoxNumber() const { return state.GetBoxNumber(); }
    bool IsKestrumEnabled() const { return state.IsKestrumEnabled(); }

    bool SetSyncSource(uint8_t source);
    bool SetSrc(uint8_t src);
    bool SetClockOut(uint8_t rate);
    bool SetFpMeters(uint8_t source);
    bool SetIdentified(uint8_t on);
    bool SetMasterVolume(uint8_t index);
    bool SetMasterVolumeGain(int16_t gain);
    bool SetMasterMute(uint8_t on);
    bool SetMasterLock(uint8_t on);
    bool SetLedBrightness(uint8_t brightness);
    // The interface re-enumerates to apply a new mode.
    bool SetMode(uint8_t mode);
    bool SetKestrum(uint8_t on);
    bool SaveSettings();

    // Route table. Built from the first whole state block (at construction, or by the first ReadState
    // that succeeds after a construction whose reads all failed) and never changed afterwards.
    // FindRoute and GetRoute hold the device lock; GetRouteCount and FindRouteByRecord take none and
    // never wait behind a request in flight.
    RouteEntry* FindRoute(OutputKind kind, uint32_t index);
    RouteEntry* GetRoute(uint32_t position);
    uint32_t GetRouteCount();
    RouteEntry* FindRouteByRecord(uint32_t record);
    bool IsRoutePresent(uint32_t record) const { return state.IsRoutePresent(record); }
    bool IsRouteSourcePresent(uint32_t record, uint32_t slot) const
    {
        return state.IsRouteSourcePresent(record, slot);
    }

protected:
    // For derived objects that open the path again (the ASIO engine's overlapped handle).
    DeviceAccess& GetDeviceAccess() const { return driver.Access(); }

private:
    // A request whose reply must fill the output exactly; a shorter reply is a failure.
    bool IoControlFull(uint32_t code, const void* input, uint32_t inputSize, void* output,
                       uint32_t outputSize);
    bool SendGlobal(uint16_t value, uint8_t data);
    void BuildRouteTable();

    std::vector<RateSubrange> rates;
    RouteTable routes;
    std::wstring displayName;
    CRITICAL_SECTION lock;
};

} // namespace Vorq
