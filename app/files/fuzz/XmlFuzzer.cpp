// Any bytes as a document: the parser must stay inside the text and within its nesting bound, and a
// tree it accepts must write. The same bytes as a text and as an attribute value must come back
// unchanged through writing and parsing, whatever markup they hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <files/Xml.h>

namespace
{

bool IsTrimmed(char c)
{
    return c == ' ' || c == '\r' || c == '\t';
}

// The parser trims a text's ends, so only the inner bytes can come back.
std::string InnerText(std::string text)
{
    while (!text.empty() && IsTrimmed(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && IsTrimmed(text[first]))
        ++first;
    return text.substr(first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string document = bytes;
    Vorq::Xml parsed;
    if (parsed.Parse(document))
    {
        std::string written;
        parsed.Write(written);
    }

    Vorq::Xml root("Brevant");
    root.SetAttribute("out", 0);
    Vorq::Xml& name = root.Children().Add("name", InnerText(bytes));
    name.SetAttribute("in", 1);
    std::string written;
    root.Write(written);
    // An attribute value can hold any bytes: written by hand with the three characters a value
    // cannot hold escaped, parsed, written and parsed again.
    std::string withValue = "<e v=\"";
    for (const char c : bytes)
    {
        if (c == '"')
            withValue += "&quot;";
        else if (c == '&')
            withValue += "&amp;";
        else if (c == '>')
            withValue += "&gt;";
        else
            withValue += c;
    }
    withValue += "\"/>";

    Vorq::Xml back;
    if (!back.Parse(written) || back.Children()[0].GetText() != InnerText(bytes))
        std::abort();
    Vorq::Xml value;
    if (!value.Parse(withValue) || value.Attributes().at("v") != bytes)
        std::abort();
    std::string again;
    value.Write(again);
    Vorq::Xml valueBack;
    if (!valueBack.Parse(again) || valueBack.Attributes().at("v") != bytes)
        std::abort();
    return 0;
}
