#pragma once
// The cases of one model and ADAT mode share its simulated interface, device object, page host and
// page: the first case plugs and builds them, each later one finds the interface's state block as it
// was when plugged, the request log empty and the page refreshed from the block; the suite's end
// removes them. A case runs alone or in any order just the same. Each model and ADAT mode is a suite of
// its own (PANEL_MODEL_SUITES), so that its cases run together.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <devicelib/Device.h>

#include "PageHost.h"
#include "SimInterface.h"

namespace panels_test
{

class PageFixture : public testing::TestWithParam<PanelModel>
{
protected:
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    const PanelModel& model() const { return GetParam(); }
    // The record index of a route of the interface.
    uint32_t RecordOf(OutputKind kind, uint32_t index);

    // The shared page, shown (the mixer page on the route at this position of the table).
    Vorq::OutputView& Outputs();
    Vorq::MixView& Mixer(uint8_t position = 0);
    // An output page built now from the block as it stands, for a case about the building; the next
    // case builds the shared one again.
    Vorq::OutputView& BuildOutputs();

    static std::unique_ptr<SimInterface> sim;
    static std::unique_ptr<Vorq::Device> device;
    static std::unique_ptr<PageHost> host;

private:
    static std::optional<std::vector<uint8_t>> pluggedBlock;
    static bool pageOfOneCase;
};

} // namespace panels_test
