// The bootloader window on an interface behind a fake seam: texts, file choice through the real
// open-file dialog, message boxes read back, downloads byte for byte, cancel, retries, close and
// destruction while a download runs.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <commctrl.h>

#include <memory>
#include <utility>

#include "../Bootloader.h"
#include "FakeBootloader.h"
#include "FirmwareFiles.h"
#include "TestImage.h"
#include "WindowDriver.h"

namespace
{

using namespace bootloader_test;

// The program's own application object (from the application's objects) set up as start-up would.
class ApplicationEnvironment : public testing::Environment
{
public:
    // Common controls are needed for the progress bar. AfxWinInit sets up MFC for the program's
    // application object, and SetRegistryKey puts its profile settings under a test key.
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOW);
        AfxGetApp()->SetRegistryKey(L"HalvexTest");
    }
};

// Registered during static initialisation, so gtest runs SetUp once before any test and owns the
// environment from then on.
const auto* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Present is the firmware the fake interface holds, and Older and Newer lie on either side of it.
// Unprogrammed, with every bit set, holds no firmware.
constexpr uint64_t Older = 1600000000;
constexpr uint64_t Present = 1700000000;
constexpr uint64_t Newer = 1750000000;
constexpr uint64_t Unprogrammed = ~uint64_t{0};
// The processor image's tag in MainImages, used to build block setup words such as Tag + 8192*256
// for the second block.
constexpr uint32_t Tag = 0x00040011;

// The window's text for the header the constructor gives the fake.
const std::wstring PresentText = L"NIMBRA2  v1.07,  22:13:20 14 Nov 2023";

// Keeps only the messages the host sends, so the information reads drop out and what is left is
// the download.
std::vector<Bytes> OutMessages(const std::vector<BootCall>& calls)
{
    std::vector<Bytes> messages;
    for (const BootCall& call : calls)
        if (!call.in)
            messages.push_back(call.message);
    return messages;
}

class BootloaderWindowTest : public testing::Test
{
protected:
    // The fake reports serial 42 and model 2, and holds Present firmware, before any window opens.
    BootloaderWindowTest()
    {
        access.SetIdentity(42, 2);
        access.SetFirmware(MakeHeader("NIMBRA2", Present, 2, 0, 1, 7));
    }

    // Ends the worker before destroying the window so no request of a running download outlives
    // it. window is declared after access, so it is destroyed before the fake it talks to.
    ~BootloaderWindowTest() override
    {
        if (window)
        {
            window->EndWorker();
            window->DestroyWindow();
        }
    }

    void Open() { OpenOn(access); }

    void OpenOn(FakeBootloader& fake)
    {
        window =
            std::make_unique<Vorq::Bootloader>(L"\\\\?\\usb#vid_2ab3&pid_0200#boot", nullptr, fake.Access());
        ASSERT_TRUE(window->Create(Vorq::Bootloader::IDD, nullptr));
        window->ShowWindow(SW_SHOW);
        // Lets the window handle its start-up messages, including the firmware read, before the
        // test looks at it.
        PumpFor(20);
    }

    HWND Window() const { return window->GetSafeHwnd(); }
    std::wstring Firmware() const { return ItemText(Window(), IDC_BOOT_FIRMWARE); }
    std::wstring FileInfo() const { return ItemText(Window(), IDC_BOOT_FILE); }
    int ProgressPosition() const
    {
        return static_cast<int>(SendDlgItemMessageW(Window(), IDC_BOOT_PROGRESS, PBM_GETPOS, 0, 0));
    }

    // Chooses the file through Browse and the open-file dialog.
    void Choose(const std::wstring& path)
    {
        ModalAnswer dialog(path);
        Press(Window(), IDC_BOOT_BROWSE);
        ASSERT_TRUE(dialog.Wait());
    }

    // Chooses a file that fails to load; the message box's text.
    std::wstring ChooseRefused(const std::wstring& path)
    {
        ModalAnswer dialog(path);
        ModalAnswer box(IDOK);
        Press(Window(), IDC_BOOT_BROWSE);
        EXPECT_TRUE(dialog.Wait());
        EXPECT_TRUE(box.Wait());
        return box.Text();
    }

    // Waits for both the Idle state and a re-enabled Browse button, so the test goes on only once
    // the window has also restored its controls.
    bool WaitUntilIdle(DWORD timeoutMs = 5000)
    {
        return PumpUntil(
            [&] {
                return window->GetDownloadState() == DownloadState::Idle &&
                       ItemEnabled(Window(), IDC_BOOT_BROWSE);
            },
            timeoutMs);
    }

    // Newer than Present by default, so a Load asks no question.
    FirmwareHeader MainHeader(uint64_t timestamp = Newer, const char* name = "NIMBRA2") const
    {
        return MakeHeader(name, timestamp, 2, 0, 1, 8);
    }
    std::vector<FileImage> MainImages() const
    {
        // 20000 bytes make three blocks of 8192 and the second image one block, which gives the
        // block counts used by the failure and cancel tests.
        return {{0x00040001, ImageBytes(20000, 1), 0x5A5A}, {0x00000002, ImageBytes(8192, 2), 7}};
    }

    FakeBootloader access;
    std::unique_ptr<Vorq::Bootloader> window;
};

TEST_F(BootloaderWindowTest, ShowsTheInterfaceItsFirmwareAndNoFile)
{
    Open();
    EXPECT_EQ(TextOf(Window()), L"Halvex Bootloader");
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_HARDWARE), L"Nimbra 2 [00042]");
    EXPECT_EQ(Firmware(), PresentText);
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_LAUNCH), L"Launch");
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
    EXPECT_EQ(FileInfo(), L"No firmware file set");
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_PROGRESS));
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_BROWSE));
    // Opening reads only the firmware information.
    EXPECT_EQ(access.SetupWords(), std::vector<uint32_t>{Halvex::BootFirmwareWord});
}

TEST_F(BootloaderWindowTest, FirmwareWithoutATimestampIsInvalidAndCannotBeLaunched)
{
    // Both timestamps that hold no firmware; the window is destroyed and reset each round so the
    // next Open starts afresh.
    for (const uint64_t timestamp : {uint64_t{0}, Unprogrammed})
    {
        SCOPED_TRACE(timestamp);
        access.SetFirmware(MakeHeader("NIMBRA2", timestamp, 2));
        Open();
        EXPECT_EQ(Firmware(), L"Invalid");
        EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
        window->DestroyWindow();
        window.reset();
    }
}

TEST_F(BootloaderWindowTest, LaunchSendsTheLaunchRequest)
{
    Open();
    access.ClearCalls();
    Press(Window(), IDC_BOOT_LAUNCH);
    ASSERT_EQ(access.Calls().size(), 1u);
    EXPECT_EQ(access.Calls()[0].message, MessageOf(BootRequest::Launch()));
}

TEST_F(BootloaderWindowTest, EachBadFileIsRefusedWithItsText)
{
    Open();
    FirmwareHeader tooMany = MainHeader();
    // Written as only the 48 header bytes, so the image table of 5 entries would run past the
    // file's end.
    tooMany.imageCount = 5;
    const struct
    {
        const char* name;
        std::wstring path;
        std::wstring text;
    } cases[] = {
        {"47 bytes", WriteRawFile(L"short.firmware", Bytes(47, 1)),
         L"File is too small to be a Halvex firmware file"},
        {"table past the end",
         WriteRawFile(L"count.firmware", Bytes(reinterpret_cast<const uint8_t*>(&tooMany),
                                               reinterpret_cast<const uint8_t*>(&tooMany) + 48)),
         L"File is not a valid firmware file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseRefused(c.path), c.text);
        EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_BROWSE));
    }
}

// The dialog insists on an existing file; one that has gone by the time it is read is refused too.
TEST_F(BootloaderWindowTest, AFileThatCannotBeOpenedIsRefusedWithItsPath)
{
    Open();
    ModalAnswer box(IDOK);
    // Loads the path directly, bypassing the dialog that would refuse a missing file.
    window->LoadFile(L"Z:\\nowhere\\absent.firmware");
    EXPECT_EQ(box.Text(), L"Cannot open ARM firmware file: \"Z:\\nowhere\\absent.firmware\"");
    EXPECT_EQ(FileInfo(), L"No firmware file set");
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LOAD));
}

// The reader refuses a file whose header counts an image it does not hold, and keeps the header; the
// window shows that header but sends nothing of a file whose images are not all there.
TEST_F(BootloaderWindowTest, AFileWhoseImagesWereNotAllReadIsNotDownloaded)
{
    Open();
    FirmwareHeader header = MainHeader();
    header.imageCount = 3;
    std::vector<FileImage> images = MainImages();
    // The header counts 3 images, but the reader holds none of them, so Load finds 0 of 3 and
    // sends nothing.
    images.push_back({0x00000005, {}, 0}); // a kind without data: no image is held for it
    EXPECT_EQ(ChooseRefused(WriteFirmwareFile(L"unknown-kind.firmware", header, images)),
              L"File is not a valid firmware file");
    EXPECT_EQ(FileInfo(), L"NIMBRA2  v1.08,  15:06:40 15 Jun 2025");
    ASSERT_TRUE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    access.ClearCalls();
    ModalAnswer box(IDOK);
    Press(Window(), IDC_BOOT_LOAD);
    EXPECT_EQ(box.Text(),
              L"The firmware file holds 0 of the 3 images its header lists; it cannot be loaded.");
    EXPECT_EQ(window->GetDownloadState(), DownloadState::Idle);
    EXPECT_TRUE(OutMessages(access.Calls()).empty());
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_LAUNCH), L"Launch");
}

TEST_F(BootloaderWindowTest, DownloadSendsEveryRequestAndBlockThenShowsTheFirmwareAgain)
{
    Open();
    const std::wstring path = WriteFirmwareFile(L"main.firmware", MainHeader(), MainImages());
    Choose(path);
    EXPECT_EQ(FileInfo(), L"NIMBRA2  v1.08,  15:06:40 15 Jun 2025");
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    access.ClearCalls();
    Press(Window(), IDC_BOOT_LOAD);
    // Checked straight after the press, while the worker is still running.
    EXPECT_EQ(Firmware(), L"Loading...");
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_LAUNCH), L"Cancel");
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_BROWSE));
    ASSERT_TRUE(WaitUntilIdle());

    EXPECT_EQ(OutMessages(access.Calls()), MainDownload(MainHeader(), MainImages()));
    EXPECT_EQ(Firmware(), PresentText);
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_LAUNCH), L"Launch");
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    // The last image, of one block, leaves the progress at its end, position 1.
    EXPECT_EQ(ProgressPosition(), 1);
}

TEST_F(BootloaderWindowTest, AskedBeforeAnOlderOrTheSameFirmwareAndNoLeavesEverythingAsItWas)
{
    Open();
    const struct
    {
        uint64_t timestamp;
        const wchar_t* question;
    } cases[] = {
        {Older, L"The firmware you are about to load is older than the firmware already on the hardware.\n\n"
                L"Are you sure you want to continue?"},
        {Present,
         L"The firmware you are about to load is the same as the firmware already on the hardware.\n\n"
         L"Are you sure you want to continue?"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timestamp);
        // The same file name is written again for each case.
        Choose(WriteFirmwareFile(L"old.firmware", MainHeader(c.timestamp), MainImages()));
        access.ClearCalls();
        ModalAnswer no(IDNO);
        Press(Window(), IDC_BOOT_LOAD);
        EXPECT_EQ(no.Text(), c.question);
        EXPECT_EQ(window->GetDownloadState(), DownloadState::Idle);
        // Answering No leaves only the firmware information read that comes before the question.
        EXPECT_EQ(access.SetupWords(), std::vector<uint32_t>{Halvex::BootFirmwareWord});
        EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    }
    // The file chosen last is the Present one, so Yes downloads MainHeader(Present).
    ModalAnswer yes(IDYES);
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(yes.Wait());
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(OutMessages(access.Calls()), MainDownload(MainHeader(Present), MainImages()));
}

// An unprogrammed header in the interface holds no firmware that a file could be older than.
TEST_F(BootloaderWindowTest, AnUnprogrammedInterfaceAsksNothing)
{
    access.SetFirmware(MakeHeader("NIMBRA2", Unprogrammed, 2));
    Open();
    Choose(WriteFirmwareFile(L"first.firmware", MainHeader(Older), MainImages()));
    access.ClearCalls();
    Press(Window(), IDC_BOOT_LOAD);
    // No question blocks the Load, so the download has already begun.
    EXPECT_EQ(window->GetDownloadState() == DownloadState::Idle, false);
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(OutMessages(access.Calls()), MainDownload(MainHeader(Older), MainImages()));
    // The fake keeps its unprogrammed header after a download, so the window still has no firmware
    // to launch.
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
}

TEST_F(BootloaderWindowTest, FailedInitialisationAndBlocksAreRetriedUntilAccepted)
{
    Open();
    Choose(WriteFirmwareFile(L"retry.firmware", MainHeader(), MainImages()));
    const std::vector<Bytes> whole = MainDownload(MainHeader(), MainImages());
    const uint32_t secondBlock = Tag + 8192 * 256;
    access.ClearCalls();
    // Four failures on BootFirmwareWord: the information read, the prepare and two
    // initialisations. Only the initialisations are sent again.
    access.Fail(Halvex::BootFirmwareWord, 4); // the information read, the prepare, two initialisations
    access.Fail(secondBlock, 3);
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(WaitUntilIdle());
    std::vector<Bytes> expected = whole;
    // whole: prepare, initialisation, begin, blocks 0 to 2 of the processor image, the FPGA image.
    expected.insert(expected.begin() + 1, 2, whole[1]); // two failed initialisations
    // After two copies go in at index 1, the second block (whole[4]) sits at index 6. Three more
    // copies there give it four sends in all.
    expected.insert(expected.begin() + 6, 3, whole[4]); // three failed second blocks
    EXPECT_EQ(OutMessages(access.Calls()), expected);
}

TEST_F(BootloaderWindowTest, CancelHalfWayStopsTheDownloadAndShowsTheFirmwareAgain)
{
    Open();
    Choose(WriteFirmwareFile(L"cancel.firmware", MainHeader(), MainImages()));
    const uint32_t thirdBlock = Tag + 2 * 8192 * 256;
    // The third block fails for ever, holding the download in place until the test cancels.
    access.Fail(thirdBlock, -1);
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(PumpUntil([&] { return ProgressPosition() == 3; }));
    Press(Window(), IDC_BOOT_LAUNCH);
    EXPECT_EQ(Firmware(), L"Cancelling...");
    EXPECT_EQ(ProgressPosition(), 0);
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
    EXPECT_FALSE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    ASSERT_TRUE(WaitUntilIdle());
    const size_t sent = access.Calls().size();
    EXPECT_EQ(Firmware(), PresentText);
    EXPECT_EQ(ItemText(Window(), IDC_BOOT_LAUNCH), L"Launch");
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LAUNCH));
    EXPECT_TRUE(ItemEnabled(Window(), IDC_BOOT_LOAD));
    EXPECT_EQ(ProgressPosition(), 0);
    // A further pause with no new requests shows the worker has really stopped.
    PumpFor(50);
    EXPECT_EQ(access.Calls().size(), sent);
}

TEST_F(BootloaderWindowTest, TheWorkerOnlyPostsToTheWindow)
{
    Open();
    Choose(WriteFirmwareFile(L"posts.firmware", MainHeader(), MainImages()));
    // Every message that another thread sends to this thread's windows passes through this hook.
    static std::atomic<int> sentByOtherThreads;
    sentByOtherThreads = 0;
    // Hooks only this thread, which owns the window, so only sends into it are counted.
    HHOOK hook = SetWindowsHookExW(
        WH_CALLWNDPROC,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // wParam is zero for a message that another thread sent.
            if (code == HC_ACTION && wParam == 0)
                ++sentByOtherThreads;
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    Press(Window(), IDC_BOOT_LOAD);
    const bool idle = WaitUntilIdle();
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(idle);
    // A SendMessage from the worker would pass through the hook; none did.
    EXPECT_EQ(sentByOtherThreads, 0);
    EXPECT_EQ(OutMessages(access.Calls()).size(), MainDownload(MainHeader(), MainImages()).size());
}

TEST_F(BootloaderWindowTest, ASecondDownloadStartsOnlyAfterTheFirstWorkerHasEnded)
{
    Open();
    Choose(WriteFirmwareFile(L"twice.firmware", MainHeader(), MainImages()));
    access.ClearCalls();
    for (int run = 0; run < 2; ++run)
    {
        Press(Window(), IDC_BOOT_LOAD);
        ASSERT_TRUE(WaitUntilIdle());
    }
    std::vector<Bytes> twice = MainDownload(MainHeader(), MainImages());
    const std::vector<Bytes> once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    // Two whole downloads, one after the other, with no request of the second mixed into the
    // first.
    EXPECT_EQ(OutMessages(access.Calls()), twice);
}

TEST_F(BootloaderWindowTest, ClosingDuringADownloadEndsItAndStartsNoOther)
{
    Open();
    Choose(WriteFirmwareFile(L"close.firmware", MainHeader(), MainImages()));
    // The second block fails for ever, so the download is still running when the window is closed.
    access.Fail(Tag + 8192 * 256, -1);
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(PumpUntil([&] { return ProgressPosition() == 2; }));
    SendMessageW(Window(), WM_CLOSE, 0, 0);
    // Closing sets Exit rather than Cancel. After EndWorker no Load starts another download.
    EXPECT_EQ(window->GetDownloadState(), DownloadState::Exit);
    window->EndWorker();
    const size_t sent = access.Calls().size();
    Press(Window(), IDC_BOOT_LOAD);
    PumpFor(30);
    EXPECT_EQ(access.Calls().size(), sent);
    EXPECT_EQ(window->GetDownloadState(), DownloadState::Exit);
}

TEST_F(BootloaderWindowTest, DestructionWaitsForTheWorker)
{
    Open();
    Choose(WriteFirmwareFile(L"destroy.firmware", MainHeader(), MainImages()));
    std::atomic<bool> windowGone{false};
    std::atomic<bool> requestAfterDestruction{false};
    // Every request checks whether the window has gone and sleeps 2 ms, which slows the worker so
    // it is mid-download at destruction.
    access.OnRequest([&](const BootCall&) {
        if (windowGone)
            requestAfterDestruction = true;
        Sleep(2);
    });
    access.Fail(Tag + 8192 * 256, -1);
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(PumpUntil([&] { return ProgressPosition() == 2; }));
    window->DestroyWindow();
    window.reset();
    windowGone = true;
    // Gives any worker that outlived the window time to send a request.
    Sleep(30);
    EXPECT_FALSE(requestAfterDestruction);
}

struct ModuleCase
{
    const char* name;
    // Each pair sets the header the fake answers at that selector.
    std::vector<std::pair<uint32_t, uint16_t>> modules; // selector, board id answered there
    std::wstring firmware;
    bool loadEnabled;
};

TEST_F(BootloaderWindowTest, AModuleFileIsCheckedAgainstTheModuleItNames)
{
    // The file's kind-3 image sits at address 0x000102, so its module is asked at selector 0x000002.
    const FirmwareHeader header = MakeHeader("LANYO", Newer, 1, 0x1A, 3, 1);
    const std::vector<FileImage> images{{0x00010203, ImageBytes(100, 3), 9}};
    const std::wstring path = WriteFirmwareFile(L"module.firmware", header, images);
    // The module at selector 2 is checked first, then the one at 256. A match at 2 shows the
    // module's firmware. A match only at 256 counts as unprogrammed but loadable. A mismatch at
    // both refuses the Load, and with no module found the Load stays allowed.
    const ModuleCase cases[] = {
        {"matching module", {{2, 0x1A}}, L"LANYO  v3.00,  22:13:20 14 Nov 2023", true},
        {"unprogrammed module", {{2, 0x1B}, {256, 0x1A}}, L"Lanyo board id = 1A - unprogrammed", true},
        {"other module", {{2, 0x1B}, {256, 0x1C}}, L"Error FW board id = 1A, Lanyo board id = 1C", false},
        {"no module", {}, L"No Lanyo Module found", true},
    };
    for (const ModuleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeBootloader module;
        module.SetIdentity(42, 2);
        for (const auto& [selector, board] : c.modules)
            module.SetModule(selector, MakeHeader("LANYO", Present, 1, board, 3, 0));
        OpenOn(module);
        Choose(path);
        EXPECT_EQ(Firmware(), c.firmware);
        EXPECT_EQ(ItemEnabled(Window(), IDC_BOOT_LOAD), c.loadEnabled);
        window->DestroyWindow();
        window.reset();
    }
}

TEST_F(BootloaderWindowTest, ModuleDownloadSendsItsImageAfterTheModuleInitialisation)
{
    const FirmwareHeader header = MakeHeader("LANYO", Newer, 1, 0x1A, 3, 1);
    const std::vector<FileImage> images{{0x00010203, ImageBytes(9000, 3), 9}};
    access.SetModule(2, MakeHeader("LANYO", Present, 1, 0x1A, 3, 0));
    Open();
    Choose(WriteFirmwareFile(L"module-load.firmware", header, images));
    access.ClearCalls();
    Press(Window(), IDC_BOOT_LOAD);
    ASSERT_TRUE(WaitUntilIdle());
    // ModuleDownload builds the expected messages for the header and its single image.
    EXPECT_EQ(OutMessages(access.Calls()), ModuleDownload(header, images[0]));
}

} // namespace
