// Automation pieces: Invoke following the dispatch map (conversions, counts, errors), names, the
// interface map and reference counts, application locks, class factories and their registration.
#include <afxdisp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DispatchCalls.h"
#include "TestApp.h"

namespace mfc_test
{

namespace
{

// {6A0F3B52-95C4-4E7B-A1D3-2C4B9E7F1A60}
constexpr IID IID_ITestTarget = {
    0x6a0f3b52, 0x95c4, 0x4e7b, {0xa1, 0xd3, 0x2c, 0x4b, 0x9e, 0x7f, 0x1a, 0x60}};
// {0C9D4E21-7B3A-4F65-8E12-9A6B5C3D2E10}
constexpr CLSID CLSID_TestTarget = {
    0x0c9d4e21, 0x7b3a, 0x4f65, {0x8e, 0x12, 0x9a, 0x6b, 0x5c, 0x3d, 0x2e, 0x10}};

// Counts final releases across all tests; it is never reset, so tests compare values taken before
// and after.
int finalReleases = 0;

// Invoke finds members by DISPID in the dispatch map, converts arguments to the map's VTS types
// and results to its VT type; the interface map answers for IID_ITestTarget.
class TestTarget : public CCmdTarget
{
    DECLARE_DYNCREATE(TestTarget)
public:
    // Automation has to be switched on before GetIDispatch can hand out the dispatch interface.
    TestTarget() { EnableAutomation(); }

    void OnFinalRelease() override
    {
        ++finalReleases;
        // The base call ends the object after the count is taken.
        CCmdTarget::OnFinalRelease();
    }

    long cells[4] = {};
    long added = 0;

protected:
    DECLARE_DISPATCH_MAP()
    DECLARE_INTERFACE_MAP()

    long Add(long left, long right) { return added = left + right; }
    // Any non-zero number is true once the map's boolean type converts it.
    long GetFlag() { return 5; }
    // The BSTR passes to the caller inside the result, which frees it with VariantClear.
    BSTR GetLabel() { return SysAllocString(L"fixed"); }
    // An index outside 0 to 3 reads -1, and SetCell ignores it.
    long GetCell(short index) { return index >= 0 && index < 4 ? cells[index] : -1; }
    void SetCell(short index, long value)
    {
        if (index >= 0 && index < 4)
            cells[index] = value;
    }
    // A null text gives -1, so the test can see a null BSTR arrive as a null pointer.
    long Length(LPCTSTR text) { return text != nullptr ? static_cast<long>(wcslen(text)) : -1; }
};

IMPLEMENT_DYNCREATE(TestTarget, CCmdTarget)

BEGIN_DISPATCH_MAP(TestTarget, CCmdTarget)
DISP_FUNCTION_ID(TestTarget, "Add", 1, Add, VT_I4, VTS_I4 VTS_I4)
DISP_PROPERTY_EX_ID(TestTarget, "Flag", 2, GetFlag, SetNotSupported, VT_BOOL)
DISP_PROPERTY_EX_ID(TestTarget, "Label", 3, GetLabel, SetNotSupported, VT_BSTR)
DISP_PROPERTY_PARAM_ID(TestTarget, "Cell", 4, GetCell, SetCell, VT_I4, VTS_I2)
DISP_FUNCTION_ID(TestTarget, "Length", 5, Length, VT_I4, VTS_BSTR)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(TestTarget, CCmdTarget)
INTERFACE_PART(TestTarget, IID_ITestTarget, Dispatch)
END_INTERFACE_MAP()

class OleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts with its own object, whose reference from creation TearDown gives back.
        ASSERT_TRUE(AfxOleInit());
        target = new TestTarget;
        // FALSE asks for the interface without adding a reference, so the count stays at the one
        // from creation.
        dispatch = target->GetIDispatch(FALSE);
        ASSERT_NE(dispatch, nullptr);
    }
    void TearDown() override
    {
        // A test that ended the object itself sets target to null, so this release is skipped.
        if (target != nullptr)
            target->InternalRelease();
    }

    // Invokes with the arguments in the caller's order (the last one a put's value when put is set).
    HRESULT Invoke(DISPID id, WORD flags, std::vector<VARIANT> arguments, VARIANT* result,
                   EXCEPINFO* exception = nullptr, UINT* argumentError = nullptr)
    {
        VARIANT value;
        VariantInit(&value);
        // Only a put with arguments takes its last argument out as the put value.
        const bool put = flags == DISPATCH_PROPERTYPUT && !arguments.empty();
        if (put)
        {
            value = arguments.back();
            arguments.pop_back();
        }
        return InvokeInOrder(dispatch, id, flags, std::move(arguments), put ? &value : nullptr, result,
                             exception, argumentError);
    }

    TestTarget* target = nullptr;
    IDispatch* dispatch = nullptr;
};

TEST_F(OleTest, InvokeConvertsArgumentsAndResultsToTheMapsTypes)
{
    VARIANT result;
    VariantInit(&result);
    // A string and a double become the map's I4 (the double rounds).
    ASSERT_EQ(Invoke(1, DISPATCH_METHOD, {Text(L"2"), Number(3.6)}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 6);
    EXPECT_EQ(target->added, 6);

    ASSERT_EQ(Invoke(2, DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BOOL);
    EXPECT_EQ(V_BOOL(&result), VARIANT_TRUE);

    // With both flags set, the property get answers.
    ASSERT_EQ(Invoke(3, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &result), S_OK);
    EXPECT_EQ(V_VT(&result), VT_BSTR);
    EXPECT_STREQ(V_BSTR(&result), L"fixed");
    VariantClear(&result);

    // A put's index comes first, its value last; a reference is followed.
    long value = 41;
    VARIANT reference;
    VariantInit(&reference);
    V_VT(&reference) = VT_BYREF | VT_I4;
    V_I4REF(&reference) = &value;
    ASSERT_EQ(Invoke(4, DISPATCH_PROPERTYPUT, {Int(2), reference}, nullptr), S_OK);
    EXPECT_EQ(target->cells[2], 41);
    // The index is given as text and is converted to the map's short.
    ASSERT_EQ(Invoke(4, DISPATCH_PROPERTYGET, {Text(L"2")}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 41);

    // A null string reaches the member as a null pointer.
    ASSERT_EQ(Invoke(5, DISPATCH_METHOD, {Text(nullptr)}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), -1);
    // 12345 converts to the text "12345", five characters long.
    ASSERT_EQ(Invoke(5, DISPATCH_METHOD, {Int(12345)}, &result), S_OK);
    EXPECT_EQ(V_I4(&result), 5);
}

TEST_F(OleTest, InvokeRefusesWhatTheMapDoesNotAllow)
{
    VARIANT result;
    VariantInit(&result);
    // ~0u shows whether Invoke wrote the index at all.
    UINT argumentError = ~0u;
    // Add takes exactly two arguments; one or three are refused before the member is called.
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, {Int(1)}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, {Int(1), Int(2), Int(3)}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(1, DISPATCH_METHOD, {Int(1), Text(L"two")}, &result, nullptr, &argumentError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argumentError, 0u) << "the second argument is the first in the array";
    // The index of a put is behind its value in the array.
    EXPECT_EQ(Invoke(4, DISPATCH_PROPERTYPUT, {Int(70000), Int(1)}, nullptr, nullptr, &argumentError),
              DISP_E_OVERFLOW);
    EXPECT_EQ(argumentError, 1u);
    // Add is a method, so a put on its id finds no member.
    EXPECT_EQ(Invoke(1, DISPATCH_PROPERTYPUT, {Int(1), Int(2), Int(3)}, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Invoke(9, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);

    DISPID named = 7;
    VARIANT arguments[2] = {Int(1), Int(2)};
    // One named argument with id 7; the map accepts no names.
    DISPPARAMS withNames{arguments, &named, 2, 1};
    EXPECT_EQ(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withNames, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    // A put whose value does not carry the put name is refused.
    DISPPARAMS putWithoutName{arguments, nullptr, 1, 0};
    EXPECT_EQ(
        dispatch->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putWithoutName, nullptr, nullptr, nullptr),
        DISP_E_PARAMNOTOPTIONAL);

    EXCEPINFO exception{};
    // Flag has no setter, so the put fails with an automation error whose code, description and
    // source come back in EXCEPINFO; the caller frees both strings.
    EXPECT_EQ(Invoke(2, DISPATCH_PROPERTYPUT, {Int(0)}, nullptr, &exception), DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, static_cast<SCODE>(0x800A017F));
    EXPECT_STREQ(exception.bstrDescription, L"The property is read-only.");
    EXPECT_STREQ(exception.bstrSource, L"MfcTest");
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
}

TEST_F(OleTest, NamesAreFoundWithoutRegardToCase)
{
    const struct
    {
        const wchar_t* name;
        DISPID id;
    } cases[] = {{L"Add", 1}, {L"cELL", 4}, {L"LENGTH", 5}, {L"Missing", DISPID_UNKNOWN}};
    for (const auto& c : cases)
    {
        auto* name = const_cast<LPOLESTR>(c.name);
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id),
                  c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_EQ(id, c.id) << c.name;
    }
    LPOLESTR withParameter[2] = {const_cast<LPOLESTR>(L"Cell"), const_cast<LPOLESTR>(L"index")};
    DISPID ids[2] = {};
    // The member name still gets its id, but a parameter name is not resolved, so the second slot
    // is DISPID_UNKNOWN and the call reports an unknown name.
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, withParameter, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(OleTest, InterfaceMapAndReferencesEndTheObjectAtTheLastRelease)
{
    void* found = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_ITestTarget, &found), S_OK);
    // Both the mapped IID and IUnknown return the same dispatch pointer.
    EXPECT_EQ(found, dispatch);
    void* unknown = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, dispatch);
    void* refused = reinterpret_cast<void*>(1);
    // A refused query sets the out pointer to null.
    EXPECT_EQ(dispatch->QueryInterface(IID_IClassFactory, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    // One reference from creation and one for each of the two queries.
    EXPECT_EQ(target->m_dwRef, 3);

    const int before = finalReleases;
    static_cast<IUnknown*>(found)->Release();
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(finalReleases, before);
    // The third release drops the last reference, so OnFinalRelease runs once; target is cleared
    // so TearDown does not release again.
    EXPECT_EQ(dispatch->Release(), 0u);
    EXPECT_EQ(finalReleases, before + 1);
    target = nullptr;
}

TEST_F(OleTest, TheLastUnlockEndsOnlyAProgramTheUserDoesNotControl)
{
    for (const BOOL userControl : {TRUE, FALSE})
    {
        Frame main;
        CWnd* previous = App().m_pMainWnd;
        App().m_pMainWnd = &main;
        AfxOleSetUserCtrl(userControl);
        // Two locks need two unlocks; after the first, the main window is still there.
        AfxOleLockApp();
        AfxOleLockApp();
        EXPECT_FALSE(AfxOleCanExitApp());
        AfxOleUnlockApp();
        EXPECT_TRUE(IsWindow(main.m_hWnd));
        AfxOleUnlockApp();
        EXPECT_TRUE(AfxOleCanExitApp());
        // Without user control, the last unlock ends the main window and clears its handle; with
        // user control the window stays.
        EXPECT_EQ(main.GetSafeHwnd() != nullptr, userControl != FALSE) << userControl;
        AfxOleSetUserCtrl(TRUE);
        App().m_pMainWnd = previous;
        // The end of the main window asked the loop to quit; this test's loop goes on.
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(OleTest, AFactoryWithMultipleInstancesMakesOneObjectAndWritesItsRegistration)
{
    // The ProgID given here is what UpdateRegistry writes below.
    COleObjectFactory factory(CLSID_TestTarget, RUNTIME_CLASS(TestTarget), TRUE, L"VorqMfcTest.Target");
    ASSERT_TRUE(factory.Register());
    EXPECT_TRUE(factory.IsRegistered());
    IClassFactory* classFactory = nullptr;
    // Register made the factory known to COM, so a local-server lookup finds it in this process.
    ASSERT_EQ(CoGetClassObject(CLSID_TestTarget, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&classFactory)),
              S_OK);
    IDispatch* object = nullptr;
    const int before = finalReleases;
    // The object is created before the interface query; when the query fails, the object ends,
    // which raises finalReleases.
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    ASSERT_EQ(classFactory->CreateInstance(nullptr, IID_ITestTarget, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(finalReleases, before + 1) << "the refused object ended";
    // Once it has made an object, the factory is no longer registered, and a second CreateInstance
    // is refused with CO_E_OBJISREG.
    EXPECT_FALSE(factory.IsRegistered());
    IDispatch* second = nullptr;
    EXPECT_EQ(classFactory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&second)),
              CO_E_OBJISREG);
    classFactory->Release();
    EXPECT_EQ(object->Release(), 0u);

    const std::wstring clsidKey = L"CLSID\\{0C9D4E21-7B3A-4F65-8E12-9A6B5C3D2E10}";
    // TRUE writes the keys under HKEY_CLASSES_ROOT: the class key names the ProgID, LocalServer32
    // holds the quoted module path, and the ProgID key points back to the class.
    ASSERT_TRUE(factory.UpdateRegistry(TRUE));
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const struct
    {
        std::wstring key;
        std::wstring value;
    } values[] = {
        {clsidKey, L"VorqMfcTest.Target"},
        {clsidKey + L"\\LocalServer32", L"\"" + std::wstring(path) + L"\""},
        {clsidKey + L"\\ProgID", L"VorqMfcTest.Target"},
        {L"VorqMfcTest.Target", L"VorqMfcTest.Target"},
        {L"VorqMfcTest.Target\\CLSID", L"{0C9D4E21-7B3A-4F65-8E12-9A6B5C3D2E10}"},
    };
    for (const auto& v : values)
    {
        wchar_t text[MAX_PATH + 8] = {};
        // RegGetValueW takes the buffer size in bytes, not characters.
        DWORD size = sizeof(text);
        EXPECT_EQ(
            RegGetValueW(HKEY_CLASSES_ROOT, v.key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS)
            << v.key;
        EXPECT_EQ(std::wstring(text), v.value) << v.key;
    }
    // FALSE removes both keys, so opening either one then fails with ERROR_FILE_NOT_FOUND.
    ASSERT_TRUE(factory.UpdateRegistry(FALSE));
    for (const std::wstring& key : {clsidKey, std::wstring(L"VorqMfcTest.Target")})
    {
        HKEY handle = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND)
            << key;
    }
    // A module without a type library of that GUID registers none.
    EXPECT_FALSE(AfxOleRegisterTypeLib(AfxGetInstanceHandle(), CLSID_TestTarget));
}

} // namespace

} // namespace mfc_test
