/*
 * Saves and restores parameter values as a flat run of doubles in list order. ReadParamState
 * expects exactly the layout that WriteParamState produces.
 */
#include "iplug/ParamState.h"

#include <cstdint>

void WriteParamState(const IParamList& params, ByteChunk& chunk)
{
    for (const auto& param : params)
        chunk.Put(param->Value());
}

int ReadParamState(const ByteChunk& chunk, int startPos, IParamList& params)
{
    // For example, 3 parameters need 24 bytes, so a start of 10 in a 30-byte chunk returns -1.
    const int64_t needed = static_cast<int64_t>(params.size()) * static_cast<int64_t>(sizeof(double));
    if (startPos < 0 || startPos + needed > chunk.Size())
        return -1;
    int pos = startPos;
    for (auto& param : params)
    {
        double value = 0.0;
        pos = chunk.Get(value, pos);
        param->Set(value);
    }
    return pos;
}
