// The audio object's queries of its interface, the host's buffer addresses and the input-monitor maps.
#include "Audio.h"

#include "Engine.h"
#include "InputMonitor.h"

namespace Vorq
{

// Null when the list is empty; the single-engine queries below then answer 0.
Audio::Engine* Audio::FirstEngine() const
{
    return engines.empty() ? nullptr : engines.front().get();
}

// On success channel is rewritten to its number within the returned engine. Example: with engines
// of 4 and 6 inputs, input 7 skips the first (7 >= 4, channel becomes 3) and lands on the second
// as its channel 3. Input 10 runs past both and gives null.
Audio::Engine* Audio::EngineForChannel(bool input, uint32_t& channel) const
{
    // Channels are numbered across the engines in list order.
    for (const auto& engine : engines)
    {
        const uint32_t count = input ? engine->InputCount() : engine->OutputCount();
        if (channel < count)
            return engine.get();
        channel -= count;
    }
    return nullptr;
}

// The rate, the buffer size and the URB values are read from the first engine only, and are 0
// without one.
uint32_t Audio::ReadSampleRate()
{
    ApiLock guard(*this);
    Engine* engine = FirstEngine();
    return engine != nullptr ? engine->ReadSampleRate() : 0;
}

uint32_t Audio::ReadBufferSize()
{
    ApiLock guard(*this);
    Engine* engine = FirstEngine();
    return engine != nullptr ? engine->ReadBufferSize() : 0;
}

bool Audio::SetSampleRate(uint32_t rate)
{
    // Returns false at the first engine that refuses. Engines earlier in the list have already
    // been asked to take the rate by then.
    ApiLock guard(*this);
    // Without an interface nothing can be set, and the change has not happened.
    if (engines.empty())
        return false;
    // Each engine passes its own client, which the kernel driver lets change the rate.
    for (const auto& engine : engines)
        if (!engine->SetSampleRate(rate, engine->GetClientId()))
            return false;
    return true;
}

bool Audio::CanSampleRate(uint32_t rate)
{
    ApiLock guard(*this);
    // True only when every engine accepts the rate; false with no engines at all.
    if (engines.empty())
        return false;
    for (const auto& engine : engines)
        if (!engine->IsRateSupported(rate))
            return false;
    return true;
}

uint8_t Audio::InputCount()
{
    ApiLock guard(*this);
    uint32_t count = 0;
    // Totals over all engines, so the host sees the interfaces' channels as one run numbered the
    // way EngineForChannel counts them.
    for (const auto& engine : engines)
        count += engine->InputCount();
    return static_cast<uint8_t>(count);
}

uint8_t Audio::OutputCount()
{
    ApiLock guard(*this);
    uint32_t count = 0;
    for (const auto& engine : engines)
        count += engine->OutputCount();
    return static_cast<uint8_t>(count);
}

uint8_t Audio::ChannelGroup(bool input, uint32_t channel)
{
    ApiLock guard(*this);
    Engine* engine = EngineForChannel(input, channel);
    // 0 when the channel lies beyond the last engine; otherwise the owning engine's box number.
    return engine != nullptr ? engine->GetBoxNumber() : 0;
}

std::wstring Audio::InputChannelName(uint32_t channel)
{
    ApiLock guard(*this);
    Engine* engine = EngineForChannel(true, channel);
    // The channel is engine-local after EngineForChannel and below that engine's 8-bit count, so
    // it fits the narrowing.
    return engine != nullptr ? engine->InputChannelName(static_cast<uint8_t>(channel)) : L"Invalid channel";
}

std::wstring Audio::OutputChannelName(uint32_t channel)
{
    ApiLock guard(*this);
    Engine* engine = EngineForChannel(false, channel);
    return engine != nullptr ? engine->OutputChannelName(static_cast<uint8_t>(channel)) : L"Invalid channel";
}

void Audio::SendVendorRequest(const void* message, uint32_t size)
{
    ApiLock guard(*this);
    // Only the first engine with outputs receives the request; without one nothing is sent.
    for (const auto& engine : engines)
        if (engine->OutputCount() > 0)
        {
            engine->SendVendorRequest(message, size);
            return;
        }
}

uint8_t Audio::ReadFramesPerUrb()
{
    ApiLock guard(*this);
    Engine* engine = FirstEngine();
    return engine != nullptr ? engine->ReadFramesPerUrb() : 0;
}

uint8_t Audio::ReadUrbsInQueue()
{
    ApiLock guard(*this);
    Engine* engine = FirstEngine();
    return engine != nullptr ? engine->ReadUrbsInQueue() : 0;
}

void* Audio::InputBufferAddress(uint32_t half, uint32_t channel)
{
    ApiLock guard(*this);
    // A half above 1 is refused before any lookup; the engine is given its own channel number.
    Engine* engine = half <= 1 ? EngineForChannel(true, channel) : nullptr;
    return engine != nullptr ? engine->InputBufferAddress(half, channel) : nullptr;
}

void* Audio::OutputBufferAddress(uint32_t half, uint32_t channel)
{
    ApiLock guard(*this);
    Engine* engine = half <= 1 ? EngineForChannel(false, channel) : nullptr;
    return engine != nullptr ? engine->OutputBufferAddress(half, channel) : nullptr;
}

uint32_t Audio::BuildOutputMonitorMap()
{
    ApiLock guard(*this);
    // The map is built from every engine's state block in list order and published to the
    // process-wide maps, which Find reads for every driver object. The return is the number of
    // entries filled.
    std::vector<const StateBlock*> blocks;
    for (const auto& engine : engines)
        blocks.push_back(&engine->GetStateBlock());
    AsioMonitor::Map map;
    AsioMonitor::BuildOutputMap(blocks, map);
    AsioMonitor::ProcessMaps().SetOutput(map);
    return map.count;
}

uint32_t Audio::BuildInputMonitorMap()
{
    ApiLock guard(*this);
    // Built like the output map, but from the source slots of each block's monitored route.
    std::vector<const StateBlock*> blocks;
    for (const auto& engine : engines)
        blocks.push_back(&engine->GetStateBlock());
    AsioMonitor::Map map;
    AsioMonitor::BuildInputMap(blocks, map);
    AsioMonitor::ProcessMaps().SetInput(map);
    return map.count;
}

} // namespace Vorq
