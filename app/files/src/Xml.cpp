/*
 * Builds, writes and reads the element tree. Write appends a start tag, the escaped text, each
 * child in order and the closing tag, or a self-closed tag when the element has no text and no
 * children; Save puts the declaration in front of that. Load reads the file into one string in
 * chunks and hands it to Parse, which walks the string by position. ParseAt finds the next start
 * tag, ParseTag splits it into name and attributes, and ParseContent gathers text and recursive
 * child elements until the closing tag, one depth level per nesting.
 */
#include <files/Xml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "XmlEscape.h"

namespace Vorq
{

const std::string Xml::Declaration = R"(<?xml version="1.0" encoding="ISO-8859-1"?>)";
const Xml EmptyElement;

namespace
{

// Initial capacity of the save buffer, so a file of a few kilobytes is built without reallocation.
constexpr size_t SaveReserve = 16384;
// Largest single read in Load. A shorter file is read with a buffer of its own length.
constexpr int64_t LoadChunk = 32768;

// The line feed is not white space here: a tag broken by one keeps it in its name.
bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\r' || c == '\t';
}

// A string made only of white space is left as it is, as the format's reader always did.
std::string_view TrimLeft(std::string_view text)
{
    const auto first = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
    return first == text.end() ? text : text.substr(static_cast<size_t>(first - text.begin()));
}

std::string_view TrimRight(std::string_view text)
{
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace);
    return last == text.rend() ? text
                               : text.substr(0, text.size() - static_cast<size_t>(last - text.rbegin()));
}

std::string_view Trim(std::string_view text)
{
    return TrimRight(TrimLeft(text));
}

} // namespace

Xml& Xml::ChildElements::Add(const std::string& name)
{
    // emplace_back returns the new element. That reference becomes invalid once a later Add makes
    // the vector reallocate.
    return children.emplace_back(name);
}

Xml& Xml::ChildElements::Add(const std::string& name, const std::string& text)
{
    return children.emplace_back(name, text);
}

Xml& Xml::ChildElements::Add(const std::string& name, int64_t value)
{
    return children.emplace_back(name, value);
}

Xml& Xml::ChildElements::Add(const Xml& child)
{
    return children.emplace_back(child);
}

Xml& Xml::ChildElements::Add(Xml&& child)
{
    return children.emplace_back(std::move(child));
}

bool Xml::ChildElements::Remove(const std::string& name)
{
    // Names are compared exactly; later children with the same name stay.
    const auto found =
        std::find_if(children.begin(), children.end(), [&](const Xml& child) { return child.name == name; });
    if (found == children.end())
        return false;
    children.erase(found);
    return true;
}

const Xml& Xml::ChildElements::operator[](size_t position) const
{
    return position < children.size() ? children[position] : EmptyElement;
}

Xml::Xml(std::string name) : name(std::move(name)) {}

Xml::Xml(std::string name, std::string text) : name(std::move(name)), text(std::move(text)) {}

Xml::Xml(std::string name, int64_t value) : name(std::move(name))
{
    FormatDecimal(value, text);
}

void Xml::SetAttribute(const std::string& attribute, int64_t value)
{
    std::string decimal;
    FormatDecimal(value, decimal);
    // emplace leaves an existing entry untouched, so the first value set for a name stays.
    attributes.emplace(attribute, std::move(decimal));
}

int Xml::GetAttributeInt(const std::string& attribute) const
{
    const auto found = attributes.find(attribute);
    return found == attributes.end() ? 0 : ParseDecimal(found->second);
}

void Xml::Clear()
{
    name.clear();
    text.clear();
    attributes.clear();
    // Assigning a fresh ChildElements destroys the whole subtree.
    children = ChildElements();
}

void Xml::FormatDecimal(int64_t value, std::string& out)
{
    // The magnitude in unsigned arithmetic, so that the lowest value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The largest magnitude, 9223372036854775808 for the lowest value, has 19 digits, so 20 places
    // suffice.
    char digits[20];
    size_t count = 0;
    // Digits are produced lowest first and copied out in reverse: -305 yields '5', '0', '3' and
    // then the text "-305".
    do
    {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    out.clear();
    if (value < 0)
        out += '-';
    while (count > 0)
        out += digits[--count];
}

int Xml::ParseDecimal(const std::string& text)
{
    constexpr int64_t Highest = std::numeric_limits<int>::max();
    constexpr int64_t Lowest = std::numeric_limits<int>::min();
    size_t i = 0;
    // The line feed counts as white space here, unlike in IsWhiteSpace.
    while (i < text.size() && (IsWhiteSpace(text[i]) || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), Highest + 1);
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int>(std::clamp(value, Lowest, Highest));
}

std::string Xml::ClosingTag() const
{
    return "</" + name + ">";
}

void Xml::WriteAttributes(std::string& out) const
{
    for (const auto& [attribute, value] : attributes)
    {
        out += ' ';
        out += attribute;
        out += "=\"";
        AppendEscapedAttribute(out, value);
        out += '"';
    }
}

bool Xml::WriteStartTag(std::string& out) const
{
    out += '<';
    out += name;
    WriteAttributes(out);
    // Attributes do not prevent self-closing: an element with attributes but no text or children
    // is written as <name a="1"/>.
    if (children.Count() == 0 && text.empty())
    {
        out += "/>";
        return true;
    }
    return false;
}

void Xml::Write(std::string& out) const
{
    if (name.empty())
        return;
    if (WriteStartTag(out))
        return;
    out += '>';
    // The text goes in front of every child. On reading, text pieces between children are joined
    // into one, so mixed content does not come back in its original places.
    AppendEscapedText(out, text);
    for (size_t i = 0; i < children.Count(); ++i)
        children[i].Write(out);
    out += ClosingTag();
}

bool Xml::Save(const std::filesystem::path& path, FileSystem& files) const
{
    const std::unique_ptr<File> file = files.Open(path, FileSystem::Mode::WriteText);
    if (!file)
        return false;
    std::string buffer = Declaration;
    // The reserve comes after the copy, so the declaration stays in place and the tree is appended
    // behind it.
    buffer.reserve(SaveReserve);
    Write(buffer);
    const bool written = file->Write(buffer.data(), buffer.size());
    // Close runs even after a failed write, so the file is closed before returning.
    const bool closed = file->Close();
    return written && closed;
}

bool Xml::Load(const std::filesystem::path& path, FileSystem& files)
{
    const std::unique_ptr<File> file = files.Open(path, FileSystem::Mode::ReadText);
    if (!file)
        return false;
    const int64_t length = file->Length();
    if (length < 0 || length > MaxFileLength)
        return false;
    // A length of 0 gives a chunk of 0. The loop then never runs, and the empty document fails to
    // parse.
    const int64_t chunk = std::min(length, LoadChunk);
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(chunk) + 1]);
    if (!buffer)
        return false;
    // Text-mode reading may deliver fewer bytes than the length; a NUL drops the rest of its chunk.
    std::string document;
    // Runs until chunk times reads covers the length: 70000 bytes in chunks of 32768 take at most
    // three reads, and fewer when a read returns 0.
    for (int64_t reads = 0; chunk * reads < length; ++reads)
    {
        const size_t count = file->Read(buffer.get(), static_cast<size_t>(chunk));
        // The buffer holds one byte more than a chunk, which leaves room for this terminator after
        // a full read.
        buffer[count] = '\0';
        document.append(buffer.get(), std::strlen(buffer.get()));
        if (count == 0)
            break;
    }
    // The result of Close is ignored; only the parse decides the return value.
    file->Close();
    return Parse(document);
}

bool Xml::Parse(std::string& text)
{
    size_t position = 0;
    if (!ParseAt(text, position, 0))
        return false;
    // The consumed part is removed only on success, so whatever follows the root element stays in
    // text for the caller.
    text.erase(0, position);
    return true;
}

bool Xml::ParseAt(const std::string& source, size_t& position, int depth)
{
    // Clearing first means that a failed parse leaves this element emptied or partly filled, never
    // holding its old contents.
    Clear();
    // The root is parsed at depth 0, so elements nest at most 64 levels.
    if (depth >= MaxDepth)
        return false;
    for (;;)
    {
        const size_t open = source.find('<', position);
        if (open == std::string::npos)
            return false;
        const size_t close = source.find('>', open + 1);
        if (close == std::string::npos)
            return false;
        std::string_view tag = std::string_view(source).substr(open + 1, close - open - 1);
        // position moves past every tag read, including the skipped ones.
        position = close + 1;
        // The declaration, processing instructions, comments and document types.
        if (!tag.empty() && (tag.front() == '?' || tag.front() == '!'))
            continue;
        // A tag such as <a x="1"/> ends the element here, with a name and attributes and no
        // content.
        if (!tag.empty() && tag.back() == '/')
        {
            tag.remove_suffix(1);
            return ParseTag(std::string(tag));
        }
        if (!ParseTag(std::string(tag)))
            return false;
        return ParseContent(source, position, depth);
    }
}

bool Xml::ParseTag(std::string tag)
{
    // Only a blank separates the name from the attributes; a tab or line feed after the name
    // leaves the rest in the name. Example: a x="1"  y="2" gives the name a and the attributes x
    // and y.
    const std::string_view trimmed = Trim(tag);
    const size_t blank = trimmed.find(' ');
    if (blank == std::string_view::npos)
    {
        name = std::string(trimmed);
        return true;
    }
    name = std::string(trimmed.substr(0, blank));
    std::string_view rest = TrimLeft(trimmed.substr(blank + 1));
    while (!rest.empty())
    {
        const size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            return false;
        const std::string_view key = TrimRight(rest.substr(0, equals));
        // The quotes are searched for from the start of rest, and the value is whatever lies
        // between the first two.
        const size_t first = rest.find('"');
        const size_t second = first == std::string_view::npos ? first : rest.find('"', first + 1);
        if (second == std::string_view::npos)
            return false;
        // Of two equal keys the first wins.
        attributes.emplace(std::string(key), Unescape(rest.substr(first + 1, second - first - 1)));
        // Trimming after each value lets blanks separate the pairs. A tag that ends after the last
        // value leaves rest empty, which ends the loop.
        rest = Trim(rest.substr(second + 1));
    }
    return true;
}

bool Xml::ParseContent(const std::string& source, size_t& position, int depth)
{
    const std::string closing = ClosingTag();
    for (;;)
    {
        // Leading blanks, tabs and carriage returns are skipped before each text piece; line feeds
        // are kept.
        const size_t start = std::find_if_not(source.begin() + static_cast<std::ptrdiff_t>(position),
                                              source.end(), IsWhiteSpace) -
                             source.begin();
        const size_t open = source.find('<', start);
        if (open == std::string::npos)
            return false;
        if (open > start)
        {
            // Text pieces split by child elements are joined with one blank and right-trimmed, so
            // <a> x <b/> y </a> gives the text "x y".
            if (!text.empty())
                text += ' ';
            text += Unescape(std::string_view(source).substr(start, open - start));
            text.resize(TrimRight(text).size());
        }
        const size_t close = source.find('>', open + 1);
        if (close == std::string::npos)
            return false;
        const std::string_view tag = std::string_view(source).substr(open, close - open + 1);
        // Comments and other "<!" constructs inside an element are skipped, not kept as text or
        // children.
        if (tag.starts_with("<!"))
        {
            position = close + 1;
            continue;
        }
        if (tag.find(closing) != std::string_view::npos)
        {
            position = close + 1;
            return true;
        }
        Xml child;
        // The child parse starts again at the child's own start tag, and position comes back past
        // its closing tag for the next round.
        position = open;
        if (!child.ParseAt(source, position, depth + 1))
            return false;
        children.Add(std::move(child));
    }
}

} // namespace Vorq
