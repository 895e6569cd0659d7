// The server's registration switches, the registration at every plain start, and the registered type
// library as clients read it.
#include "AutomationFixture.h"

#include <map>

#include <halvex/Guids.h>

namespace automation_test
{

namespace
{

// StringFromGUID2 writes the braced form, 38 characters plus its terminator, so 40 characters
// suffice; the text is also what the ProgID's CLSID value must hold.
std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Key paths under the classes root, built once during static initialisation from the braced GUID
// text.
const std::wstring ClassKey = L"CLSID\\" + GuidText(Halvex::AutomationClass);
const std::wstring LibraryKey = L"TypeLib\\" + GuidText(Halvex::AutomationTypeLibrary);
const std::wstring InterfaceKey = L"Interface\\" + GuidText(Halvex::AutomationDispInterface);
constexpr wchar_t ProgId[] = L"Brevant.Application";

// Cuts at the last backslash, so a path ending in folder\name.exe gives the path up to folder;
// with no backslash find_last_of returns npos and the whole path comes back.
std::wstring Folder(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

// Compares the exact subkey lists, so an extra or missing subkey fails, not only a wrong value.
// LocalServer32 holds the program path in quotes while the win64 value holds it bare, and HELPDIR
// must be the program's folder.
void ExpectRegistered()
{
    EXPECT_EQ(ClassesTree(ClassKey), (std::vector<std::wstring>{L"LocalServer32", L"ProgID"}));
    EXPECT_EQ(ClassesValue(ClassKey).value, ProgId);
    EXPECT_EQ(ClassesValue(ClassKey + L"\\LocalServer32").value, L"\"" + ServerProgram() + L"\"");
    EXPECT_EQ(ClassesValue(ClassKey + L"\\ProgID").value, ProgId);
    EXPECT_EQ(ClassesTree(ProgId), std::vector<std::wstring>{L"CLSID"});
    EXPECT_EQ(ClassesValue(ProgId).value, ProgId);
    EXPECT_EQ(ClassesValue(std::wstring(ProgId) + L"\\CLSID").value, GuidText(Halvex::AutomationClass));
    // The 1.0 and 409 parts match the version and locale that LoadRegTypeLib requests in the type
    // library test.
    EXPECT_EQ(ClassesTree(LibraryKey), (std::vector<std::wstring>{L"1.0", L"1.0\\409", L"1.0\\409\\win64",
                                                                  L"1.0\\FLAGS", L"1.0\\HELPDIR"}));
    EXPECT_EQ(ClassesValue(LibraryKey + L"\\1.0").value, L"Brevant");
    EXPECT_EQ(ClassesValue(LibraryKey + L"\\1.0\\409\\win64").value, ServerProgram());
    EXPECT_EQ(ClassesValue(LibraryKey + L"\\1.0\\HELPDIR").value, Folder(ServerProgram()));
    EXPECT_EQ(ClassesValue(InterfaceKey).value, L"IBrevant");
}

// Covers the class, ProgID, type library and interface keys; a failure streams the name of the key
// still present.
void ExpectUnregistered()
{
    for (const std::wstring& key : {ClassKey, std::wstring(ProgId), LibraryKey, InterfaceKey})
        EXPECT_FALSE(ClassesValue(key).exists) << key;
}

class RegistrationTest : public AutomationFixture
{
};

// Each pair runs its unregister switch first, so every iteration starts from no keys and ends
// registered; the uppercase -UNREGISTER and the dash prefix must work as well as the slash forms.
TEST_F(RegistrationTest, SwitchesWriteAndRemoveExactlyTheServersKeys)
{
    const struct
    {
        const wchar_t* registerSwitch;
        const wchar_t* unregisterSwitch;
    } cases[] = {
        {L"/Regserver", L"/Unregserver"},
        {L"-register", L"-UNREGISTER"},
        {L"/RegserverPerUser", L"/UnregisterPerUser"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.registerSwitch);
        EXPECT_EQ(RunServerSwitch(c.unregisterSwitch), 0u);
        ExpectUnregistered();
        EXPECT_EQ(RunServerSwitch(c.registerSwitch), 0u);
        ExpectRegistered();
    }
}

TEST_F(RegistrationTest, APlainStartRegistersAgainAndAnEmbeddedOneDoesNot)
{
    // Removing the keys first means any keys present afterwards were written by the plain start.
    ASSERT_EQ(RunServerSwitch(L"/Unregserver"), 0u);
    brevant_test::UseScenario("");
    {
        // The embedded instance exists only in this inner scope, so its object is destroyed before
        // the plain start; waiting for its manager window means the keys are checked after it has
        // come up.
        auto embedded = brevant_test::BrevantProcess::Start(L"-Embedding", ServerProgram());
        ASSERT_NE(embedded, nullptr);
        ASSERT_NE(embedded->Manager(), nullptr);
        ExpectUnregistered();
    }
    auto plain = brevant_test::BrevantProcess::Start(L"", ServerProgram());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->Manager(), nullptr);
    ExpectRegistered();
    // The plain instance must end with exit code 0 when closed.
    EXPECT_EQ(plain->Close(), 0u);
}

TEST_F(RegistrationTest, TheTypeLibraryNamesEveryMemberWithItsDispid)
{
    ITypeLib* library = nullptr;
    // Loads the library through its registration, so this needs the keys ExpectRegistered checks,
    // with version 1.0 and locale 0x409 matching the registered ones.
    ASSERT_EQ(LoadRegTypeLib(Halvex::AutomationTypeLibrary, 1, 0, 0x0409, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, 0x0409u);
    EXPECT_EQ(attributes->syskind, SYS_WIN64);
    library->ReleaseTLibAttr(attributes);
    // Two type infos: the coclass and the dispinterface.
    EXPECT_EQ(library->GetTypeInfoCount(), 2u);

    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(Halvex::AutomationClass, &coclass), S_OK);
    TYPEATTR* coclassAttributes = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&coclassAttributes), S_OK);
    EXPECT_EQ(coclassAttributes->typekind, TKIND_COCLASS);
    EXPECT_TRUE(coclassAttributes->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(coclassAttributes);
    BSTR coclassName = nullptr;
    // MEMBERID_NIL asks for the documentation of the type itself, here its name.
    coclass->GetDocumentation(MEMBERID_NIL, &coclassName, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::wstring(coclassName), L"Brevant");
    SysFreeString(coclassName);
    INT implementationFlags = 0;
    // Implemented type 0 must carry the default flag; its referenced type info is compared with
    // the dispinterface below.
    EXPECT_EQ(coclass->GetImplTypeFlags(0, &implementationFlags), S_OK);
    EXPECT_TRUE(implementationFlags & IMPLTYPEFLAG_FDEFAULT);
    HREFTYPE reference = 0;
    ITypeInfo* defaultInterface = nullptr;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &reference), S_OK);
    ASSERT_EQ(coclass->GetRefTypeInfo(reference, &defaultInterface), S_OK);
    coclass->Release();

    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(Halvex::AutomationDispInterface, &info), S_OK);
    // Compares pointers, so this passes only when the library hands out the same ITypeInfo object
    // for the default interface and for the GUID lookup.
    EXPECT_EQ(info, defaultInterface);
    defaultInterface->Release();
    TYPEATTR* type = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDISPATCHABLE);

    // Every member: its dispid, its type (result or property) and its parameters' names and types.
    struct Member
    {
        // VT_EMPTY remains when a name has only a put function; writable is set by a non-read-only
        // variable or by any INVOKE_PROPERTYPUT function.
        VARTYPE type = VT_EMPTY;
        std::vector<std::pair<std::wstring, VARTYPE>> parameters;
        bool writable = false;
    };
    // operator[] creates the entry on first use, so a property's get and put functions and any
    // variable of the same name fold into one entry keyed by name.
    std::map<std::wstring, std::pair<MEMBERID, Member>> members;
    for (UINT i = 0; i < type->cVars; ++i)
    {
        VARDESC* variable = nullptr;
        ASSERT_EQ(info->GetVarDesc(i, &variable), S_OK);
        BSTR name = nullptr;
        UINT count = 0;
        info->GetNames(variable->memid, &name, 1, &count);
        Member& member = members[name].second;
        members[name].first = variable->memid;
        member.type = variable->elemdescVar.tdesc.vt;
        // A dispinterface variable counts as writable unless VARFLAG_FREADONLY is set.
        member.writable = (variable->wVarFlags & VARFLAG_FREADONLY) == 0;
        SysFreeString(name);
        info->ReleaseVarDesc(variable);
    }
    for (UINT i = 0; i < type->cFuncs; ++i)
    {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &function), S_OK);
        BSTR names[4] = {};
        UINT count = 0;
        // Slot 0 receives the member name and slots 1 to 3 its parameter names; count tells how
        // many slots were filled.
        info->GetNames(function->memid, names, 4, &count);
        Member& member = members[names[0]].second;
        members[names[0]].first = function->memid;
        // A put function only marks the member writable, leaving the type and parameters from the
        // get function untouched whichever of the two comes first.
        if (function->invkind == INVOKE_PROPERTYPUT)
            member.writable = true;
        else
        {
            member.type = function->elemdescFunc.tdesc.vt;
            // A parameter beyond the returned names is recorded with an empty name, so the
            // expected lists must match the names the library gives.
            for (SHORT p = 0; p < function->cParams; ++p)
                member.parameters.emplace_back(static_cast<UINT>(p + 1) < count ? names[p + 1] : L"",
                                               function->lprgelemdescParam[p].tdesc.vt);
        }
        // Unfilled slots are still null from the zero initialisation, and SysFreeString does
        // nothing with null.
        for (BSTR name : names)
            SysFreeString(name);
        info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(type);
    info->Release();
    library->Release();

    using P = std::vector<std::pair<std::wstring, VARTYPE>>;
    // Parameter list shared by every per-channel member below.
    const P channel = {{L"channel", VT_I4}};
    const struct
    {
        const wchar_t* name;
        MEMBERID id;
        VARTYPE type;
        P parameters;
        bool writable;
    } expected[] = {
        {L"IsConnected", 1, VT_BOOL, {}, true},
        {L"Name", 2, VT_BSTR, {}, true},
        {L"SerialNumber", 3, VT_UI2, {}, true},
        {L"SampleRate", 4, VT_I4, {}, true},
        {L"IsSampleRateSupported", 5, VT_BOOL, {{L"SampleRate", VT_UI4}}, false},
        {L"ShowInputs", 6, VT_VOID, {}, false},
        {L"ShowOutputs", 7, VT_VOID, {}, false},
        {L"ShowMix", 8, VT_VOID, {{L"mix", VT_I4}}, false},
        {L"NumMixes", 9, VT_I4, {}, true},
        {L"SRC", 10, VT_I4, {}, true},
        {L"FpMeters", 11, VT_I4, {}, true},
        {L"LedBrightness", 12, VT_I4, {}, true},
        {L"ClockOut", 13, VT_I4, {}, true},
        {L"SyncSource", 14, VT_I4, {}, true},
        {L"Mode", 15, VT_I4, {}, true},
        {L"Top", 16, VT_I4, {}, true},
        {L"Left", 17, VT_I4, {}, true},
        {L"IsIdentified", 18, VT_I4, {}, true},
        {L"AI_NumChannels", 19, VT_I4, {}, true},
        {L"AI_Type", 20, VT_I4, channel, true},
        {L"AI_PhantomPower", 21, VT_I4, channel, true},
        {L"AI_Clipshield", 22, VT_I4, channel, true},
        {L"AI_PhaseReversed", 23, VT_I4, channel, true},
        {L"AI_Filter", 24, VT_I4, channel, true},
        {L"AI_MicGain", 25, VT_I4, channel, true},
        {L"AI_InstGain", 26, VT_I4, channel, true},
        {L"AI_MidPlusSide", 27, VT_I4, {{L"pair", VT_I4}}, true},
        {L"AI_LineLevel", 28, VT_I4, channel, true},
        {L"DI_Type", 29, VT_I4, {}, true},
        {L"AO_NumChannels", 30, VT_I4, {}, true},
        {L"AO_LineLevel", 31, VT_I4, channel, true},
        {L"AO_VolSelect", 32, VT_I4, channel, true},
        {L"DO_VolSelect", 33, VT_I4, {}, true},
        {L"DO_Type", 34, VT_I4, {}, true},
        {L"DO_BitDepth", 35, VT_I4, {}, true},
        {L"DO_SampleRate", 36, VT_I4, {}, true},
        {L"DO_SyncSource", 37, VT_I4, {}, true},
        {L"Vol_Lock", 38, VT_I4, {}, true},
        {L"Vol_Mute", 39, VT_I4, {}, true},
        {L"Vol_EncoderPosition", 40, VT_I4, {}, true},
        {L"AI_Pad", 41, VT_I4, channel, true},
        {L"Show", 42, VT_VOID, {}, false},
        {L"Load", 43, VT_BOOL, {{L"path", VT_BSTR}}, false},
        {L"BufferSize", 44, VT_I4, {}, true},
        {L"FirmwareVersion", 45, VT_BSTR, {}, true},
        {L"Save", 46, VT_VOID, {}, false},
    };
    // The size check catches members outside the table, because the loop below only looks up the
    // 46 expected names.
    EXPECT_EQ(members.size(), 46u);
    for (const auto& e : expected)
    {
        const auto found = members.find(e.name);
        // ASSERT stops at the first missing name, since the checks after it would read through the
        // end iterator.
        ASSERT_NE(found, members.end()) << e.name;
        EXPECT_EQ(found->second.first, e.id) << e.name;
        EXPECT_EQ(found->second.second.type, e.type) << e.name;
        EXPECT_EQ(found->second.second.parameters, e.parameters) << e.name;
        EXPECT_EQ(found->second.second.writable, e.writable) << e.name;
    }
}

} // namespace

} // namespace automation_test
