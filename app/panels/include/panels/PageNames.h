#pragma once
// The names the panels give an interface's outputs, sources and their pairs, in one place: the
// settings row's route buttons, the output page's tips and the mixer page's header, strips and tips.
#include <afxstr.h>

#include <cstdint>

#include <devicelib/Routes.h>

namespace Vorq
{

// "1/2", "3/4", "5/6" or "7/8" for the pairs 0 to 3; empty for any other.
const wchar_t* PairName(uint32_t pair);
// "AO ", "DO " or "ADAT " before an output's number or pair; empty for the headphones.
const wchar_t* OutputPrefix(OutputKind kind);
// "AI ", "DI ", "ADAT " or "DAW " before a source's number or pair.
const wchar_t* SourcePrefix(SourceKind kind);
// An output pair: "AO 3/4", "DO 1/2", "ADAT 5/6"; the prefix alone beyond the fourth pair, and empty
// for the headphones.
CString OutputPairName(OutputKind kind, uint32_t pair);
CString OutputPairName(const RouteEntry& route);

} // namespace Vorq
