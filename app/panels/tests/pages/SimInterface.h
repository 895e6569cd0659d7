#pragma once
// One simulated interface of the test's own process, plugged through the stack's control pipe (the
// test runs with VQ_SIM_CONTROL naming it), so that the test can change the interface's state block
// and read the requests it received while the pages run on this thread.
#include <cstdint>
#include <string>
#include <vector>

#include <devicelib/StateBlock.h>
#include <halvex/VendorRequestCodes.h>

#include "PanelModels.h"

namespace panels_test
{

// One vendor OUT request as the interface received it: the 8 setup bytes, then the data stage.
using Wire = std::vector<uint8_t>;
// The request a VendorRequest message {request, value, index, data} becomes on the wire.
Wire VendorOut(Halvex::VendorRequestCode request, uint16_t value, uint16_t index, std::vector<uint8_t> data);

class SimInterface
{
public:
    explicit SimInterface(const PanelModel& model);
    ~SimInterface();
    SimInterface(const SimInterface&) = delete;
    SimInterface& operator=(const SimInterface&) = delete;

    const std::wstring& Path() const { return path; }
    // Writes bytes into the interface's state block in one step; with a mask only its set bits.
    void Write(size_t offset, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& mask = {});
    void WriteWord(size_t offset, uint16_t value);
    std::vector<uint8_t> Block();
    // Puts a whole state block back, as Block() returned it.
    void SetBlock(const std::vector<uint8_t>& block);
    // The vendor OUT requests received since the last call (reads of the state block left out).
    std::vector<Wire> TakeWrites();

private:
    std::wstring path;
};

} // namespace panels_test
