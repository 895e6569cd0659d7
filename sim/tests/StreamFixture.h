#pragma once
// A simulated interface attached to a port of its own, whose bus clock the test never moves: the
// test hands the interface its isochronous packets one by one, naming each packet's microframe.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <vq/kmdf/BusClock.h>
#include <vq/sim/DescriptorBuilder.h>
#include <vq/sim/Uac2Device.h>

namespace sim_test
{

using namespace vq;
using namespace vq::sim;

using Bytes = std::vector<uint8_t>;
inline constexpr uint8_t Capture = Uac2Layout::CaptureEndpoint;
inline constexpr uint8_t Playback = Uac2Layout::PlaybackEndpoint;

class Port final : public kmdf::UsbPort
{
public:
    void Reenumerate() override {}
    kmdf::BusClock& Clock() override { return clock; }
    kmdf::BusClock clock;
};

class StreamFixture : public ::testing::Test
{
protected:
    Uac2Device& Attach(Uac2Description description)
    {
        device = std::make_unique<Uac2Device>(std::move(description));
        device->Attach(&port);
        return *device;
    }

    // The capture packet of a microframe, cut to what the interface put into its room.
    Bytes CapturePacket(uint64_t microframe, uint32_t room, uint32_t* status = nullptr)
    {
        Bytes data(room, 0xEE);
        auto result = device->IsochronousPacket(Capture, microframe, data.data(), room);
        if (status != nullptr)
            *status = result.usbdStatus;
        data.resize(result.length);
        return data;
    }

    // SET_INTERFACE of the playback interface's streaming setting.
    void SelectPlaybackSetting()
    {
        Bytes none;
        device->Control({0x01, 0x0B, 1, Uac2Layout::PlaybackInterface, 0}, none.data());
    }

    Port port;
    std::unique_ptr<Uac2Device> device;
};

} // namespace sim_test
