// Interfaces plugged and unplugged while Brevant.exe runs, through its stack's control pipe: the
// manager follows each arrival and removal.
#include <gtest/gtest.h>

#include "BrevantProcess.h"

namespace brevant_test
{
namespace
{

TEST(HotPlugTest, TheListFollowsArrivalsAndRemovals)
{
    UseScenario("");
    auto brevant = BrevantProcess::Start();
    ASSERT_NE(brevant, nullptr);
    const HWND manager = brevant->Manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(WaitForListTexts(manager, {L"No devices connected"}));
    vq::sim::RemoteStack& stack = brevant->Stack();
    ASSERT_TRUE(stack.Connect());

    ASSERT_TRUE(stack.Plug({{"name", "side"}, {"preset", "sefira"}, {"serial", "00003"}}));
    EXPECT_TRUE(WaitForListTexts(manager, {L"Halvex Sefira connected"}));
    EXPECT_TRUE(IsWindowVisible(manager));

    // An interface of a model code that has no window (3, from its product id) is looked at, and listed as
    // one without a window.
    ASSERT_TRUE(stack.Plug({{"name", "odd"}, {"preset", "nimbra2"}, {"productId", 0x0103}}));
    std::vector<vq::sim::ControlRecord> requests;
    for (int i = 0; i < 100 && requests.empty(); ++i, Sleep(20))
        ASSERT_TRUE(stack.Requests("odd", requests));
    EXPECT_FALSE(requests.empty());
    EXPECT_TRUE(WaitForListTexts(manager, {L"Halvex Sefira connected"}));

    ASSERT_TRUE(stack.Unplug("side"));
    EXPECT_TRUE(WaitForListTexts(manager, {L"No devices connected"}));
    ASSERT_TRUE(stack.Replug("side"));
    EXPECT_TRUE(WaitForListTexts(manager, {L"Halvex Sefira connected"}));
    EXPECT_TRUE(IsWindowVisible(manager));
    EXPECT_EQ(brevant->Close(), 0u);
}

} // namespace
} // namespace brevant_test
