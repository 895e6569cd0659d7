// A plug-in's saved state, as a host keeps it for a project or a preset: every parameter's plain value
// in order, eight bytes each (a double in memory order). Portable: the host build fuzzes the restore.
#pragma once

#include "iplug/IParam.h"
#include "iplug/IPlugStructs.h"

#include <memory>
#include <vector>

using IParamList = std::vector<std::unique_ptr<IParam>>;

// Appends every parameter's value to the chunk.
void WriteParamState(const IParamList& params, ByteChunk& chunk);

// Sets every parameter from the values at startPos (each clamped to its range as by IParam::Set) and
// returns the position after them; -1, with nothing changed, when the chunk holds too few bytes there.
int ReadParamState(const ByteChunk& chunk, int startPos, IParamList& params);
