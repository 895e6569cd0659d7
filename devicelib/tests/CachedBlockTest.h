#pragma once
// The fixture base of the tests that bind views or a route table to a block, as a device binds them to
// its cache: a recording request port, the cached block and the model, and a way to load a crafted
// block and model into them.
#include <gtest/gtest.h>

#include <devicelib/StateBlock.h>

#include "RecordingPort.h"

namespace devicelib_test
{

class CachedBlockTest : public ::testing::Test
{
protected:
    void Load(const StateBlock& crafted, ModelCode craftedModel = 5)
    {
        block = crafted;
        model = craftedModel;
    }

    RecordingPort port;
    StateBlock block{};
    ModelCode model = 5;
};

} // namespace devicelib_test
