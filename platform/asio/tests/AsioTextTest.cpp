/*
 * Tests CopyAsioText against a host buffer placed at offset 16 of a 300-byte array filled with
 * '#'. Text longer than the buffer must come out cut to size - 1 characters. Every byte after the
 * text inside the buffer must be '\0', and every byte outside it must still be '#'. A zero size or
 * a null buffer must be left untouched.
 */
#include <asio/AsioText.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{

struct TextCase
{
    std::string text;
    std::size_t size;
    std::string expected;
};

// The host's buffer sits between guard bytes; nothing may change outside it.
TEST(AsioText, CopiesWithinTheHostBufferAndAlwaysTerminates)
{
    const std::string longText(200, 'x');
    const TextCase cases[] = {
        {"No Error", kAsioErrorMessageSize, "No Error"},
        {longText, kAsioErrorMessageSize, std::string(kAsioErrorMessageSize - 1, 'x')},
        {std::string(kAsioErrorMessageSize, 'y'), kAsioErrorMessageSize,
         std::string(kAsioErrorMessageSize - 1, 'y')},
        {"Halvex USB Audio Class 2.0", kAsioDriverNameSize, "Halvex USB Audio Class 2.0"},
        {std::string(kAsioDriverNameSize, 'n'), kAsioDriverNameSize,
         std::string(kAsioDriverNameSize - 1, 'n')},
        {"", kAsioChannelNameSize, ""},
        {"ab", 1, ""},
    };
    for (const TextCase& c : cases)
    {
        std::array<char, 300> memory;
        memory.fill('#');
        char* buffer = memory.data() + 16;
        CopyAsioText(buffer, c.size, c.text);
        EXPECT_EQ(std::string(buffer), c.expected) << c.text.size() << " into " << c.size;
        for (std::size_t i = 0; i < memory.size(); ++i)
        {
            // For {"ab", 1, ""} only byte 16 is inside; expected is empty, so byte 16 must be '\0'
            // and bytes 17 onward must stay '#'.
            const bool inside = i >= 16 && i < 16 + c.size;
            if (!inside)
            {
                EXPECT_EQ(memory[i], '#') << "byte " << i << " outside the buffer changed";
            }
            else if (i >= 16 + c.expected.size())
            {
                EXPECT_EQ(memory[i], '\0') << "byte " << i << " after the text";
            }
        }
    }
}

TEST(AsioText, EmptyOrNullBufferIsLeftAlone)
{
    char byte = '#';
    // Size 0 leaves no room even for the terminator, so the byte must keep its '#'.
    CopyAsioText(&byte, 0, "text");
    EXPECT_EQ(byte, '#');
    // Passes if the call returns without touching memory; nothing else is checked.
    CopyAsioText(nullptr, 10, "text");
}

} // namespace
