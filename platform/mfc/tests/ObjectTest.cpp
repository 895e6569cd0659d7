// Run-time classes and the string class.
#include <afxwin.h>

#include <gtest/gtest.h>

#include "MfcTestIds.h"

namespace
{

// Run-time class data without a creation function, so CreateObject on Animal yields null.
class Animal : public CObject
{
    DECLARE_DYNAMIC(Animal)
};
IMPLEMENT_DYNAMIC(Animal, CObject)

class Dog : public Animal
{
    // Adds a default-constructing creation function, which CreateObject uses.
    DECLARE_DYNCREATE(Dog)
public:
    int legs = 4;
};
IMPLEMENT_DYNCREATE(Dog, Animal)

class Stone : public CObject
{
    // A separate branch under CObject, so IsKindOf must not match across branches.
    DECLARE_DYNAMIC(Stone)
};
IMPLEMENT_DYNAMIC(Stone, CObject)

TEST(RuntimeClassTest, KindsFollowTheClassChain)
{
    Dog dog;
    Stone stone;
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(Dog)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(Animal)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(dog.IsKindOf(RUNTIME_CLASS(Stone)));
    EXPECT_FALSE(stone.IsKindOf(RUNTIME_CLASS(Animal)));
    EXPECT_STREQ(dog.GetRuntimeClass()->m_lpszClassName, "Dog");
    // The downcast returns the pointer when the object's class is the named class or derives from
    // it, and null otherwise; a null pointer stays null.
    EXPECT_EQ(DYNAMIC_DOWNCAST(Animal, &dog), &dog);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Animal, &stone), nullptr);
    EXPECT_EQ(DYNAMIC_DOWNCAST(Animal, static_cast<CObject*>(nullptr)), nullptr);
}

TEST(RuntimeClassTest, DynamicCreationMakesTheRightClass)
{
    // Made through Dog's default constructor, so legs has its member initialiser value 4.
    CObject* made = RUNTIME_CLASS(Dog)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(Dog)));
    EXPECT_EQ(static_cast<Dog*>(made)->legs, 4);
    delete made;
    EXPECT_EQ(RUNTIME_CLASS(Animal)->CreateObject(), nullptr);
}

TEST(RuntimeClassTest, LibraryClassesKnowTheirBases)
{
    EXPECT_TRUE(RUNTIME_CLASS(CDialog)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    EXPECT_TRUE(RUNTIME_CLASS(CWinApp)->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_TRUE(RUNTIME_CLASS(CBitmap)->IsDerivedFrom(RUNTIME_CLASS(CGdiObject)));
    EXPECT_FALSE(RUNTIME_CLASS(CWnd)->IsDerivedFrom(RUNTIME_CLASS(CDialog)));
}

TEST(StringTest, FormatTakesWideStringsForPercentS)
{
    CString text;
    // In the wide Format, %s takes a wide string, and %05d pads 42 to 00042.
    text.Format(L"%s [%05d]", L"Nimbra 2", 42);
    EXPECT_EQ(text, L"Nimbra 2 [00042]");
    text.Format(L"%s  v%d.%02d,  %s", L"name", 1, 6, L"time");
    EXPECT_EQ(text, L"name  v1.06,  time");
    CString longer;
    // Two 300-character arguments give a 600-character result, so Format must grow the buffer to
    // fit.
    longer.Format(L"%s%s", std::wstring(300, L'a').c_str(), std::wstring(300, L'b').c_str());
    EXPECT_EQ(longer.GetLength(), 600);
    CStringA narrow;
    narrow.Format("%s=%d", "rate", 48000);
    EXPECT_EQ(narrow, "rate=48000");
}

TEST(StringTest, ConversionsUseTheThreadCodePage)
{
    // Every character of Windows-1252, the code page of this test's locale, and one outside it.
    ASSERT_EQ(GetACP(), 1252u);
    // In Windows-1252 the accented letter is byte 0xE9 and the euro sign byte 0x80, one byte each,
    // so six characters make six bytes.
    const CStringA bytes(L"caf\u00e9 \u20ac");
    ASSERT_EQ(bytes.GetLength(), 6);
    EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0xE9);
    EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0x80);
    const CString back(bytes);
    EXPECT_EQ(back, L"caf\u00e9 \u20ac");
    // A character with no mapping in the code page turns into the default character "?".
    const CStringA unmapped(L"\u4e2d");
    EXPECT_EQ(unmapped, "?");
}

TEST(StringTest, EditingOperations)
{
    CString path(L"C:\\Program Files\\Halvex\\Brevant.HLP");
    // The path holds three backslashes, so Replace returns 3.
    EXPECT_EQ(path.Replace(L"\\", L"/"), 3);
    EXPECT_EQ(path.Replace(L" ", L"%20"), 1);
    EXPECT_EQ(path, L"C:/Program%20Files/Halvex/Brevant.HLP");
    EXPECT_EQ(path.Replace(L"Brevant.HLP", L"Help/Nimbra"), 1);
    // Indices are zero-based: the 25-character prefix and its slash come first, so "Help" starts
    // at 26 and the last slash follows it at 30.
    EXPECT_EQ(path.Find(L"Help"), 26);
    EXPECT_EQ(path.Find(L"missing"), -1);
    EXPECT_EQ(path.ReverseFind(L'/'), 30);
    EXPECT_EQ(path.Left(2), L"C:");
    EXPECT_EQ(path.Right(6), L"Nimbra");
    EXPECT_EQ(path.Mid(3, 7), L"Program");
    // A start beyond the end yields an empty string.
    EXPECT_EQ(path.Mid(100), L"");
    CString text(L"abc...");
    EXPECT_NE(text.Find(L"..."), -1);
    text = text.Left(text.GetLength() - 3);
    EXPECT_EQ(text, L"abc");
    EXPECT_EQ(text.CompareNoCase(L"ABC"), 0);
    CString buffer;
    // GetBuffer(10) leaves room for at least 10 characters; ReleaseBuffer with no length counts up
    // to the terminator, so the length becomes 3.
    wcscpy(buffer.GetBuffer(10), L"xyz");
    buffer.ReleaseBuffer();
    EXPECT_EQ(buffer.GetLength(), 3);
}

TEST(StringTest, LoadsFromTheStringTable)
{
    CString text;
    // The id is 500 from MfcTestIds.h; 4711 has no table entry, so that load fails and leaves the
    // string empty.
    EXPECT_TRUE(text.LoadString(IDS_GREETING));
    EXPECT_EQ(text, L"Hello from the table");
    EXPECT_FALSE(text.LoadString(4711));
    EXPECT_TRUE(text.IsEmpty());
}

} // namespace
