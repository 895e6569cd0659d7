#pragma once
// Character references of the configuration files: what the writer escapes so that neither this
// parser nor another XML reader takes a text or an attribute value for markup, and the five predefined
// entities that the parser turns back into characters.
#include <string>
#include <string_view>

namespace Vorq
{

// "&", "<" and the double quote, and ">" after "]]" (a text may not hold "]]>").
void AppendEscapedText(std::string& out, std::string_view text);
// "&", "<", ">" and the double quote: the parser ends a tag at its first ">".
void AppendEscapedAttribute(std::string& out, std::string_view value);
// Replaces &lt; &gt; &amp; &quot; and &apos;; any other "&" stays as it is.
std::string Unescape(std::string_view text);

} // namespace Vorq
