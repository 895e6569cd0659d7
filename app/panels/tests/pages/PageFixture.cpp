/*
 * Keeps one simulated interface, device and page host per suite in static members, built by the
 * first case's SetUp and released at the suite's end. Each later case restores the block saved at
 * plug time, re-reads it and drains the request log, so every case starts from the same state.
 * Outputs and Mixer reuse an existing page and run a tick to refresh it, while BuildOutputs marks
 * the case so that TearDown discards its page.
 */
#include "PageFixture.h"

#include "Input.h"

namespace panels_test
{

std::unique_ptr<SimInterface> PageFixture::sim;
std::unique_ptr<Vorq::Device> PageFixture::device;
std::unique_ptr<PageHost> PageFixture::host;
std::optional<std::vector<uint8_t>> PageFixture::pluggedBlock;
bool PageFixture::pageOfOneCase = false;

void PageFixture::SetUp()
{
    // pluggedBlock is set only after every plug step succeeds, so a failed assertion above leaves
    // it empty and the next case plugs again.
    if (!pluggedBlock)
    {
        sim = std::make_unique<SimInterface>(model());
        ASSERT_FALSE(sim->Path().empty());
        device = std::make_unique<Vorq::Device>(sim->Path().c_str());
        ASSERT_EQ(device->GetModel(), model().code);
        host = std::make_unique<PageHost>(*device, model().pageWidth);
        pluggedBlock = sim->Block();
    }
    else
    {
        sim->SetBlock(*pluggedBlock);
        device->ReadState();
    }
    // Drops the requests from plugging or the previous case, so a case's TakeWrites sees only its
    // own.
    sim->TakeWrites();
}

void PageFixture::TearDown()
{
    // With outputs reset, the next Outputs() call builds the shared page anew.
    if (pageOfOneCase)
        host->outputs.reset();
    pageOfOneCase = false;
}

void PageFixture::TearDownTestSuite()
{
    host.reset();
    device.reset();
    sim.reset();
    pluggedBlock.reset();
}

Vorq::OutputView& PageFixture::Outputs()
{
    // ShowOutputs already ticks and settles, so a new page needs no second tick.
    if (!host->outputs)
        return host->ShowOutputs();
    host->Tick();
    Settle();
    return *host->outputs;
}

Vorq::MixView& PageFixture::Mixer(uint8_t position)
{
    if (!host->mixer)
        return host->ShowMixer(position);
    host->mixer->SelectOutput(position);
    host->Tick();
    Settle();
    return *host->mixer;
}

Vorq::OutputView& PageFixture::BuildOutputs()
{
    pageOfOneCase = true;
    return host->ShowOutputs();
}

uint32_t PageFixture::RecordOf(OutputKind kind, uint32_t index)
{
    const RouteEntry* route = device->FindRoute(kind, index);
    EXPECT_NE(route, nullptr);
    // 0xFF comes back only after the EXPECT has already failed the case.
    return route != nullptr ? route->GetRecordIndex() : 0xFF;
}

} // namespace panels_test
