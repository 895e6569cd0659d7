// Vorq::Device end to end: through the simulated seam, the kernel driver and the simulated interface
// of vq_simstack, down to the USB control requests in the stack's request log.
#include <devicelib/Device.h>

#include <dbt.h>
#include <functional>
#include <gtest/gtest.h>
#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <vq/sim/Hex.h>
#include <vq/sim/SimStackApi.h>

#include "BlockBuilder.h"
#include "RequestLogFile.h"

using devicelib_test::BlockBuilder;
namespace Layout = Halvex::StateBlockLayout;

namespace
{

// Builds the state block the "desk" interface starts from: firmware 1.5.3, master volume byte
// 0x5C, 8 analog inputs, 10 analog outputs and three routes, each carrying the same ten sources.
// Later tests read these values back, so changing a byte here changes their expectations. For
// example, the master byte 0x5C is expected to read as volume 28 with mute on.
StateBlock DeskBlock()
{
    return BlockBuilder()
        .Firmware(1, 5, 3)
        .Byte(Layout::MasterVolume, 0x5C)
        .Byte(Layout::AnalogInput + Layout::AnalogInputField::Count, 0x08)
        .Byte(Layout::AnalogOutput + Layout::AnalogOutputField::Count, 0x0A)
        .Route(0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19})
        .Route(1, 2, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19})
        .Route(4, 18, {0, 1, 2, 3, 4, 5, 6, 7, 18, 19});
}

using UsbRequest = sim_test::LoggedRequest;

// Fixture that gives each test a fresh simulated stack with two interfaces, "desk" and "rack", and
// the device paths the seam enumerates for them.
class SimStackTest : public ::testing::Test
{
protected:
    // Any failed step stops the test before it opens a device, since every test indexes paths[0]
    // and one also uses paths[1].
    void SetUp() override
    {
        // Reset first, so the interfaces, unplugged state and request log of an earlier test are
        // gone before the new scenario loads.
        ASSERT_TRUE(VqSimReset());
        const StateBlock block = DeskBlock();
        // The desk gets the full state block as hex, an identity, three rates and two capture
        // channel names. The rack gets only a preset, a product id and an identity, so tests read
        // no more than its model and serial.
        nlohmann::json scenario = {
            {"interfaces",
             {{{"name", "desk"},
               {"preset", "nimbra2"},
               {"product", "Halvex Nimbra 2"},
               {"stateBlock", vq::sim::HexString(block.bytes.data(), block.bytes.size())},
               {"identity", "2a00000200000000"},
               {"rates", {{44100, 44100, 0}, {48000, 48000, 0}, {96000, 96000, 0}}},
               {"captureChannelNames", {"Mic 1", "Mic 2"}}},
              {{"name", "rack"},
               {"preset", "ombrel"},
               {"productId", 0x0107},
               {"identity", "0700000700000000"}}}}};
        // The whole scenario is passed as one JSON string; a rejected load fails the test here.
        ASSERT_TRUE(VqSimLoadScenario(scenario.dump().c_str()));
        // Tests treat paths[0] as the desk and paths[1] as the rack, so they depend on enumeration
        // keeping the scenario's order.
        ASSERT_TRUE(Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, paths));
        ASSERT_EQ(paths.size(), 2u);
    }

    // The result is not checked here; SetUp resets again before the next scenario loads.
    void TearDown() override { VqSimReset(); }

    // The control requests the interfaces received, in order.
    std::vector<UsbRequest> Requests() { return sim_test::ReadRequestLog(); }

    // The vendor OUT requests (bmRequestType 0x41) that one interface received, in order.
    std::vector<UsbRequest> VendorWrites(const std::string& interfaceName)
    {
        // Each call re-reads the whole log, so the result holds every write since the last reset,
        // not only new ones. Callers compare counts taken before and after a call.
        std::vector<UsbRequest> writes;
        // rfind at position 0 only tests whether setup starts with "41", the hex of the request
        // type byte.
        for (UsbRequest& request : Requests())
            if (request.interfaceName == interfaceName && request.setup.rfind("41", 0) == 0)
                writes.push_back(std::move(request));
        return writes;
    }

    std::vector<std::wstring> paths;
};

// No ReadState call comes before the getters, so opening the device must already fill in model,
// serial, firmware, volume and routes.
TEST_F(SimStackTest, DeviceReadsWhatTheInterfaceReports)
{
    Vorq::Device desk(paths[0].c_str());
    EXPECT_EQ(desk.GetModel(), 2);
    EXPECT_EQ(desk.GetSerialNumber(), 42);
    // The display name is the scenario's product name followed by the serial padded to five
    // digits: serial 42 shows as 00042.
    EXPECT_EQ(desk.DisplayName(), L"Halvex Nimbra 2 [00042]");
    EXPECT_EQ(desk.GetFirmwareVersion().minor, 5);
    EXPECT_EQ(desk.GetMasterVolume(), 28);
    EXPECT_TRUE(desk.IsMasterMuted());
    EXPECT_EQ(desk.analog.GetInputCount(), 8);
    EXPECT_EQ(desk.analog.GetOutputCount(), 10);
    ASSERT_EQ(desk.GetRouteCount(), 3u);
    EXPECT_EQ(desk.FindRoute(OutputKind::Headphones, 0)->GetRecordIndex(), 4u);
    // Each route was built with ten sources; the tenth, index 9, must read as a playback source.
    EXPECT_EQ(desk.GetRoute(1)->GetSourceCount(), 10u);
    EXPECT_EQ(desk.GetRoute(1)->GetSourceKind(9), SourceKind::Playback);

    // Both reads made while opening the device must appear in the log as vendor device-to-host
    // requests (type 0xC1). The flags use |= so repeats and order do not matter.
    const auto requests = Requests();
    ASSERT_GE(requests.size(), 2u);
    bool identitySeen = false;
    bool blockSeen = false;
    for (const UsbRequest& request : requests)
    {
        identitySeen |= request.setup == "c100310040000800";
        blockSeen |= request.setup == "c101000000002404";
    }
    EXPECT_TRUE(identitySeen);
    EXPECT_TRUE(blockSeen);

    // The rack is opened only for its model and serial; its scenario gives no state block.
    Vorq::Device rack(paths[1].c_str());
    EXPECT_EQ(rack.GetModel(), 7);
    EXPECT_EQ(rack.GetSerialNumber(), 7);
}

// One setter call and the exact USB request it must cause. setup holds the eight setup bytes as
// hex; data holds the payload as hex, empty when nothing is sent.
struct UsbCase
{
    const char* name;
    std::function<bool(Vorq::Device&)> call;
    const char* setup;
    const char* data;
};

// All cases run in order on one device, so each check looks only at the newest vendor write to the
// desk.
TEST_F(SimStackTest, SettersReachTheInterfaceByteExact)
{
    Vorq::Device desk(paths[0].c_str());
    // The last two setup bytes are wLength, little-endian, and must match data: "0100" goes with
    // one byte such as "01", "0000" with the empty save payload, "0200" with a two-byte gain.
    // Gains are sent as 16-bit little-endian two's complement, so -256 (0xFF00) goes out as
    // "00ff". Pan 40 goes out as "28", and master gain -1000 goes out as the single byte 0x19.
    const UsbCase cases[] = {
        {"master mute", [](Vorq::Device& d) { return d.SetMasterMute(1); }, "4101080000000100", "01"},
        {"master volume gain", [](Vorq::Device& d) { return d.SetMasterVolumeGain(-1000); },
         "4101070000000100", "19"},
        {"save settings", [](Vorq::Device& d) { return d.SaveSettings(); }, "41010e0000000000", ""},
        {"kestrum", [](Vorq::Device& d) { return d.SetKestrum(1); }, "41020e0000000100", "01"},
        {"mid plus side", [](Vorq::Device& d) { return d.analog.SetMidPlusSide(2, 1); }, "4102070002000100",
         "01"},
        {"mic gain", [](Vorq::Device& d) { return d.analog.SetMicGain(5, 0x30); }, "4102090005000100", "30"},
        {"digital rate", [](Vorq::Device& d) { return d.digital.SetDigitalOutRate(4); }, "4103040000000100",
         "04"},
        {"adat volume", [](Vorq::Device& d) { return d.adat.SetAdatVolumeAssigned(3, 1); },
         "4105010003000100", "01"},
        {"route gain", [](Vorq::Device& d) { return d.GetRoute(1)->SetGain(-256); },
         "41040100"
         "01ff"
         "0200",
         "00ff"},
        {"source gain", [](Vorq::Device& d) { return d.GetRoute(0)->SetSourceGain(9, -256); },
         "4104010000130200", "00ff"},
        {"pair linked", [](Vorq::Device& d) { return d.GetRoute(0)->SetPairLinked(4, 1); },
         "4104070000090100", "01"},
        {"source pan", [](Vorq::Device& d) { return d.GetRoute(1)->SetSourcePan(3, 40); }, "4104050001030100",
         "28"},
    };
    for (const UsbCase& c : cases)
    {
        // Counting before and after proves each setter sends exactly one vendor write, not zero or
        // several, before its bytes are compared.
        const size_t before = VendorWrites("desk").size();
        EXPECT_TRUE(c.call(desk)) << c.name;
        const auto requests = VendorWrites("desk");
        // ASSERT stops at the first miscount; otherwise back() would compare an unrelated request.
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        EXPECT_EQ(requests.back().setup, c.setup) << c.name;
        EXPECT_EQ(requests.back().data, c.data) << c.name;
    }
}

// A setter paired with a check on the device's cached state that holds only once the setting has
// taken effect.
struct ChangeCase
{
    const char* name;
    std::function<bool(Vorq::Device&)> set;
    std::function<bool(Vorq::Device&)> shows;
};

// Every case runs on one device and the stack keeps each change, so the cases build on each other.
// Each must set a value different from what the block or an earlier case left. "master mute off"
// relies on DeskBlock starting muted, and "headphones follow themselves" undoes the link made by
// the case before it.
TEST_F(SimStackTest, EverySettingShowsInTheNextStateBlock)
{
    Vorq::Device desk(paths[0].c_str());
    // Captured by reference in the last two cases; it finds the headphones route afresh on every
    // call, including after each ReadState.
    const auto headphones = [](Vorq::Device& d) { return d.FindRoute(OutputKind::Headphones, 0); };
    // Some checks compare the value after its round trip, not the value sent: master gain -1000
    // must read back as volume 25 and gain -1024. Some also check a side effect, such as pad off
    // after phantom power, or the input count still 8 after mid plus side.
    const ChangeCase cases[] = {
        {"sync source", [](auto& d) { return d.SetSyncSource(2); },
         [](auto& d) { return d.GetSyncSource() == 2; }},
        {"src", [](auto& d) { return d.SetSrc(1); }, [](auto& d) { return d.GetSrc() == 1; }},
        {"clock out", [](auto& d) { return d.SetClockOut(2); }, [](auto& d) { return d.GetClockOut() == 2; }},
        {"fp meters", [](auto& d) { return d.SetFpMeters(3); }, [](auto& d) { return d.GetFpMeters() == 3; }},
        {"identify", [](auto& d) { return d.SetIdentified(1); }, [](auto& d) { return d.IsIdentified(); }},
        {"master volume gain", [](auto& d) { return d.SetMasterVolumeGain(-1000); },
         [](auto& d) { return d.GetMasterVolume() == 25 && d.GetMasterVolumeGain() == -1024; }},
        {"master mute off", [](auto& d) { return d.SetMasterMute(0); },
         [](auto& d) { return !d.IsMasterMuted(); }},
        {"master lock", [](auto& d) { return d.SetMasterLock(1); },
         [](auto& d) { return d.IsMasterLocked(); }},
        {"led brightness", [](auto& d) { return d.SetLedBrightness(15); },
         [](auto& d) { return d.GetLedBrightness() == 15; }},
        {"kestrum", [](auto& d) { return d.SetKestrum(1); }, [](auto& d) { return d.IsKestrumEnabled(); }},
        {"input type", [](auto& d) { return d.analog.SetInputType(2, 2); },
         [](auto& d) { return d.analog.GetInputType(2) == 2; }},
        {"clipshield", [](auto& d) { return d.analog.SetClipshield(4, 1); },
         [](auto& d) { return d.analog.IsClipshield(4); }},
        {"phase", [](auto& d) { return d.analog.SetPhaseReversed(7, 1); },
         [](auto& d) { return d.analog.IsPhaseReversed(7); }},
        {"phantom", [](auto& d) { return d.analog.SetPhantomPower(5, 1); },
         [](auto& d) { return d.analog.IsPhantomPower(5) && !d.analog.IsPad(5); }},
        {"filter", [](auto& d) { return d.analog.SetFilter(3, 2); },
         [](auto& d) { return d.analog.GetFilter(3) == 2; }},
        {"mid plus side", [](auto& d) { return d.analog.SetMidPlusSide(1, 1); },
         [](auto& d) { return d.analog.IsMidPlusSide(1) && d.analog.GetInputCount() == 8; }},
        {"pad", [](auto& d) { return d.analog.SetPad(0, 1); }, [](auto& d) { return d.analog.IsPad(0); }},
        {"mic gain", [](auto& d) { return d.analog.SetMicGain(6, 0x30); },
         [](auto& d) { return d.analog.GetMicGain(6) == 0x30; }},
        {"inst gain", [](auto& d) { return d.analog.SetInstGain(1, 20); },
         [](auto& d) { return d.analog.GetInstGain(1) == 20; }},
        {"line in pro", [](auto& d) { return d.analog.SetLineInPro(3, 1); },
         [](auto& d) { return d.analog.IsLineInPro(3); }},
        {"line out pro", [](auto& d) { return d.analog.SetLineOutPro(2, 1); },
         [](auto& d) { return d.analog.IsLineOutPro(2); }},
        {"output volume", [](auto& d) { return d.analog.SetOutputVolumeAssigned(5, 1); },
         [](auto& d) { return d.analog.IsOutputVolumeAssigned(5); }},
        {"digital in type", [](auto& d) { return d.digital.SetDigitalInType(1); },
         [](auto& d) { return d.digital.GetDigitalInType() == 1; }},
        {"digital out type", [](auto& d) { return d.digital.SetDigitalOutType(1); },
         [](auto& d) { return d.digital.GetDigitalOutType() == 1; }},
        {"digital bit depth", [](auto& d) { return d.digital.SetDigitalOutBitDepth(2); },
         [](auto& d) { return d.digital.GetDigitalOutBitDepth() == 2; }},
        {"digital rate", [](auto& d) { return d.digital.SetDigitalOutRate(4); },
         [](auto& d) { return d.digital.GetDigitalOutRate() == 4; }},
        {"digital sync", [](auto& d) { return d.digital.SetDigitalOutSync(3); },
         [](auto& d) { return d.digital.GetDigitalOutSync() == 3; }},
        {"digital volume", [](auto& d) { return d.digital.SetDigitalOutVolumeAssigned(1); },
         [](auto& d) { return d.digital.IsDigitalOutVolumeAssigned(); }},
        {"adat volume", [](auto& d) { return d.adat.SetAdatVolumeAssigned(3, 1); },
         [](auto& d) { return d.adat.IsAdatVolumeAssigned(3); }},
        {"route gain", [](auto& d) { return d.GetRoute(1)->SetGain(-256); },
         [](auto& d) { return d.GetRoute(1)->GetGain() == -256; }},
        {"route mute", [](auto& d) { return d.GetRoute(1)->SetMute(1); },
         [](auto& d) { return d.GetRoute(1)->IsMuted(); }},
        {"route defeated", [](auto& d) { return d.GetRoute(1)->SetDefeated(1); },
         [](auto& d) { return d.GetRoute(1)->IsDefeated(); }},
        {"route monitored", [](auto& d) { return d.GetRoute(0)->SetMonitored(1); },
         [](auto& d) { return d.GetRoute(0)->IsMonitored() && !d.GetRoute(0)->IsMuted(); }},
        {"source gain", [](auto& d) { return d.GetRoute(0)->SetSourceGain(9, -512); },
         [](auto& d) { return d.GetRoute(0)->GetSourceGain(9) == -512; }},
        {"source solo", [](auto& d) { return d.GetRoute(0)->SetSourceSolo(0, 1); },
         [](auto& d) { return d.GetRoute(0)->IsSourceSolo(0); }},
        {"source mute", [](auto& d) { return d.GetRoute(0)->SetSourceMute(2, 1); },
         [](auto& d) { return d.GetRoute(0)->IsSourceMuted(2) && !d.GetRoute(0)->IsSourceSolo(2); }},
        {"source pan", [](auto& d) { return d.GetRoute(1)->SetSourcePan(3, 40); },
         [](auto& d) { return d.GetRoute(1)->GetSourcePan(3) == 40; }},
        {"pair linked", [](auto& d) { return d.GetRoute(1)->SetPairLinked(4, 1); },
         [](auto& d) { return d.GetRoute(1)->IsPairLinked(4); }},
        {"pair balance", [](auto& d) { return d.GetRoute(1)->SetPairBalance(4, 10); },
         [](auto& d) { return d.GetRoute(1)->GetPairBalance(4) == 10; }},
        {"headphones follow route 1",
         [&](auto& d) {
             // The result of LinkTo is not used; the case reports true and leaves the check to the
             // next state block.
             headphones(d)->LinkTo(d.GetRoute(1));
             return true;
         },
         [&](auto& d) {
             return headphones(d)->IsLinked() && headphones(d)->GetLinkedRoute() == d.GetRoute(1);
         }},
        {"headphones follow themselves",
         [&](auto& d) {
             // As with LinkTo, only the next state block shows whether Unlink took effect.
             headphones(d)->Unlink();
             return true;
         },
         [&](auto& d) { return !headphones(d)->IsLinked(); }},
    };
    for (const ChangeCase& c : cases)
    {
        // Re-read first, so the pre-check sees what earlier cases left on the interface and not an
        // older cached block.
        ASSERT_TRUE(desk.ReadState()) << c.name;
        // A check that already passes would prove nothing about its setter.
        EXPECT_FALSE(c.shows(desk)) << c.name << " already shows before the change";
        EXPECT_TRUE(c.set(desk)) << c.name;
        // Setters send the request but must leave the cached block alone; only the ReadState below
        // may make the change visible.
        EXPECT_FALSE(c.shows(desk)) << c.name << " shows before the next state block";
        ASSERT_TRUE(desk.ReadState()) << c.name;
        EXPECT_TRUE(c.shows(desk)) << c.name;
    }
}

// Rates come from the scenario list 44100, 48000 and 96000. A rate outside it, 88200, is refused
// by both IsRateSupported and SetSampleRate.
TEST_F(SimStackTest, SampleRateBufferSizeAndChannelNames)
{
    Vorq::Device desk(paths[0].c_str());
    ASSERT_TRUE(desk.ReadRateList());
    EXPECT_EQ(desk.GetRateList().size(), 3u);
    EXPECT_TRUE(desk.IsRateSupported(96000));
    EXPECT_FALSE(desk.IsRateSupported(88200));
    // The desk starts at 48000 before any set.
    EXPECT_EQ(desk.ReadSampleRate(), 48000u);
    EXPECT_FALSE(desk.SetSampleRate(88200));
    EXPECT_TRUE(desk.SetSampleRate(96000));
    EXPECT_EQ(desk.ReadSampleRate(), 96000u);

    // The starting size is whatever the stack reports; the test only needs it nonzero and then
    // moves it up by 64.
    const uint32_t size = desk.ReadBufferSize();
    EXPECT_GT(size, 0u);
    EXPECT_TRUE(desk.SetBufferSize(static_cast<uint16_t>(size + 64)));
    EXPECT_EQ(desk.ReadBufferSize(), size + 64);
    // Setting the size already in force returns false, just as a failed request does.
    EXPECT_FALSE(desk.SetBufferSize(static_cast<uint16_t>(size + 64))) << "the value in force is refused";
    EXPECT_EQ(desk.ReadFramesPerUrb(), 2);
    EXPECT_EQ(desk.ReadUrbsInQueue(), 3);

    // Capture names come from the scenario. With no playback names given, output 0 gets the
    // generated one-based name "Output 1".
    EXPECT_EQ(desk.InputChannelName(0), L"Mic 1");
    EXPECT_EQ(desk.InputChannelName(1), L"Mic 2");
    EXPECT_EQ(desk.OutputChannelName(0), L"Output 1");
}

// Replaces the fixture's scenario with a single interface whose state block is only five bytes
// long.
TEST_F(SimStackTest, ShortStateBlockIsRefused)
{
    ASSERT_TRUE(VqSimReset());
    ASSERT_TRUE(VqSimLoadScenario(
        R"({"interfaces":[{"name":"short","preset":"nimbra1","stateBlock":"0102030405"}]})"));
    std::vector<std::wstring> found;
    ASSERT_TRUE(Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, found));
    ASSERT_EQ(found.size(), 1u);
    Vorq::Device device(found[0].c_str());
    EXPECT_EQ(device.GetModel(), 1);
    // The five-byte block is refused whole: ReadState fails, the cached block stays equal to a
    // default StateBlock, and no routes are built.
    EXPECT_FALSE(device.ReadState());
    EXPECT_EQ(device.GetStateBlock().bytes, StateBlock{}.bytes);
    EXPECT_EQ(device.GetRouteCount(), 0u);
}

// A path nothing answers to still yields a Device: every read returns zero and every write returns
// false, with nothing thrown.
TEST_F(SimStackTest, MissingPathFailsEveryRequest)
{
    Vorq::Device device(L"\\\\?\\nothing-here");
    EXPECT_EQ(device.GetModel(), 0);
    EXPECT_EQ(device.GetRouteCount(), 0u);
    EXPECT_EQ(device.ReadSampleRate(), 0u);
    EXPECT_FALSE(device.SetMasterMute(1));
}

// A message-only window that keeps the WM_DEVICECHANGE events it receives.
class NoticeWindow
{
public:
    NoticeWindow()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &NoticeWindow::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DeviceLibNoticeWindow";
        // The result is ignored. When a second NoticeWindow registers the same class name the call
        // fails, but CreateWindowExW still finds the class registered earlier.
        RegisterClassW(&windowClass);
        // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, only
        // messages aimed at it, such as the device notices registered for it.
        window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
        // Stores this so the static Procedure can reach the object. Messages sent during
        // CreateWindowExW arrive before this line and find no pointer.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NoticeWindow() { DestroyWindow(window); }
    // Copying is deleted because the window's user data points at this object; a copy would share
    // the window and destroy it twice.
    NoticeWindow(const NoticeWindow&) = delete;
    NoticeWindow& operator=(const NoticeWindow&) = delete;

    // Runs action on another thread, as a user's unplugging would, while this thread pumps its
    // messages; then waits for the notice.
    bool WaitFor(WPARAM event, const std::function<bool()>& action)
    {
        bool acted = false;
        // acted is captured by reference and read only after join, so the two threads never touch
        // it at the same time.
        std::thread actor([&] { acted = action(); });
        // The wait pumps this thread's messages while the action runs, since the window's messages
        // are delivered only on the thread that created it.
        const bool seen = WaitFor(event);
        actor.join();
        return acted && seen;
    }

    bool WaitFor(WPARAM event)
    {
        // Polls for about two seconds: 200 rounds of 10 ms, each first dispatching pending
        // messages.
        for (int i = 0; i < 200; ++i)
        {
            MSG message;
            while (PeekMessageW(&message, window, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            // events keeps every notice received so far, so an event of this kind seen earlier
            // also satisfies the wait.
            for (WPARAM seen : events)
                if (seen == event)
                    return true;
            Sleep(10);
        }
        return false;
    }

    HWND window = nullptr;
    std::vector<WPARAM> events;
    std::vector<std::wstring> interfacePaths;

private:
    // Window procedure shared by every NoticeWindow; it finds its owner through GWLP_USERDATA.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<NoticeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // self is null for messages handled before the constructor stored the pointer.
        if (message == WM_DEVICECHANGE && self != nullptr)
        {
            self->events.push_back(wParam);
            // Only device-interface broadcasts carry a path in dbcc_name; other device changes are
            // kept in events only.
            const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            if (broadcast != nullptr && broadcast->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
                self->interfacePaths.emplace_back(broadcast->dbcc_name);
        }
        // Every message, WM_DEVICECHANGE included, still goes on to the default procedure.
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

// Unplugs the desk while a Device holds it: requests fail, the handle is not reopened, cached data
// and the name stay, and replugging does not revive the old object.
TEST_F(SimStackTest, RemovalFailsRequestsWithoutReopeningAndKeepsTheName)
{
    NoticeWindow notices;
    const HDEVNOTIFY registration =
        Vorq::DeviceAccess::System().RegisterNotices(notices.window, GUID_DEVINTERFACE_UAC2_DEVICE);
    // With a null registration no notices arrive, and every WaitFor would time out.
    ASSERT_NE(registration, nullptr);

    Vorq::Device desk(paths[0].c_str());
    const std::wstring name = desk.DisplayName();
    // VqSimUnplug returns a BOOL; comparing it with FALSE turns it into the bool WaitFor expects.
    EXPECT_TRUE(notices.WaitFor(DBT_DEVICEREMOVECOMPLETE, [] { return VqSimUnplug("desk") != FALSE; }));
    // So far only the removal has been noticed, and its interface path must equal the path the
    // fixture enumerated for the desk.
    ASSERT_EQ(notices.interfacePaths.size(), 1u);
    EXPECT_EQ(notices.interfacePaths[0], paths[0]);

    // The failed read keeps the last whole block, so cached getters still return DeskBlock values.
    EXPECT_FALSE(desk.ReadState());
    EXPECT_EQ(desk.GetMasterVolume(), 28) << "the last whole block stays";
    EXPECT_EQ(desk.ReadSampleRate(), 0u);
    EXPECT_FALSE(desk.SetMasterMute(1));
    EXPECT_EQ(desk.DisplayName(), name);

    // Only the rack stays enumerable while the desk is unplugged.
    std::vector<std::wstring> remaining;
    ASSERT_TRUE(Vorq::DeviceAccess::System().EnumerateDevicePaths(GUID_DEVINTERFACE_UAC2_DEVICE, remaining));
    EXPECT_EQ(remaining.size(), 1u);

    // The arrival notice proves the desk is back, yet the Device opened before the removal keeps
    // failing.
    EXPECT_TRUE(notices.WaitFor(DBT_DEVICEARRIVAL, [] { return VqSimReplug("desk") != FALSE; }));
    EXPECT_FALSE(desk.ReadState()) << "the old handle stays dead; a new object serves the new interface";
    // Unregistered while notices still owns its window, which is destroyed only at the end of the
    // scope.
    Vorq::DeviceAccess::System().UnregisterNotices(registration);
}

// The event of one overlapped request, owned as the ASIO driver owns its events.
class ManualResetEvent : public Vorq::Handle
{
public:
    // Manual reset (TRUE), starting unsignaled (FALSE): once the request completes, the event
    // stays signaled until reset, so a later wait cannot miss the completion.
    ManualResetEvent() { Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
};

// Sends one sample-rate query as an overlapped request through the DeviceAccess seam, then
// collects its result.
TEST_F(SimStackTest, OverlappedRequestCompletesThroughTheSeam)
{
    Vorq::DeviceAccess& access = Vorq::DeviceAccess::System();
    Vorq::DeviceHandle handle(access);
    ASSERT_TRUE(handle.Open(paths[0].c_str(), true));
    OVERLAPPED overlapped{};
    ManualResetEvent event;
    // event keeps the handle; overlapped only borrows it, so event must outlive the request.
    overlapped.hEvent = event.Get();
    uint8_t reply[4] = {};
    DWORD bytes = 0;
    const BOOL done = access.Control(handle.Get(), IOCTL_GET_SAMPLE_RATE, nullptr, 0, reply, sizeof reply,
                                     &bytes, &overlapped);
    // The request may finish at once or report ERROR_IO_PENDING. GetLastError is read straight
    // after Control, before any other call can overwrite it.
    ASSERT_TRUE(done || GetLastError() == ERROR_IO_PENDING);
    // With TRUE as the last argument, the test expects GetResult to return only after completion,
    // with bytes then equal to 4.
    ASSERT_TRUE(access.GetResult(handle.Get(), &overlapped, &bytes, TRUE));
    EXPECT_EQ(bytes, 4u);
    // The reply is little-endian, and its low three bytes must hold 48000, the desk's starting
    // rate; reply[3] is not checked.
    EXPECT_EQ(reply[0] | (reply[1] << 8) | (reply[2] << 16), 48000);
}

} // namespace
