/*
 * Converts bytes to lowercase hex text and parses hex text back into bytes. The parser accepts
 * either letter case and skips spaces, colons and dashes anywhere. It throws invalid_argument on
 * any other character or on an odd number of digits.
 */
#include <vq/sim/Hex.h>

#include <stdexcept>

namespace vq::sim
{

std::string HexString(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string HexString(const std::vector<uint8_t>& bytes)
{
    return HexString(bytes.data(), bytes.size());
}

std::vector<uint8_t> ParseHex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    // Holds the first digit of an incomplete pair, or -1. Separators leave it alone, so "a b"
    // still parses as 0xab.
    int pending = -1;
    for (char c : text)
    {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
        {
            if (c == ' ' || c == ':' || c == '-')
                continue;
            throw std::invalid_argument("not a hex byte string: " + std::string(text));
        }
        if (pending < 0)
            pending = digit;
        else
        {
            bytes.push_back(static_cast<uint8_t>(pending << 4 | digit));
            pending = -1;
        }
    }
    if (pending >= 0)
        throw std::invalid_argument("odd number of hex digits: " + std::string(text));
    return bytes;
}

} // namespace vq::sim
