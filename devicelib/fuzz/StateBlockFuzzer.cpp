// Any bytes as a state block, a model code and the indices callers pass: every getter and setter of
// the section views and the route table must stay inside the block and the route's source list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <devicelib/Routes.h>
#include <devicelib/Sections.h>

namespace
{

// Accepts every vendor request and adds each of its bytes to checksum, so every message a setter
// sends is read across its whole stated size and counted in the result.
class DiscardingPort final : public Vorq::VendorRequestPort
{
public:
    bool SendVendorRequest(const void* message, uint32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(message);
        for (uint32_t i = 0; i < size; ++i)
            checksum += bytes[i];
        return true;
    }
    uint32_t checksum = 0;
};

// Takes the next four input bytes in native order and moves past them; with fewer than four left
// it returns 0 and consumes nothing. Example: 49 gives 49 % 24 = 1, while any value with the top
// bit set, such as 0x80000005, comes back whole.
uint32_t NextIndex(const uint8_t*& data, size_t& size)
{
    if (size < 4)
        return 0;
    uint32_t value;
    std::memcpy(&value, data, 4);
    data += 4;
    size -= 4;
    // Mostly small indices, where the boundaries are, with the occasional huge one.
    return (value & 0x80000000u) != 0 ? value : value % 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The block starts zeroed, so a short input leaves its tail zero; input beyond the block's
    // size drives the model and the indices.
    StateBlock block{};
    const size_t blockBytes = size < block.bytes.size() ? size : block.bytes.size();
    std::memcpy(block.bytes.data(), data, blockBytes);
    data += blockBytes;
    size -= blockBytes;
    // Modulo 9 keeps the code in 0..8; an input too short for another word gives model 0.
    ModelCode model = static_cast<ModelCode>(NextIndex(data, size) % 9);

    DiscardingPort port;
    AnalogSection analog(port, block, model);
    DigitalSection digital(port, block);
    AdatSection adat(port, block);
    Vorq::RouteTable routes(port, block, model);
    // The table is built once from the block as filled above, before any lookup below.
    routes.Build();

    uint32_t sink = analog.GetInputCount() + analog.GetOutputCount() + digital.GetDigitalOutRate() +
                    adat.GetAdatCount() + block.GetMode() +
                    static_cast<uint32_t>(block.GetMasterVolumeGain());
    // Each pass consumes four bytes, so the loop ends.
    while (size >= 4)
    {
        const uint32_t index = NextIndex(data, size);
        sink += analog.IsMidPlusSide(index) + analog.IsInputOverload(index) + analog.GetInputType(index) +
                analog.GetMicGain(index) + analog.GetInstGain(index) + analog.GetFilter(index) +
                analog.GetInputLevel(index) + analog.IsHeadphoneOverload(index) +
                analog.GetOutputLevel(index) + analog.GetHeadphoneLevel(index) +
                analog.GetHeadphoneKestrumStatus(index) + digital.IsDigitalInOverload(index) +
                digital.GetDigitalInLevel(index) + adat.GetAdatOutLevel(index) +
                adat.IsAdatOutOverload(index) + block.IsRoutePresent(index) +
                block.IsRouteSourcePresent(index, index);
        analog.SetPad(index, 1);
        analog.SetMidPlusSide(index, 1);
        adat.SetAdatVolumeAssigned(index, 1);
        // The position reaches Count() as well, one past the last entry: with 3 routes, index 7
        // gives 7 % 4 = 3; with none, every index gives 0.
        if (RouteEntry* route = routes.At(index % (routes.Count() + 1)))
        {
            sink += route->GetSourceGain(index) + route->GetSourcePan(index) + route->IsPairLinked(index) +
                    route->GetPairBalance(index) + static_cast<uint32_t>(route->GetSourceKind(index)) +
                    route->GetSourceNumber(index) + route->IsLinked();
            if (RouteEntry* linked = route->GetLinkedRoute())
                sink += linked->GetRecordIndex();
            route->SetSourceGain(index, -1);
            route->SetPairLinked(index, 1);
            route->SetMonitored(static_cast<uint8_t>(index & 1));
        }
    }
    // Both sink and the port's checksum decide the result, so every read and every sent byte
    // counts toward it.
    return sink == 0xFFFFFFFFu && port.checksum == 0 ? 1 : 0;
}
