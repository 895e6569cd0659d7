#include "PageFixture.h"

void PageFixture::SetUp()
{
    sim = std::make_unique<SimInterface>(config());
    ASSERT_FALSE(sim->Path().empty());
    device = std::make_unique<Vorq::Device>(sim->Path().c_str());
    ASSERT_EQ(device->GetModel(), config().model);
    host = std::make_unique<PageHost>(*device, config().panelWidth);
    sim->TakeWrites();
}

void PageFixture::TearDown()
{
    host.reset();
    device.reset();
    sim.reset();
}

uint32_t PageFixture::RecordOf(OutputKind kind, uint32_t index)
{
    const RouteEntry* route = device->FindRoute(kind, index);
    EXPECT_NE(route, nullptr);
    return route != nullptr ? route->GetRecordIndex() : 0xFF;
}

std::string ConfigTestName(const testing::TestParamInfo<Config>& info)
{
    return ConfigName(info.param);
}
