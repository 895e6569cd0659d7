/*
 * Turns pair indices and output or source kinds into the short texts the pages use in names and
 * tooltips, such as "ADAT 3/4" for ADAT pair 1.
 */
#include "panels/PageNames.h"

#include <iterator>

namespace Vorq
{

const wchar_t* PairName(uint32_t pair)
{
    static constexpr const wchar_t* Names[] = {L"1/2", L"3/4", L"5/6", L"7/8"};
    // Only four pairs are named; any higher index gives an empty string.
    return pair < std::size(Names) ? Names[pair] : L"";
}

const wchar_t* OutputPrefix(OutputKind kind)
{
    switch (kind)
    {
    case OutputKind::Analog:
        return L"AO ";
    case OutputKind::Digital:
        return L"DO ";
    case OutputKind::Adat:
        return L"ADAT ";
    case OutputKind::Headphones:
        break;
    }
    return L"";
}

const wchar_t* SourcePrefix(SourceKind kind)
{
    switch (kind)
    {
    case SourceKind::Analog:
        return L"AI ";
    case SourceKind::Digital:
        return L"DI ";
    case SourceKind::Adat:
        return L"ADAT ";
    case SourceKind::Playback:
        return L"DAW ";
    }
    return L"";
}

CString OutputPairName(OutputKind kind, uint32_t pair)
{
    const wchar_t* prefix = OutputPrefix(kind);
    // Headphones have no prefix, so their pair name is empty rather than a bare "1/2".
    if (*prefix == L'\0')
        return CString();
    return CString(prefix) + PairName(pair);
}

CString OutputPairName(const RouteEntry& route)
{
    return OutputPairName(route.GetKind(), route.GetIndex());
}

} // namespace Vorq
