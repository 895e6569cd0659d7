/*
 * Turns the text of a createBuffers step into a BufferRequest. ParseBufferRequest splits each
 * name=value argument and hands channel lists to ParseChannelSelection and sizes to ParseInteger.
 * It refuses the whole request, with a reason, at the first bad argument. ParseChannelSelection
 * expands ranges into an explicit list, so the caller sees every channel in the order written.
 * ParseNumber reads a floating value that must take up the whole text.
 */
#include <asiohost/BufferRequest.h>

#include <charconv>

namespace Vorq::AsioHost
{

// Reads decimal, or hex after a lowercase "0x" prefix, and the whole text must be used: "12ab" and
// a bare "0x" both give nullopt. A value too large for long long makes from_chars report an error,
// so that too gives nullopt.
std::optional<long long> ParseInteger(std::string_view text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    const int base = text.starts_with("0x") ? 16 : 10;
    const char* begin = base == 16 ? text.data() + 2 : text.data();
    if (begin == end)
        return std::nullopt;
    const auto [stop, error] = std::from_chars(begin, end, value, base);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<double> ParseNumber(std::string_view text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // Trailing characters fail as well: "48000.5" parses, "48000Hz" does not.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

std::optional<ChannelSelection> ParseChannelSelection(std::string_view text)
{
    ChannelSelection selection;
    // "all" and "none" count only as the whole text; both leave channels empty, and the all flag
    // tells them apart.
    if (text == "all")
    {
        selection.all = true;
        return selection;
    }
    if (text == "none")
        return selection;
    while (!text.empty())
    {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // A trailing comma leaves nothing after it, so "1,2," is refused rather than read as
        // "1,2".
        if (comma != std::string_view::npos && text.empty())
            return std::nullopt;
        // The search for a dash starts at index 1, so a leading minus is read as a sign: "-3" is
        // channel -3, and "-3-1" is the range -3 to 1.
        const std::size_t dash = item.find('-', 1);
        const std::optional<long long> first = ParseInteger(item.substr(0, dash));
        const std::optional<long long> last =
            dash == std::string_view::npos ? first : ParseInteger(item.substr(dash + 1));
        // Negative channel numbers are kept: hosts may send them, and drivers must refuse them.
        if (!first || !last || *last < *first || *last - *first > 1024)
            return std::nullopt;
        // Reversed ranges and ranges of more than 1025 channels were refused just above; here
        // "4-7" pushes 4, 5, 6 and 7, and repeats across items stay in the list.
        for (long long channel = *first; channel <= *last; ++channel)
            selection.channels.push_back(static_cast<long>(channel));
    }
    // Empty text reaches this point with no channels and is refused.
    if (selection.channels.empty())
        return std::nullopt;
    return selection;
}

std::optional<BufferRequest> ParseBufferRequest(const std::vector<std::string>& args, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::optional<BufferRequest> {
        if (error != nullptr)
            *error = reason;
        return std::nullopt;
    };
    BufferRequest request;
    bool inputs = false;
    bool outputs = false;
    bool size = false;
    for (const std::string& arg : args)
    {
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos)
            return fail("expected name=value, got '" + arg + "'");
        const std::string name = arg.substr(0, equals);
        const std::string value = arg.substr(equals + 1);
        // Each name has its own seen flag, so a repeated name is caught before its value is read.
        bool* seen = name == "inputs"    ? &inputs
                     : name == "outputs" ? &outputs
                     : name == "size"    ? &size
                                         : nullptr;
        if (seen == nullptr)
            return fail("unknown argument '" + name + "'");
        if (*seen)
            return fail("'" + name + "' given twice");
        *seen = true;
        if (name == "size")
        {
            // ParseInteger also accepts hex, so "0x100" gives 256 frames; values below 1 or above
            // 1048576 (1 << 20) fail.
            const std::optional<long long> frames = ParseInteger(value);
            if (value == "preferred")
                request.bufferSize = 0;
            else if (frames && *frames > 0 && *frames <= 1 << 20)
                request.bufferSize = static_cast<long>(*frames);
            else
                return fail("bad size '" + value + "'");
            continue;
        }
        const std::optional<ChannelSelection> selection = ParseChannelSelection(value);
        if (!selection)
            return fail("bad channel list '" + value + "'");
        (name == "inputs" ? request.inputs : request.outputs) = *selection;
    }
    // A selection that was not given keeps its defaults (no channels, all false), so "outputs=all"
    // alone creates output buffers only, while "size=256" alone is refused.
    if (!inputs && !outputs)
        return fail("needs inputs= or outputs=");
    return request;
}

} // namespace Vorq::AsioHost
