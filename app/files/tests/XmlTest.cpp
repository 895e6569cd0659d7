// The element tree: building, writing on one line, parsing, numbers and the escaping of texts.
#include <files/Xml.h>

#include <gtest/gtest.h>

using Vorq::Xml;

namespace
{

std::string Written(const Xml& element)
{
    std::string out;
    element.Write(out);
    return out;
}

// Takes the text by value because Parse consumes what it reads. The expectation prints the text
// when it fails to parse.
Xml Parsed(std::string text)
{
    Xml element;
    EXPECT_TRUE(element.Parse(text)) << text;
    return element;
}

// Like Parsed but without the expectation, for texts that must be rejected.
bool Parses(std::string text)
{
    Xml element;
    return element.Parse(text);
}

} // namespace

TEST(XmlWrite, PartsFollowEachOtherWithNothingBetween)
{
    Xml volume("volume");
    volume.Children().Add("gain", -512);
    volume.Children().Add("mute");
    // Children follow each other with no blanks or line breaks. An element with no text and no
    // children is written self-closing.
    EXPECT_EQ(Written(volume), "<volume><gain>-512</gain><mute/></volume>");
}

TEST(XmlWrite, AttributesStandInTheStartTag)
{
    Xml analog("analog");
    analog.SetAttribute("channel", 3);
    // Without children the attribute sits in a self-closing tag; adding a child gives a start tag
    // and an end tag.
    EXPECT_EQ(Written(analog), R"(<analog channel="3"/>)");
    analog.Children().Add("type", 1);
    EXPECT_EQ(Written(analog), R"(<analog channel="3"><type>1</type></analog>)");
}

TEST(XmlWrite, AttributesInByteOrderOfTheirNamesAndFirstValueKept)
{
    Xml element("e");
    element.SetAttribute("zeta", 1);
    element.SetAttribute("alpha", 2);
    element.SetAttribute("alp", 3);
    element.SetAttribute("zeta", 4);
    // "alp" sorts before "alpha" as its prefix. The second SetAttribute("zeta", 4) leaves the
    // first value 1 in place.
    EXPECT_EQ(Written(element), R"(<e alp="3" alpha="2" zeta="1"/>)");
}

TEST(XmlWrite, NamelessChildIsNotWrittenButKeepsItsParentOpen)
{
    Xml parent("a");
    parent.Children().Add("");
    // The nameless child produces no bytes, yet the parent is still written with start and end
    // tags instead of "<a/>". A nameless root writes nothing at all.
    EXPECT_EQ(Written(parent), "<a></a>");
    EXPECT_EQ(Written(Xml("")), "");
}

TEST(XmlWrite, TextBeforeChildren)
{
    Xml parent("name", "Halvex Nimbra 2");
    parent.Children().Add("x");
    EXPECT_EQ(Written(parent), "<name>Halvex Nimbra 2<x/></name>");
}

TEST(XmlTree, RemoveTakesTheFirstOfItsName)
{
    Xml root("r");
    root.Children().Add("a", 1);
    root.Children().Add("b", 2);
    root.Children().Add("a", 3);
    // Only the first "a" (value 1) is removed; the later one with 3 stays behind "b". A name with
    // no match returns false and changes nothing.
    EXPECT_TRUE(root.Children().Remove("a"));
    EXPECT_EQ(Written(root), "<r><b>2</b><a>3</a></r>");
    EXPECT_FALSE(root.Children().Remove("c"));
}

TEST(XmlTree, PositionsBeyondTheLastChildGiveTheEmptyElement)
{
    Xml root("r");
    root.Children().Add("a", 1);
    EXPECT_EQ(root.Children()[0].GetInt(), 1);
    // A position past the end returns the shared Vorq::EmptyElement itself, with an empty name and
    // no children, so further lookups on it still work.
    EXPECT_EQ(&root.Children()[1], &Vorq::EmptyElement);
    EXPECT_EQ(root.Children()[1].GetName(), "");
    EXPECT_EQ(root.Children()[1].Children().Count(), 0u);
}

TEST(XmlTree, CopiesAreDeep)
{
    Xml root("r");
    root.Children().Add("a").Children().Add("b", 5);
    Xml copy = root;
    // Removing from the original after copying leaves the copy's nested grandchild intact.
    root.Children().Remove("a");
    EXPECT_EQ(Written(copy), "<r><a><b>5</b></a></r>");
}

struct DecimalCase
{
    int64_t value;
    const char* text;
};

TEST(XmlNumbers, FormatDecimal)
{
    // INT64_MIN is included because it has no positive counterpart in int64_t.
    const DecimalCase cases[] = {
        {0, "0"},
        {7, "7"},
        {-32768, "-32768"},
        {32767, "32767"},
        {4294967295LL, "4294967295"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const DecimalCase& c : cases)
    {
        std::string out = "old";
        // out starts as "old" to show that FormatDecimal replaces the string rather than appending
        // to it.
        Xml::FormatDecimal(c.value, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(XmlNumbers, ParseDecimal)
{
    // These cases show the rules. Leading blanks and a sign are skipped, and digits stop at the
    // first other character. A sign must touch its digit ("- 5" gives 0), and no digits give 0.
    // Results are clamped to the 32-bit range, so 2147483648 becomes 2147483647.
    const DecimalCase cases[] = {
        {12, " 12abc"},
        {0, "abc"},
        {0, ""},
        {-7, "\n\t -7"},
        {5, "+5"},
        {0, "- 5"},
        {2147483647, "2147483648"},
        {-2147483647 - 1, "-99999999999999"},
        {44100, "44100"},
    };
    for (const DecimalCase& c : cases)
        EXPECT_EQ(Xml::ParseDecimal(c.text), c.value) << c.text;
}

TEST(XmlNumbers, AttributeValues)
{
    const Xml element = Parsed(R"(<e a=" 12xy" b="none"/>)");
    // Attribute values follow the same leading-number rule: " 12xy" gives 12, while a value
    // without digits and a missing attribute both give 0.
    EXPECT_EQ(element.GetAttributeInt("a"), 12);
    EXPECT_EQ(element.GetAttributeInt("b"), 0);
    EXPECT_EQ(element.GetAttributeInt("missing"), 0);
}

TEST(XmlParse, DeclarationAndCommentArePassedOver)
{
    // The declaration and the comment before the root are both skipped, so the first element
    // becomes the result.
    const Xml root = Parsed(R"(<?xml version="1.0"?><!-- saved --><Brevant><LED>8</LED></Brevant>)");
    EXPECT_EQ(root.GetName(), "Brevant");
    ASSERT_EQ(root.Children().Count(), 1u);
    EXPECT_EQ(root.Children()[0].GetName(), "LED");
    EXPECT_EQ(root.Children()[0].GetInt(), 8);
}

TEST(XmlParse, TextsAroundAChildJoinWithOneBlank)
{
    const Xml element = Parsed("<a>  first > part  <b/>\tsecond  </a>");
    // Each text piece is trimmed of surrounding blanks and tabs, and the pieces are joined with
    // one space. A lone ">" inside text is accepted.
    EXPECT_EQ(element.GetText(), "first > part second");
    EXPECT_EQ(element.Children().Count(), 1u);
}

TEST(XmlParse, CommentBeforeTheClosingTag)
{
    const Xml element = Parsed("<a><b>1</b><!-- end --></a>");
    // A comment after the last child is skipped and does not become a child.
    EXPECT_EQ(element.Children().Count(), 1u);
}

TEST(XmlParse, AttributeLists)
{
    // Blanks around "=" and before "/>" are accepted. The repeated key keeps its first value, so
    // two attributes remain.
    const Xml spaced = Parsed(R"(<e  key = "1"   other="2" key="3" />)");
    EXPECT_EQ(spaced.GetName(), "e");
    EXPECT_EQ(spaced.Attributes().size(), 2u);
    EXPECT_EQ(spaced.GetAttributeInt("key"), 1);
    EXPECT_EQ(spaced.GetAttributeInt("other"), 2);
    // Only double-quoted values parse. Single quotes, a name without a value and an unclosed quote
    // are all rejected.
    EXPECT_FALSE(Parses("<e key='1'/>"));
    EXPECT_FALSE(Parses("<e key/>"));
    EXPECT_FALSE(Parses(R"(<e key="1></e>)"));
}

TEST(XmlParse, LineFeedBeforeTheFirstAttributeKeepsTheWholeTagAsName)
{
    const Xml element = Parsed("<mix\nout=\"1\"/>");
    // Only a space ends the element name here. With a line feed, everything up to "/>" becomes the
    // name and no attributes are read.
    EXPECT_EQ(element.GetName(), "mix\nout=\"1\"");
    EXPECT_TRUE(element.Attributes().empty());
}

TEST(XmlParse, Failures)
{
    EXPECT_FALSE(Parses(""));
    EXPECT_FALSE(Parses("no markup"));
    EXPECT_FALSE(Parses("<open"));
    // The end tag of a cannot close b, so parsing fails.
    EXPECT_FALSE(Parses("<a><b></a>")) << "a child whose closing tag never comes";
    EXPECT_FALSE(Parses("<a>text"));
    // A declaration with no element after it is not accepted.
    EXPECT_FALSE(Parses("<?xml?>"));
}

TEST(XmlParse, WhatFollowsTheElementStaysForTheCaller)
{
    std::string text = "<a>1</a><b/>";
    Xml element;
    ASSERT_TRUE(element.Parse(text));
    // Parse removes the element it read from the front of the string, so the next element can be
    // read from what is left.
    EXPECT_EQ(text, "<b/>");
    ASSERT_TRUE(element.Parse(text));
    EXPECT_EQ(element.GetName(), "b");
    EXPECT_EQ(text, "");
}

TEST(XmlParse, ParsingAgainStartsFromAnEmptyElement)
{
    Xml element = Parsed(R"(<a x="1"><b/>text</a>)");
    std::string text = "<c/>";
    ASSERT_TRUE(element.Parse(text));
    // The attribute, child and text from the first parse are gone; the element holds only the
    // newly parsed one.
    EXPECT_EQ(Written(element), "<c/>");
}

TEST(XmlParse, NestingIsBoundedWithoutRecursingForEver)
{
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<n>";
        for (int i = 0; i < depth; ++i)
            text += "</n>";
        return text;
    };
    EXPECT_TRUE(Parses(nested(Xml::MaxDepth)));
    // One level past Xml::MaxDepth fails. The 200000-level text must also simply fail rather than
    // exhaust the stack.
    EXPECT_FALSE(Parses(nested(Xml::MaxDepth + 1)));
    EXPECT_FALSE(Parses(nested(200000)));
}

TEST(XmlParse, ManySiblingsDoNotDeepenTheCalls)
{
    std::string text = "<r>";
    for (int i = 0; i < 20000; ++i)
        text += "<in/>";
    text += "</r>";
    // All 20000 siblings at one level are kept.
    EXPECT_EQ(Parsed(text).Children().Count(), 20000u);
}

// Texts that the plain format would break or change.
TEST(XmlEscaping, MarkupInTextsAndValuesSurvivesTheWayBack)
{
    // The list covers text that already looks escaped ("a&amp;b", "&lt;"), a lone "&" and "]]>".
    // Each must come back byte for byte after Write and Parse.
    const std::string texts[] = {
        "Halvex <Nimbra> & \"Co\"", "a&amp;b", "tail ]]> here", "1 > 0", "&lt;", "&",
    };
    for (const std::string& text : texts)
    {
        Xml root("Brevant");
        root.Children().Add("name", text);
        Xml back = Parsed(Written(root));
        EXPECT_EQ(back.Children()[0].GetText(), text);
    }
}

TEST(XmlEscaping, OnlyCharactersThatWouldBeMarkupAreReplaced)
{
    // In plain text, ">" and the apostrophe are left alone, but the ">" of "]]>" is written as
    // &gt;. "<", "&" and the double quote are replaced.
    EXPECT_EQ(Written(Xml("name", "A > B's")), "<name>A > B's</name>");
    EXPECT_EQ(Written(Xml("name", "<&\"]]>")), "<name>&lt;&amp;&quot;]]&gt;</name>");
    const Xml withValue = Parsed(R"(<e v="&quot;&gt;&lt;&amp;&apos;"/>)");
    // On reading, &apos; is decoded to an apostrophe and written back as a plain "'", while the
    // other four stay references.
    ASSERT_EQ(withValue.Attributes().at("v"), "\"><&'");
    EXPECT_EQ(Written(withValue), R"(<e v="&quot;&gt;&lt;&amp;'"/>)");
}

TEST(XmlEscaping, UnknownReferencesStayAsTheyAre)
{
    // A named reference other than the five, a numeric reference and "&amp" without its semicolon
    // all stay literally in the text.
    EXPECT_EQ(Parsed("<n>&copy; &#60; &amp</n>").GetText(), "&copy; &#60; &amp");
}
