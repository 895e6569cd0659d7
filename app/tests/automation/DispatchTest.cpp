// The members of IBrevant through IDispatch from a C++ client, against the simulated interface.
#include "AutomationFixture.h"

#include <chrono>

#include "MemberCases.h"

using Halvex::VendorRequestCode;
namespace AnalogValue = Halvex::AnalogValue;
namespace GlobalValue = Halvex::GlobalValue;

namespace automation_test
{

// Reads desk's state block, changes it with CraftBlock, hands a copy to the caller if asked, and
// writes it back. Either stack step failing gives false.
bool AutomationFixture::UseCraftedBlock(Server& server, std::vector<uint8_t>* crafted)
{
    std::vector<uint8_t> block;
    if (!server.Stack().StateBlock("desk", block))
        return false;
    CraftBlock(block);
    if (crafted != nullptr)
        *crafted = block;
    return static_cast<bool>(server.Stack().SetStateBlock("desk", block));
}

namespace
{

using Clock = std::chrono::steady_clock;

// Whole milliseconds since start, truncated.
long Elapsed(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::vector<VARIANT> Ints(const std::vector<long>& values)
{
    std::vector<VARIANT> variants;
    for (long value : values)
        variants.push_back(Int(value));
    return variants;
}

// Failure label such as "AI_MicGain 3".
std::wstring Describe(const wchar_t* name, const std::vector<long>& arguments)
{
    std::wstring text = name;
    for (long argument : arguments)
        text += L" " + std::to_wstring(argument);
    return text;
}

// The page the front panel of "Nimbra 2 [00042]" recorded in the profile.
DWORD RecordedPage()
{
    DWORD page = 0;
    DWORD size = sizeof(page);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Halvex\\Brevant\\Nimbra 2 [00042]", L"page", RRF_RT_REG_DWORD,
                 nullptr, &page, &size);
    return page;
}

class DispatchTest : public AutomationFixture
{
};

// IsSampleRateSupported is a method, so it is called; every other case is a property get. None of
// them may send a vendor write.
TEST_F(DispatchTest, GettersReadTheRefreshedBlockAndIgnoreChannelsOutOfRange)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    ASSERT_TRUE(UseCraftedBlock(server));
    for (const GetterCase& c : GetterCases())
    {
        const bool method = std::wstring(c.name) == L"IsSampleRateSupported";
        CallResult result =
            method ? server.Call(c.name, Ints(c.arguments)) : server.Get(c.name, Ints(c.arguments));
        ASSERT_EQ(result.hr, S_OK) << Describe(c.name, c.arguments);
        EXPECT_EQ(result.Long(), c.expected) << Describe(c.name, c.arguments);
    }
    EXPECT_TRUE(server.VendorWrites().empty());
}

TEST_F(DispatchTest, SettersSendOneVendorRequestEach)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    // Drains the traffic of the server's start, so each VendorWrites below sees only the put
    // before it.
    server.Requests();
    for (const SetterCase& c : SetterCases())
    {
        CallResult result = server.Put(c.name, Ints(c.arguments), Int(c.value));
        ASSERT_EQ(result.hr, S_OK) << Describe(c.name, c.arguments);
        EXPECT_EQ(server.VendorWrites(), std::vector<std::string>{c.request})
            << Describe(c.name, c.arguments);
    }
}

TEST_F(DispatchTest, TheMapsTypesAndErrorsAreTheOnesClientsSee)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);

    CallResult connected = server.Get(L"IsConnected");
    EXPECT_EQ(V_VT(&connected.value), VT_BOOL);
    EXPECT_EQ(V_BOOL(&connected.value), VARIANT_TRUE);
    CallResult serial = server.Get(L"SerialNumber");
    EXPECT_EQ(V_VT(&serial.value), VT_I4);
    EXPECT_EQ(server.Get(L"Name").Text(), L"Nimbra 2");
    // Lookup ignores case: the lower-case name resolves to DISPID 25.
    EXPECT_EQ(server.Id(L"ai_micgain"), 25) << "names compare without case";
    EXPECT_EQ(server.Id(L"NoSuchMember"), DISPID_UNKNOWN);

    // Each read-only member refuses a put with DISP_E_EXCEPTION, the given scode and a fixed
    // description.
    for (const wchar_t* readOnly : {L"IsConnected", L"Name", L"SerialNumber", L"NumMixes", L"AI_NumChannels",
                                    L"AO_NumChannels", L"FirmwareVersion"})
    {
        CallResult put = server.Put(readOnly, {}, Int(1));
        EXPECT_EQ(put.hr, DISP_E_EXCEPTION) << readOnly;
        EXPECT_EQ(put.exception.scode, static_cast<SCODE>(0x800A017F)) << readOnly;
        ASSERT_NE(put.exception.bstrDescription, nullptr);
        EXPECT_EQ(std::wstring(put.exception.bstrDescription), L"The property is read-only.") << readOnly;
    }

    // AI_MicGain takes exactly one argument; none or two give DISP_E_BADPARAMCOUNT.
    EXPECT_EQ(server.Get(L"AI_MicGain").hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(server.Get(L"AI_MicGain", Ints({0, 1})).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(server.Put(L"SRC", {}, Int(1)).hr, S_OK);
    // A put without a value is refused with DISP_E_PARAMNOTOPTIONAL, while the same put with a
    // value succeeds.
    EXPECT_EQ(server.Invoke(server.Id(L"SRC"), DISPATCH_PROPERTYPUT, {}, nullptr).hr,
              DISP_E_PARAMNOTOPTIONAL);
    // ShowInputs is a method, so a put on it finds no member. An unknown DISPID such as 99 fails
    // the same way.
    EXPECT_EQ(server.Put(L"ShowInputs", {}, Int(1)).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(server.Invoke(99, DISPATCH_PROPERTYGET, {}, nullptr).hr, DISP_E_MEMBERNOTFOUND);

    // Arguments are converted to the map's types; one that cannot be names its position.
    server.Requests();
    // The texts "3" and "20" become the channel 3 and the gain 20 of one MicGain request.
    CallResult text = server.Put(L"AI_MicGain", {Text(L"3")}, Text(L"20"));
    EXPECT_EQ(text.hr, S_OK);
    EXPECT_EQ(server.VendorWrites(),
              std::vector<std::string>{Vendor(VendorRequestCode::Analog, AnalogValue::MicGain, 3, {20})});
    CallResult mismatch = server.Put(L"AI_MicGain", {Text(L"three")}, Int(20));
    EXPECT_EQ(mismatch.hr, DISP_E_TYPEMISMATCH);
    // The same unconvertible first argument is reported as 1 for the put here and as 0 for the get
    // below.
    EXPECT_EQ(mismatch.argumentError, 1u);
    // 99999999999 does not fit in 32 bits.
    CallResult overflow = server.Get(L"AI_MicGain", {Text(L"99999999999")});
    EXPECT_EQ(overflow.hr, DISP_E_OVERFLOW);
    EXPECT_EQ(overflow.argumentError, 0u);
    // None of the failed calls sent anything.
    EXPECT_TRUE(server.VendorWrites().empty());
}

TEST_F(DispatchTest, OutputCountFollowsTheFirmwaresLayout)
{
    // A Nimbra 1 runs firmware of the older layout, whose output count has three bits.
    const struct
    {
        const char* preset;
        long expected;
    } cases[] = {{"nimbra1", 2}, {"nimbra2", 10}};
    for (const auto& c : cases)
    {
        Server server(std::string(R"({"name": "desk", "serial": "00042", "preset": ")") + c.preset + "\"}");
        ASSERT_NE(server.Object(), nullptr) << c.preset;
        // 0x0A is binary 1010. Kept to three low bits it gives 2 on nimbra1, while nimbra2 reads
        // the full 10.
        ASSERT_TRUE(server.Stack().SetStateBytes("desk", 56, {0x0A}));
        // The count is cached: a fresh getter brings the new block.
        server.Get(L"SRC");
        EXPECT_EQ(server.Get(L"AO_NumChannels").Long(), c.expected) << c.preset;
    }
}

TEST_F(DispatchTest, FirmwareRevisionIsPrintedUnsigned)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    std::vector<uint8_t> block;
    ASSERT_TRUE(server.Stack().StateBlock("desk", block));
    // Major from bytes 0–1 and minor from bytes 2–3, both little-endian, with the minor padded
    // with a "0" when byte 2 is below 10. The third part comes from bytes 4–7; the uint32_t cast
    // keeps the shift of byte 7 from going through a signed int.
    EXPECT_EQ(server.Get(L"FirmwareVersion").Text(),
              std::to_wstring(block[0] | block[1] << 8) + L"." + (block[2] < 10 ? L"0" : L"") +
                  std::to_wstring(block[2] | block[3] << 8) + L"." +
                  std::to_wstring(block[4] | block[5] << 8 | block[6] << 16 |
                                  static_cast<uint32_t>(block[7]) << 24));
    ASSERT_TRUE(server.Stack().SetStateBytes("desk", 0, {3, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The version is cached: a fresh getter brings the new block.
    server.Get(L"SRC");
    // Bytes {3,0,7,0,FF,FF,FF,FF} give 3, then "07", then 0xFFFFFFFF printed as 4294967295 rather
    // than -1.
    EXPECT_EQ(server.Get(L"FirmwareVersion").Text(), L"3.07.4294967295");
}

TEST_F(DispatchTest, SampleRateAndBufferSize)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    EXPECT_EQ(server.Put(L"SampleRate", {}, Int(44100)).hr, S_OK);
    EXPECT_EQ(server.Get(L"SampleRate").Long(), 44100);
    server.Requests();

    // A rate the interface does not offer sends nothing and reads the rate a thousand times.
    const auto start = Clock::now();
    // An unoffered rate still answers S_OK but takes at least a second, sends no request beginning
    // with "2101", and leaves 44100 in place.
    EXPECT_EQ(server.Put(L"SampleRate", {}, Int(12345)).hr, S_OK);
    EXPECT_GE(Elapsed(start), 1000);
    for (const std::string& request : server.Requests())
        EXPECT_NE(request.substr(0, 4), "2101") << request;
    EXPECT_EQ(server.Get(L"SampleRate").Long(), 44100);

    EXPECT_EQ(server.Put(L"BufferSize", {}, Int(256)).hr, S_OK);
    EXPECT_EQ(server.Get(L"BufferSize").Long(), 256);
    EXPECT_EQ(server.Put(L"BufferSize", {}, Int(512)).hr, S_OK);
    EXPECT_EQ(server.Get(L"BufferSize").Long(), 512);
    // Sizes above 16 bits are set to the largest one rather than cut to their low bits.
    EXPECT_EQ(server.Put(L"BufferSize", {}, Int(65536 + 256)).hr, S_OK);
    // 65536 + 256 = 65792 is set as 65535, not as its low bits 256.
    EXPECT_EQ(server.Get(L"BufferSize").Long(), 65535);
}

TEST_F(DispatchTest, PanelPagesAndPosition)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    EXPECT_EQ(server.Call(L"ShowOutputs").hr, S_OK);
    // The recorded page follows each call: ShowOutputs 115, ShowMix 1 gives 117, ShowMix 0 gives
    // 116, ShowInputs 114.
    EXPECT_EQ(RecordedPage(), 115u);
    EXPECT_EQ(server.Call(L"ShowMix", Ints({1})).hr, S_OK);
    EXPECT_EQ(RecordedPage(), 117u);
    // Mixes outside the route table change nothing.
    for (long mix : {-1L, 4L, 1000L})
    {
        EXPECT_EQ(server.Call(L"ShowMix", Ints({mix})).hr, S_OK);
        EXPECT_EQ(RecordedPage(), 117u) << mix;
    }
    EXPECT_EQ(server.Call(L"ShowMix", Ints({0})).hr, S_OK);
    EXPECT_EQ(RecordedPage(), 116u);
    EXPECT_EQ(server.Call(L"ShowInputs").hr, S_OK);
    EXPECT_EQ(RecordedPage(), 114u);

    // Setting Left keeps Top and setting Top keeps Left. The server's panel, found by its caption,
    // ends up at 123, 77 on screen.
    const long top = server.Get(L"Top").Long();
    EXPECT_EQ(server.Put(L"Left", {}, Int(123)).hr, S_OK);
    EXPECT_EQ(server.Get(L"Left").Long(), 123);
    EXPECT_EQ(server.Get(L"Top").Long(), top);
    EXPECT_EQ(server.Put(L"Top", {}, Int(77)).hr, S_OK);
    EXPECT_EQ(server.Get(L"Top").Long(), 77);
    EXPECT_EQ(server.Get(L"Left").Long(), 123);
    HWND panel = FindWindowW(nullptr, L"Nimbra 2 [00042]");
    ASSERT_NE(panel, nullptr);
    RECT rect{};
    GetWindowRect(panel, &rect);
    EXPECT_EQ(rect.left, 123);
    EXPECT_EQ(rect.top, 77);
}

TEST_F(DispatchTest, LoadRefusesMissingPathsAndSaveStoresTheSettings)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    server.Requests();
    // A null BSTR, an empty text and a missing file each return VARIANT_FALSE with S_OK, and none
    // sends anything.
    for (VARIANT path : {Text(nullptr), Text(L""), Text(L"Z:\\no\\such\\file.xml")})
    {
        CallResult load = server.Call(L"Load", {path});
        EXPECT_EQ(load.hr, S_OK);
        EXPECT_EQ(V_VT(&load.value), VT_BOOL);
        EXPECT_EQ(V_BOOL(&load.value), VARIANT_FALSE);
    }
    EXPECT_TRUE(server.VendorWrites().empty());

    const auto start = Clock::now();
    EXPECT_EQ(server.Call(L"Save").hr, S_OK);
    // Save takes at least 50 ms and sends exactly one SaveSettings request.
    EXPECT_GE(Elapsed(start), 50);
    EXPECT_EQ(server.VendorWrites(),
              std::vector<std::string>{Vendor(VendorRequestCode::Global, GlobalValue::SaveSettings, 0, {})});
}

TEST_F(DispatchTest, ModeChangeIsSentAndTheInterfaceComesBack)
{
    Server server(OneInterface);
    ASSERT_NE(server.Object(), nullptr);
    server.Requests();
    EXPECT_EQ(server.Put(L"Mode", {}, Int(1)).hr, S_OK);
    const std::vector<std::string> writes = server.VendorWrites();
    // Only the first write is checked, so more may follow it.
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), Vendor(VendorRequestCode::Global, GlobalValue::Mode, 0, {1}));
}

TEST_F(DispatchTest, WithoutInterfaceGettersGiveNothingAndShowRestoresTheManager)
{
    // With an empty scenario the object is still created. Getters give 0, false or fixed texts,
    // and puts and Save still succeed.
    Server server("");
    ASSERT_NE(server.Object(), nullptr);
    CallResult connected = server.Get(L"IsConnected");
    EXPECT_EQ(V_BOOL(&connected.value), VARIANT_FALSE);
    EXPECT_EQ(server.Get(L"Name").Text(), L"Device not connected");
    EXPECT_EQ(server.Get(L"FirmwareVersion").Text(), L"");
    for (const wchar_t* name :
         {L"SampleRate", L"SerialNumber", L"NumMixes", L"BufferSize", L"SRC", L"Top", L"Mode"})
        EXPECT_EQ(server.Get(name).Long(), 0) << name;
    EXPECT_EQ(server.Get(L"AI_MicGain", Ints({0})).Long(), 0);
    EXPECT_EQ(server.Put(L"SRC", {}, Int(1)).hr, S_OK);
    CallResult load = server.Call(L"Load", {Text(L"Z:\\any.xml")});
    EXPECT_EQ(V_BOOL(&load.value), VARIANT_FALSE);
    const auto start = Clock::now();
    EXPECT_EQ(server.Call(L"Save").hr, S_OK);
    EXPECT_GE(Elapsed(start), 50);

    HANDLE process = server.OpenProcessHandle();
    ASSERT_NE(process, nullptr);
    // The server's manager window is found through its process id. Show must make it visible again
    // after it was hidden.
    const HWND manager = ManagerWindowOf(GetProcessId(process));
    CloseHandle(process);
    ASSERT_NE(manager, nullptr);
    ShowWindow(manager, SW_HIDE);
    ASSERT_FALSE(IsWindowVisible(manager));
    EXPECT_EQ(server.Call(L"Show").hr, S_OK);
    EXPECT_TRUE(IsWindowVisible(manager));
}

} // namespace

} // namespace automation_test
