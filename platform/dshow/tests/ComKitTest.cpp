// The kit as a module uses it: one class in the factory table, created through DllGetClassObject,
// counted by DllCanUnloadNow, and aggregatable by an outer object.
#include <dshow/ClassFactory.h>

#include <gtest/gtest.h>

#include <new>

namespace
{

const IID IID_ITestThing = {0x3c0c5a7e, 0x54d1, 0x4e3b, {0x9a, 0x11, 0x6f, 0x2d, 0x0b, 0x8e, 0x41, 0x72}};
const CLSID CLSID_TestThing = {0x8f1e2d3c, 0x4b5a, 0x4968, {0x87, 0x76, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}};
// Matched by no template entry; used for the class-not-found case.
const CLSID CLSID_Unknown = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}};

struct ITestThing : IUnknown
{
    virtual int STDMETHODCALLTYPE Value() = 0;
};

// Counts TestThing destructor runs; SetUp resets it for each test.
int g_destroyed = 0;

// IUnknown calls through ITestThing go to the owner via DECLARE_IUNKNOWN. Counting and deletion
// come from CUnknown's non-delegating methods.
class TestThing final : public ITestThing, public CUnknown
{
public:
    explicit TestThing(LPUNKNOWN outer) : CUnknown(L"Test thing", outer) {}
    ~TestThing() override { ++g_destroyed; }

    DECLARE_IUNKNOWN

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // A null ppv falls through to the base, which returns E_POINTER.
        if (ppv != nullptr && IsEqualIID(riid, IID_ITestThing))
            return GetInterface(static_cast<ITestThing*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    int STDMETHODCALLTYPE Value() override { return 42; }
    // Exposes the count so tests can check it without changing it.
    LONG References() const { return m_cRef; }
};

// How the next creation through the factory table behaves.
enum class Creation
{
    Normal,
    NullWithError,
    NullWithSuccess,
    ObjectWithError,
    Throws
};
// Read by CreateTestThing on each creation; SetUp puts it back to Normal.
Creation g_creation = Creation::Normal;

CUnknown* CALLBACK CreateTestThing(LPUNKNOWN outer, HRESULT* phr)
{
    // Each case drives one branch of CClassFactory::CreateInstance. NullWithError returns its hr,
    // and NullWithSuccess becomes E_OUTOFMEMORY. ObjectWithError has its object deleted and
    // returns E_ABORT, and Throws is caught as bad_alloc and becomes E_OUTOFMEMORY.
    switch (g_creation)
    {
    case Creation::NullWithError:
        *phr = E_ACCESSDENIED;
        return nullptr;
    case Creation::NullWithSuccess:
        return nullptr;
    case Creation::ObjectWithError:
        *phr = E_ABORT;
        return new TestThing(outer);
    case Creation::Throws:
        throw std::bad_alloc();
    case Creation::Normal:
        break;
    }
    return new TestThing(outer);
}

// An outer object that only counts what reaches it.
struct OuterUnknown : IUnknown
{
    int addRefs = 0;
    int releases = 0;
    int queries = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        ++queries;
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++addRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(++releases); }
};

} // namespace

// Defined at global scope to match the extern declarations that DllGetClassObject reads;
// g_cTemplates must equal the entry count.
CFactoryTemplate g_Templates[] = {{L"Test thing", &CLSID_TestThing, CreateTestThing}};
int g_cTemplates = 1;

namespace
{

class ComKit : public testing::Test
{
protected:
    void SetUp() override
    {
        g_destroyed = 0;
        g_creation = Creation::Normal;
        // The object count is module-wide and static, so any object leaked by an earlier test
        // would show here.
        ASSERT_EQ(CBaseObject::ObjectsActive(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(CBaseObject::ObjectsActive(), 0);
        EXPECT_FALSE(CClassFactory::IsLocked());
    }

    static IClassFactory* Factory()
    {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(DllGetClassObject(CLSID_TestThing, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }
};

TEST_F(ComKit, ObjectLivesUntilItsLastReferenceIsReleased)
{
    auto* thing = new TestThing(nullptr);
    EXPECT_EQ(thing->Name(), std::wstring(L"Test thing"));
    EXPECT_EQ(CBaseObject::ObjectsActive(), 1);
    // The count starts at 0, so the first AddRef returns 1.
    EXPECT_EQ(thing->NonDelegatingAddRef(), 1u);
    ITestThing* face = nullptr;
    ASSERT_EQ(thing->NonDelegatingQueryInterface(IID_ITestThing, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(thing->References(), 2);
    // face->AddRef forwards to the owner, which here is the object's own non-delegating unknown,
    // so it moves the same count.
    EXPECT_EQ(face->AddRef(), 3u);
    EXPECT_EQ(face->Release(), 2u);
    EXPECT_EQ(face->Release(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    // Releasing the last reference runs the destructor, seen through g_destroyed.
    EXPECT_EQ(thing->NonDelegatingRelease(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComKit, QueryInterfaceAnswersItsInterfacesOnly)
{
    auto* thing = new TestThing(nullptr);
    thing->NonDelegatingAddRef();
    struct Case
    {
        const IID* iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, S_OK}, {&IID_ITestThing, S_OK}, {&IID_IClassFactory, E_NOINTERFACE}};
    for (const Case& c : cases)
    {
        // Starts as its own address so a failed query that left it untouched would be caught by
        // the nullptr check.
        void* answer = &answer;
        EXPECT_EQ(thing->QueryInterface(*c.iid, &answer), c.expected);
        if (c.expected == S_OK)
            static_cast<IUnknown*>(answer)->Release();
        else
            EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(thing->NonDelegatingQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Each successful query above was released, so only the reference from the start remains.
    EXPECT_EQ(thing->References(), 1);

    // COM identity: the unknown reached from any interface is the same pointer.
    IUnknown* fromObject = nullptr;
    IUnknown* fromInterface = nullptr;
    thing->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromObject));
    // Through ITestThing the query forwards to the owner, which answers IUnknown with the same
    // non-delegating pointer.
    static_cast<ITestThing*>(thing)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInterface));
    EXPECT_EQ(fromObject, fromInterface);
    fromObject->Release();
    fromInterface->Release();
    thing->NonDelegatingRelease();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComKit, AggregatedObjectForwardsItsInterfacesToTheOuterObject)
{
    OuterUnknown outer;
    auto* inner = new TestThing(&outer);
    EXPECT_EQ(inner->GetOwner(), &outer);
    inner->NonDelegatingAddRef();
    ITestThing* face = nullptr;
    ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_ITestThing, reinterpret_cast<void**>(&face)), S_OK);
    // Only the outer object's count moved; the inner count stays 1, as checked below.
    EXPECT_EQ(outer.addRefs, 1); // GetInterface's AddRef went through the interface, to the owner
    void* other = nullptr;
    // The query goes to the outer object, which refuses, so the inner object's own ITestThing is
    // not given out through a forwarded call.
    EXPECT_EQ(face->QueryInterface(IID_ITestThing, &other), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    face->Release();
    EXPECT_EQ(outer.releases, 1);
    EXPECT_EQ(inner->References(), 1);
    inner->NonDelegatingRelease();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ComKit, ClassObjectIsFoundByClassIdAndAsksForAFactoryInterface)
{
    void* answer = &answer;
    EXPECT_EQ(DllGetClassObject(CLSID_Unknown, IID_IClassFactory, &answer), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(answer, nullptr);
    answer = &answer;
    EXPECT_EQ(DllGetClassObject(CLSID_TestThing, IID_ITestThing, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_TestThing, IID_IClassFactory, nullptr), E_POINTER);

    IUnknown* unknown = nullptr;
    // IID_IUnknown is accepted as well. The factory's count goes 1, then 2 after the query, then 1
    // and 0 on the two releases, and 0 deletes it.
    ASSERT_EQ(DllGetClassObject(CLSID_TestThing, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ComKit, FactoryCreatesObjectsAndDeletesOnesItCannotHandOut)
{
    IClassFactory* factory = Factory();
    ITestThing* thing = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(thing->Value(), 42);
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);

    void* answer = &answer;
    // An object is made and the query fails, so the factory's final release deletes it and
    // g_destroyed reaches 2.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, nullptr), E_POINTER);

    OuterUnknown outer;
    // With an outer object only IID_IUnknown is allowed, so the call fails before the template
    // function runs.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_ITestThing, &answer), E_NOINTERFACE);
    EXPECT_EQ(g_destroyed, 2); // refused before anything was made
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // The inner unknown's AddRef is non-delegating, so the outer object is not touched.
    EXPECT_EQ(outer.addRefs, 0); // the inner unknown counts for itself
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(g_destroyed, 3);
    factory->Release();
}

TEST_F(ComKit, FailedCreationsReportTheirCauseAndLeakNothing)
{
    struct Case
    {
        Creation creation;
        HRESULT expected;
    };
    const Case cases[] = {{Creation::NullWithError, E_ACCESSDENIED},
                          {Creation::NullWithSuccess, E_OUTOFMEMORY},
                          {Creation::ObjectWithError, E_ABORT},
                          {Creation::Throws, E_OUTOFMEMORY}};
    IClassFactory* factory = Factory();
    for (const Case& c : cases)
    {
        g_creation = c.creation;
        void* answer = &answer;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, &answer), c.expected);
        EXPECT_EQ(answer, nullptr);
        // The factory is the only live object, so every failed creation freed what it made.
        EXPECT_EQ(CBaseObject::ObjectsActive(), 1); // the factory alone
    }
    factory->Release();
}

TEST_F(ComKit, ModuleStaysLoadedWhileObjectsLiveOrTheServerIsLocked)
{
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* factory = Factory();
    // The factory derives from CBaseObject, so it alone keeps the module loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // the factory is an object of the module too
    ITestThing* thing = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestThing, reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    thing->Release();
    // The lock outlives both the factory and the object that took it.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE); // locked with no object alive
    factory = Factory();
    factory->LockServer(TRUE);
    factory->LockServer(FALSE);
    // Two locks and one unlock leave a count of 1, so the server stays locked.
    EXPECT_TRUE(CClassFactory::IsLocked());
    factory->LockServer(FALSE);
    factory->Release();
    // The count is back at 0 and no object is left, so the module may unload.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

} // namespace
