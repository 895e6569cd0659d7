// Serialised parameter values (the plug-in's saved state and the body of a preset) and presets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ByteChunk
{
public:
    template <typename T> void Put(const T& value) { PutBytes(&value, sizeof(T)); }

    // Reads one value at startPos; returns the position after it, or -1 when the chunk ends first.
    template <typename T> int Get(T& value, int startPos) const
    {
        if (startPos < 0 || static_cast<size_t>(startPos) + sizeof(T) > mBytes.size())
            return -1;
        std::memcpy(&value, mBytes.data() + startPos, sizeof(T));
        return startPos + static_cast<int>(sizeof(T));
    }

    void PutBytes(const void* data, size_t size)
    {
        if (size == 0)
            return;
        const size_t used = mBytes.size();
        mBytes.resize(used + size);
        std::memcpy(mBytes.data() + used, data, size);
    }

    void Clear() { mBytes.clear(); }
    int Size() const { return static_cast<int>(mBytes.size()); }
    const uint8_t* GetBytes() const { return mBytes.data(); }
    uint8_t* GetBytes() { return mBytes.data(); }

private:
    std::vector<uint8_t> mBytes;
};

// Longest preset name kept, terminating zero not counted.
constexpr size_t MAX_PRESET_NAME_LEN = 256;

struct IPreset
{
    bool mInitialized = false;
    std::string mName = "Empty";
    ByteChunk mChunk;
};
