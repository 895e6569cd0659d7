#pragma once
// The cases that both clients (C++ through IDispatch, VBScript through cscript) run against one
// crafted state block of a Nimbra 2: what each getter reads and what each setter sends.
#include <cstdint>
#include <string>
#include <vector>

namespace automation_test
{

// Writes the crafted settings into a state block (the preset's own, as the interface reports it).
void CraftBlock(std::vector<uint8_t>& block);

struct GetterCase
{
    const wchar_t* name;
    std::vector<long> arguments;
    long expected;
};
// Every getter of a number, out-of-range channels and pairs included.
const std::vector<GetterCase>& GetterCases();

struct SetterCase
{
    const wchar_t* name;
    std::vector<long> arguments;
    long value;
    std::string request; // as automation_test::Vendor gives it
};
// Every setter that sends a vendor request, in the order the clients run them (Mode, which makes the
// interface re-enumerate, is not among them).
const std::vector<SetterCase>& SetterCases();

} // namespace automation_test
