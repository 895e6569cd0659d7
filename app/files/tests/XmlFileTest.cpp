// Saving and loading documents: the one-line file, paths outside the ANSI code page, and every failure
// of opening, writing, closing and reading, through the platform's files and through files in memory.
// The files saved into the working folder are read by libxml2 afterwards (files_xmllint).
#include <files/Xml.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "MemoryFiles.h"

using files_test::MemoryFileSystem;
using Vorq::Xml;

namespace
{

// Reads the whole file as raw bytes. Binary mode keeps line endings untranslated, so the
// comparisons see exactly what Save wrote.
std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Truncates any earlier contents, so a file left by an earlier run cannot change what the test
// reads.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Write fills the string with the element alone, without the declaration. That is why file
// contents are compared against Xml::Declaration plus this text.
std::string Written(const Xml& element)
{
    std::string out;
    element.Write(out);
    return out;
}

// A tree shaped like a configuration file.
Xml ConfigurationTree()
{
    Xml root("Brevant");
    Xml& software = root.Children().Add("software");
    software.Children().Add("major", 1);
    software.Children().Add("minor", 5);
    software.Children().Add("revision", 6260);
    // The name holds "<", ">", "&" and double quotes. It is the root's second child, which the
    // load test reads back as Children()[1].
    root.Children().Add("name", "Halvex <Nimbra 2> & \"Friends\"");
    // A value above the 32-bit range; it is compared only through Written, never through GetInt.
    root.Children().Add("samplerate", 4294967295LL);
    // An element with neither text nor children, which is written as a self-closing tag.
    root.Children().Add("identified");
    Xml& mix = root.Children().Add("mix");
    mix.SetAttribute("out", 0);
    mix.Children().Add("gain", -32768);
    Xml& in = mix.Children().Add("in");
    in.SetAttribute("in", 1);
    in.Children().Add("pan", 20);
    return root;
}

} // namespace

TEST(XmlFile, SavedOnOneLineBehindTheDeclaration)
{
    // The 43 bytes are exactly the declaration in the expected text below, with no line break
    // after it.
    EXPECT_EQ(Xml::Declaration.size(), 43u);
    Xml root("Brevant");
    root.Children().Add("LED", 8);
    ASSERT_TRUE(root.Save("xml-one-line.xml"));
    EXPECT_EQ(Contents("xml-one-line.xml"),
              R"(<?xml version="1.0" encoding="ISO-8859-1"?><Brevant><LED>8</LED></Brevant>)");

    // Saving a smaller tree under the same name shows that the file is truncated, not overwritten
    // in place.
    Xml other("Brevant");
    ASSERT_TRUE(other.Save("xml-one-line.xml"));
    EXPECT_EQ(Contents("xml-one-line.xml"), Xml::Declaration + "<Brevant/>")
        << "a second save replaces the file";
}

TEST(XmlFile, ConfigurationTreeComesBackEqual)
{
    const Xml tree = ConfigurationTree();
    ASSERT_TRUE(tree.Save("xml-configuration-tree.xml"));
    Xml back;
    ASSERT_TRUE(back.Load("xml-configuration-tree.xml"));
    // Comparing the written forms checks names, texts, attributes and order in one step.
    EXPECT_EQ(Written(back), Written(tree));
    EXPECT_EQ(back.Children()[1].GetText(), "Halvex <Nimbra 2> & \"Friends\"");
}

TEST(XmlFile, PathOutsideTheAnsiCodePage)
{
    const std::filesystem::path path = std::filesystem::path(u8"xml-\u0416\u4E2D\u00E9.xml");
    Xml root("Brevant");
    root.Children().Add("page", 2);
    // Save and Load take the std::filesystem::path itself. Removing the file under the same path
    // at the end checks that it was created under exactly that name.
    ASSERT_TRUE(root.Save(path));
    Xml back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Children()[0].GetInt(), 2);
    EXPECT_TRUE(std::filesystem::remove(path));
}

TEST(XmlFile, OpeningFails)
{
    Xml root("Brevant");
    EXPECT_FALSE(root.Save("no-such-folder/file.xml"));
    Xml back;
    EXPECT_FALSE(back.Load("no-such-file.xml"));
    // An existing but empty file still fails to load, because there is no element to parse.
    WriteBytes("xml-empty.txt", "");
    EXPECT_FALSE(back.Load("xml-empty.txt"));
}

TEST(XmlFile, FailedWriteOrCloseIsReported)
{
    const Xml root = ConfigurationTree();
    MemoryFileSystem files;
    EXPECT_TRUE(root.Save("a.xml", files));
    // The saved bytes are the declaration followed by the tree and nothing else, as the platform
    // save writes them.
    EXPECT_EQ(files.files["a.xml"], Xml::Declaration + Written(root));

    // With failWrite set, the write step fails and Save must return false. failClose then checks
    // that a failure reported only at closing is not lost.
    files.failWrite = true;
    EXPECT_FALSE(root.Save("b.xml", files));
    files.failWrite = false;
    files.failClose = true;
    EXPECT_FALSE(root.Save("c.xml", files));
}

#ifndef _WIN32
TEST(XmlFile, FullDiskIsReported)
{
    // On Linux /dev/full opens, but every write fails for lack of space, so the failure only shows
    // once data is written or flushed.
    EXPECT_FALSE(ConfigurationTree().Save("/dev/full"));
}
#endif

TEST(XmlFile, LengthIsCheckedBeforeAnythingIsRead)
{
    MemoryFileSystem files;
    files.files["big.xml"] = "<a/>";
    Xml back;
    // Three overridden lengths are each refused: one byte above the limit, one far above it, and a
    // negative one. bytesRead staying 0 shows that none of them started reading.
    files.length = Xml::MaxFileLength + 1;
    EXPECT_FALSE(back.Load("big.xml", files));
    files.length = int64_t{1} << 40;
    EXPECT_FALSE(back.Load("big.xml", files));
    files.length = -1;
    EXPECT_FALSE(back.Load("big.xml", files));
    EXPECT_EQ(files.bytesRead, 0u);
    // Without the override, the load of the four-byte "<a/>" succeeds.
    files.length.reset();
    EXPECT_TRUE(back.Load("big.xml", files));
}

TEST(XmlFile, ReadInChunks)
{
    // Longer than two chunks, so the text crosses chunk borders.
    Xml root("Brevant");
    for (int i = 0; i < 8000; ++i)
        root.Children().Add("in", i);
    MemoryFileSystem files;
    ASSERT_TRUE(root.Save("long.xml", files));
    // Checks that the saved text exceeds 65536 bytes, so reading it spans several reads.
    ASSERT_GT(files.files["long.xml"].size(), 2u * 32768u);
    Xml back;
    ASSERT_TRUE(back.Load("long.xml", files));
    EXPECT_EQ(back.Children().Count(), 8000u);
    EXPECT_EQ(back.Children()[7999].GetInt(), 7999);
}

TEST(XmlFile, NulDropsTheRestOfItsChunk)
{
    MemoryFileSystem files;
    // Twelve bytes: after the NUL only "<b>" is dropped, which leaves a complete element, so the
    // load succeeds.
    files.files["nul.xml"] = std::string("<a>1</a>\0<b>", 12);
    Xml back;
    EXPECT_TRUE(back.Load("nul.xml", files));
    // Here the NUL comes before the closing tag, which is dropped with it. The element stays open
    // and the load fails.
    files.files["cut.xml"] = std::string("<a>1\0</a>", 9);
    EXPECT_FALSE(back.Load("cut.xml", files));
}
