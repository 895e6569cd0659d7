// Any bytes restored as a checker's saved state, as a host hands them over: whole (a VST 2 chunk) or in
// pieces of any size (a VST 3 stream read piece by piece), at any position. The checkers' parameters
// are one validity parameter per channel (an integer 0..2) and the save button's plain one. A restore
// either refuses, changing nothing, or leaves every parameter within its range and whole where it
// counts steps; and what it restored saves and restores again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "iplug/ParamState.h"

namespace
{

[[noreturn]] void Fault()
{
    __builtin_trap();
}

IParamList CheckerParams(int channels)
{
    IParamList params;
    for (int channel = 0; channel < channels; ++channel)
    {
        params.push_back(std::make_unique<IParam>());
        params.back()->InitInt("Validity", 1, 0, 2);
    }
    params.push_back(std::make_unique<IParam>());
    return params;
}

std::vector<double> Values(const IParamList& params)
{
    std::vector<double> values;
    for (const auto& param : params)
        values.push_back(param->Value());
    return values;
}

bool Whole(const IParam& param)
{
    return param.Type() == IParam::kTypeInt || param.Type() == IParam::kTypeBool ||
           param.Type() == IParam::kTypeEnum;
}

void CheckRestored(const IParamList& params)
{
    for (const auto& param : params)
    {
        const double value = param->Value();
        if (!std::isfinite(value) || value < param->GetMin() || value > param->GetMax())
            Fault();
        if (Whole(*param) && value != std::floor(value))
            Fault();
        const double normalized = param->GetNormalized();
        if (!(normalized >= 0.0 && normalized <= 1.0))
            Fault();
        if (param->GetDisplayForHost().empty())
            Fault();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int channels = (data[0] & 1) != 0 ? 2 : 1;
    const int startPos = (data[0] & 2) != 0 ? data[1] % 32 : 0;
    // 0: the whole chunk at once; otherwise pieces of that many bytes.
    const size_t piece = data[2];
    data += 3;
    size -= 3;

    ByteChunk chunk;
    if (piece == 0)
        chunk.PutBytes(data, size);
    else
        for (size_t at = 0; at < size; at += piece)
            chunk.PutBytes(data + at, size - at < piece ? size - at : piece);
    if (static_cast<size_t>(chunk.Size()) != size)
        Fault();

    IParamList params = CheckerParams(channels);
    const std::vector<double> before = Values(params);
    const int end = ReadParamState(chunk, startPos, params);
    const int needed = static_cast<int>(params.size() * sizeof(double));
    if (startPos + needed > chunk.Size())
    {
        if (end != -1 || Values(params) != before)
            Fault();
        return 0;
    }
    if (end != startPos + needed)
        Fault();
    CheckRestored(params);

    ByteChunk saved;
    WriteParamState(params, saved);
    IParamList again = CheckerParams(channels);
    if (ReadParamState(saved, 0, again) != saved.Size() || Values(again) != Values(params))
        Fault();
    return 0;
}
