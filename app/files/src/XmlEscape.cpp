/*
 * Escaping and unescaping share one table of the five predefined entities. The two writers look up
 * the reference for each character they must escape, and Unescape tries every table reference at
 * each ampersand.
 */
#include "XmlEscape.h"

#include <array>

namespace Vorq
{

namespace
{

struct Entity
{
    char character;
    std::string_view reference;
};

constexpr std::array<Entity, 5> Entities = {{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
}};

std::string_view ReferenceOf(char character)
{
    for (const Entity& entity : Entities)
        if (entity.character == character)
            return entity.reference;
    // Returns an empty view for characters outside the table; the writers pass only characters
    // that are in it.
    return {};
}

} // namespace

void AppendEscapedText(std::string& out, std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Only the ">" of "]]>" is escaped, so a]]>b becomes a]]&gt;b.
        const bool closesSection = c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']';
        if (c == '&' || c == '<' || c == '"' || closesSection)
            out += ReferenceOf(c);
        else
            out += c;
    }
}

void AppendEscapedAttribute(std::string& out, std::string_view value)
{
    for (const char c : value)
    {
        if (c == '&' || c == '<' || c == '>' || c == '"')
            out += ReferenceOf(c);
        else
            out += c;
    }
}

std::string Unescape(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        bool replaced = false;
        if (text[i] == '&')
        {
            for (const Entity& entity : Entities)
            {
                // One pass with no rescanning: &amp;lt; becomes &lt; rather than <, which undoes
                // the writer's escaping of a literal &lt;.
                if (text.substr(i, entity.reference.size()) == entity.reference)
                {
                    plain += entity.character;
                    i += entity.reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            plain += text[i++];
    }
    return plain;
}

} // namespace Vorq
