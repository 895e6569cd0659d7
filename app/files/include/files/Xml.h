#pragma once
// The small XML element tree of the configuration files. One Xml is one element: a name, a text, its
// attributes and its child elements; a document is its root element. A tree is written as one line
// behind a fixed ISO-8859-1 declaration and read back by a parser that accepts what the writer writes
// and a little more. It is not a general XML processor: it knows no CDATA sections, namespaces,
// encodings or entities beyond the five predefined ones, and holds every name, value and text as a
// byte string (in the thread's ANSI code page in the control application).
//
// Texts and attribute values are escaped on writing where the reader or another XML reader would take
// a character as markup ("<", "&", the double quote; ">" in attribute values and after "]]" in texts)
// and unescaped on reading, so any text comes back as it went out; a file without such characters is
// written byte for byte as the plain format has it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <files/FileSystem.h>

namespace Vorq
{

class Xml
{
public:
    // The children of one element in document order, held by value: each element owns its subtree.
    class ChildElements
    {
    public:
        ChildElements() = default;
        virtual ~ChildElements() = default;
        ChildElements(const ChildElements&) = default;
        ChildElements& operator=(const ChildElements&) = default;
        ChildElements(ChildElements&&) noexcept = default;
        ChildElements& operator=(ChildElements&&) noexcept = default;

        // Each appends a new child and returns it, so that callers can fill it in place.
        Xml& Add(const std::string& name);
        Xml& Add(const std::string& name, const std::string& text);
        Xml& Add(const std::string& name, int64_t value);
        // Stores a copy of the child.
        Xml& Add(const Xml& child);
        Xml& Add(Xml&& child);
        // Removes the first child of that name; false when there is none.
        bool Remove(const std::string& name);

        size_t Count() const { return children.size(); }
        // The child at a position, or EmptyElement when the position is not below Count.
        const Xml& operator[](size_t position) const;

    private:
        std::vector<Xml> children;
    };

    Xml() = default;
    explicit Xml(std::string name);
    Xml(std::string name, std::string text);
    // The text is the value in decimal; configuration values lie within the signed 16-bit and the
    // unsigned 32-bit ranges.
    Xml(std::string name, int64_t value);
    virtual ~Xml() = default;
    Xml(const Xml&) = default;
    Xml& operator=(const Xml&) = default;
    Xml(Xml&&) noexcept = default;
    Xml& operator=(Xml&&) noexcept = default;

    const std::string& GetName() const { return name; }
    const std::string& GetText() const { return text; }
    // The text read as a decimal number (ParseDecimal).
    int GetInt() const { return ParseDecimal(text); }
    ChildElements& Children() { return children; }
    const ChildElements& Children() const { return children; }
    const std::map<std::string, std::string>& Attributes() const { return attributes; }

    // Adds the attribute with the value's decimal text; a name already present keeps its value.
    void SetAttribute(const std::string& attribute, int64_t value);
    // The attribute read as a decimal number; 0 when the element has no attribute of that name.
    int GetAttributeInt(const std::string& attribute) const;

    // Appends the element and its subtree to out, on one line; an element with an empty name
    // appends nothing.
    void Write(std::string& out) const;
    // Reads one element from the front of text into this element (emptied first) and removes what it
    // read from text. False for a text without an element, a malformed tag or attribute list, an
    // element whose closing tag never comes, or elements nested deeper than MaxDepth.
    bool Parse(std::string& text);
    // Writes the declaration and this element as the root of a text file; false when the file cannot
    // be opened, written or closed.
    bool Save(const std::filesystem::path& path, FileSystem& files = FileSystem::System()) const;
    // Reads a text file into this element; false when it cannot be opened, is longer than
    // MaxFileLength, or does not parse.
    bool Load(const std::filesystem::path& path, FileSystem& files = FileSystem::System());

    // Empties name, text, attributes and children.
    void Clear();

    // out becomes the value's decimal digits, with "-" in front of a negative value.
    static void FormatDecimal(int64_t value, std::string& out);
    // Leading blanks, tabs, carriage returns and line feeds skipped, an optional sign, then digits up
    // to the first other character; 0 without digits; beyond the signed 32-bit range the nearest bound.
    static int ParseDecimal(const std::string& text);

    // "<?xml version="1.0" encoding="ISO-8859-1"?>", 43 bytes.
    static const std::string Declaration;
    // Deeper nesting fails the parse, so hostile files cannot exhaust the stack.
    static constexpr int MaxDepth = 64;
    // A configuration file is a few kilobytes; longer files are refused before anything is read.
    static constexpr int64_t MaxFileLength = 16 * 1024 * 1024;

private:
    std::string ClosingTag() const;
    void WriteAttributes(std::string& out) const;
    // Appends the start tag; true when the element is written self-closed ("/>") and is done.
    bool WriteStartTag(std::string& out) const;

    bool ParseAt(const std::string& source, size_t& position, int depth);
    bool ParseTag(std::string tag);
    bool ParseContent(const std::string& source, size_t& position, int depth);

    std::string name;
    std::string text;
    std::map<std::string, std::string> attributes;
    ChildElements children;
};

// The empty element that access beyond the last child yields; it lives for the program's whole run.
extern const Xml EmptyElement;

} // namespace Vorq
