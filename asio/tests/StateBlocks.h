#pragma once
// State blocks for the interfaces of the driver's tests, on the fake kernel and on the simulated stack:
// the box number and the route records that the driver's input-monitor maps are built from.
#include <devicelib/StateBlock.h>

#include <initializer_list>

namespace asio_test
{

using namespace Vorq;

// Present route records, and the present source slots of route record 0.
inline StateBlock RoutedStateBlock(uint8_t boxNumber, std::initializer_list<uint32_t> records,
                                   std::initializer_list<uint8_t> record0Slots)
{
    namespace Layout = Halvex::StateBlockLayout;
    StateBlock block{};
    block.bytes[Layout::BoxNumber] = boxNumber;
    for (uint32_t record : records)
        block.bytes[Layout::RouteRecord(record) + Layout::RouteField::Header + 1] = 0x80;
    for (uint8_t slot : record0Slots)
        block.bytes[Layout::SlotFlags(0, slot) + 1] = 0x80;
    return block;
}

// The interface the tests use unless they say otherwise: box 1, routes 0, 1, 2 and 5, and record 0
// listing sources 0 to 7 and 18 to 19.
inline StateBlock DefaultStateBlock()
{
    return RoutedStateBlock(1, {0, 1, 2, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19});
}

} // namespace asio_test
