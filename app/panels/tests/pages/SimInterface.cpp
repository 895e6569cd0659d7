/*
 * Drives one simulated interface through a process-wide remote stack whose control name comes from
 * an environment variable. The interface is plugged under a fixed name with the model's preset and
 * ADAT channel count, and every later call addresses it by that same name. The destructor removes
 * it. State writes, whole-block reads and restores, and the draining of received requests all go
 * through the stack, with failures reported as non-fatal expectations.
 */
#include "SimInterface.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vq/sim/RemoteStack.h>

#include "VendorWrite.h"

namespace panels_test
{

namespace
{

constexpr const char* Name = "pages";

vq::sim::RemoteStack& Stack()
{
    // A function-local static, built on first use and shared by every SimInterface in the process;
    // the environment variable is read only once.
    static vq::sim::RemoteStack stack([] {
        wchar_t name[128] = {};
        GetEnvironmentVariableW(vq::sim::RemoteStack::ControlVariable, name, 128);
        return std::wstring(name);
    }());
    return stack;
}

std::wstring Wide(const std::string& text)
{
    // Copies each char straight into a wchar_t, so text comes out right only when it is plain
    // ASCII.
    return std::wstring(text.begin(), text.end());
}

} // namespace

Wire VendorOut(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, std::vector<uint8_t> data)
{
    return sim_test::VendorOut(request, value, index, std::move(data)).Wire();
}

SimInterface::SimInterface(const PanelModel& model)
{
    const auto plugged = Stack().Plug({{"name", Name},
                                       {"preset", model.preset},
                                       {"serial", "00042"},
                                       {"adatChannels", model.adatChannels}});
    // On failure the path stays empty, which the fixture's ASSERT on Path() then stops at.
    EXPECT_TRUE(plugged.ok) << plugged.error;
    if (plugged.ok)
        path = Wide(plugged.reply["path"].get<std::string>());
}

SimInterface::~SimInterface()
{
    Stack().Remove(Name);
}

void SimInterface::Write(size_t offset, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask)
{
    const auto written = Stack().SetStateBytes(Name, offset, bytes, mask);
    EXPECT_TRUE(written.ok) << written.error;
}

void SimInterface::WriteWord(size_t offset, uint16_t value)
{
    // Little-endian: 0x1234 writes 0x34 at offset and 0x12 at offset + 1.
    Write(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

std::vector<uint8_t> SimInterface::Block()
{
    std::vector<uint8_t> block;
    Stack().StateBlock(Name, block);
    return block;
}

void SimInterface::SetBlock(const std::vector<uint8_t>& block)
{
    const auto written = Stack().SetStateBlock(Name, block);
    EXPECT_TRUE(written.ok) << written.error;
}

std::vector<Wire> SimInterface::TakeWrites()
{
    std::vector<vq::sim::ControlRecord> records;
    const auto taken = Stack().Requests(Name, records, true);
    EXPECT_TRUE(taken.ok) << taken.error;
    std::vector<Wire> writes;
    for (const auto& record : records)
    {
        // Vendor requests to the interface, host to device.
        if ((record.setup[0] & 0xE0) != 0x40)
            continue;
        // The setup bytes come first and the data stage follows, so 8 setup bytes and 4 data bytes
        // make a 12-byte Wire.
        Wire wire(record.setup.begin(), record.setup.end());
        wire.insert(wire.end(), record.data.begin(), record.data.end());
        writes.push_back(wire);
    }
    return writes;
}

} // namespace panels_test
