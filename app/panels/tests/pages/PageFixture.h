#pragma once
// The cases of one configuration share its simulated interface, device object, page host and page:
// the first case plugs and builds them, each later one finds the interface's state block as it was
// when plugged, the request log empty and the page refreshed from the block; the suite's end removes
// them. A case runs alone or in any order just the same. Each configuration is a suite of its own
// (PAGE_CONFIGS), so that the cases of a configuration run together.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <devicelib/Device.h>

#include "PageHost.h"
#include "SimInterface.h"

namespace panels_test
{

class PageFixture : public testing::TestWithParam<Config>
{
protected:
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    const Config& config() const { return GetParam(); }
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

// One instantiation per configuration: each its own suite, whose cases share the interface and page.
#define PAGE_CONFIGS(Suite)                                                                                  \
    INSTANTIATE_TEST_SUITE_P(nimbra1_adat0, Suite, testing::Values(AllConfigs()[0]));                        \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat0, Suite, testing::Values(AllConfigs()[1]));                        \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat4, Suite, testing::Values(AllConfigs()[2]));                        \
    INSTANTIATE_TEST_SUITE_P(nimbra2_adat8, Suite, testing::Values(AllConfigs()[3]));                        \
    INSTANTIATE_TEST_SUITE_P(quorvel_adat0, Suite, testing::Values(AllConfigs()[4]));                        \
    INSTANTIATE_TEST_SUITE_P(morvane_adat0, Suite, testing::Values(AllConfigs()[5]));                        \
    INSTANTIATE_TEST_SUITE_P(morvane_adat4, Suite, testing::Values(AllConfigs()[6]));                        \
    INSTANTIATE_TEST_SUITE_P(morvane_adat8, Suite, testing::Values(AllConfigs()[7]));                        \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat0, Suite, testing::Values(AllConfigs()[8]));                         \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat4, Suite, testing::Values(AllConfigs()[9]));                         \
    INSTANTIATE_TEST_SUITE_P(ombrel_adat8, Suite, testing::Values(AllConfigs()[10]))

} // namespace panels_test
