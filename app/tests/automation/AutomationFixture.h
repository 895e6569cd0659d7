#pragma once
// Tests of the automation server: COM on the test's thread, the sim build registered as the server.
#include <gtest/gtest.h>

#include <objbase.h>

#include "AutomationClient.h"

namespace automation_test
{

constexpr char OneInterface[] = R"({"name": "desk", "preset": "nimbra2", "serial": "00042"})";

class AutomationFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RunServerSwitch(L"/Regserver"), 0u); }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // The server's state block with the crafted settings; false when the stack did not take it.
    static bool UseCraftedBlock(Server& server, std::vector<uint8_t>* crafted = nullptr);
};

} // namespace automation_test
