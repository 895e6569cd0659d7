#pragma once
// Which channels a host asks the driver to create buffers for, and of what size.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vorq::AsioHost
{

struct ChannelSelection
{
    bool all = false;           // every channel the driver reports
    std::vector<long> channels; // else these, in this order, repeats kept

    bool operator==(const ChannelSelection&) const = default;
};

struct BufferRequest
{
    ChannelSelection inputs;
    ChannelSelection outputs;
    long bufferSize = 0; // 0: the driver's preferred size

    bool operator==(const BufferRequest&) const = default;
};

// "all", "none", or channels and ranges: "0,2,4-7".
std::optional<ChannelSelection> ParseChannelSelection(std::string_view text);

// Arguments "inputs=<selection>", "outputs=<selection>" and "size=<frames>|preferred", each at most
// once, at least one selection.
std::optional<BufferRequest> ParseBufferRequest(const std::vector<std::string>& args, std::string* error);

std::optional<long long> ParseInteger(std::string_view text);
std::optional<double> ParseNumber(std::string_view text);

} // namespace Vorq::AsioHost
