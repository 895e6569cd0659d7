#pragma once
// One simulated interface of a configuration, its device object and a page host around the page
// under test, made for each test and removed after it.
#include <gtest/gtest.h>

#include <memory>

#include <devicelib/Device.h>

#include "PageHost.h"
#include "SimInterface.h"

class PageFixture : public testing::TestWithParam<Config>
{
protected:
    void SetUp() override;
    void TearDown() override;

    const Config& config() const { return GetParam(); }
    // The record index of a route of the interface.
    uint32_t RecordOf(OutputKind kind, uint32_t index);

    std::unique_ptr<SimInterface> sim;
    std::unique_ptr<Vorq::Device> device;
    std::unique_ptr<PageHost> host;
};

std::string ConfigTestName(const testing::TestParamInfo<Config>& info);
