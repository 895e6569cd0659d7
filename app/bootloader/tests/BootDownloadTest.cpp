/*
 * Drives a BootDownload one Step at a time against a FakeBootPort and a RecordingView, with no
 * worker thread. Each test calls Begin with a header and images, then Step, and checks three
 * things: the setup words and bytes the port received, the events the view recorded, and the state
 * the download reports. Step returns an empty optional while the work goes on. It returns an exit
 * code once the worker would end: 0 from an idle download and 1 after Exit. Cancel, Exit and
 * Abandon are called between steps or from inside a transfer, as the GUI thread would call them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeBootPort.h"
#include "TestImage.h"

namespace
{

using bootloader_test::Bytes;
using bootloader_test::FakeBootPort;
using bootloader_test::RecordingView;
using bootloader_test::TestImage;

// A header named "F" with a fixed timestamp, whose image count is the one Begin and IsComplete
// check the images against.
FirmwareHeader HeaderWithCount(uint32_t count)
{
    return bootloader_test::MakeHeader("F", 1700000000, count);
}

class BootDownloadTest : public testing::Test
{
protected:
    // Steps until the worker would end; the number of steps taken.
    int RunToEnd(uint32_t expectedExitCode = 0, int limit = 1000)
    {
        for (int steps = 1; steps <= limit; ++steps)
        {
            if (auto code = download.Step())
            {
                EXPECT_EQ(*code, expectedExitCode);
                return steps;
            }
        }
        ADD_FAILURE() << "the download did not end";
        return limit;
    }

    // The setup word of every request the fake port received, in the order they were sent.
    std::vector<uint32_t> SetupWords() const
    {
        std::vector<uint32_t> words;
        for (const auto& request : port.sent)
            words.push_back(request.setupWord);
        return words;
    }

    // 20000 bytes need three 8192-byte blocks (16384 < 20000 ≤ 24576), and the FPGA image of 8192
    // bytes needs exactly one.
    TestImage processor{0x00040011, 20000, 1, 0xAA};
    TestImage fpga{0x00000032, 8192, 2, 0xBB};
    Vorq::BootDownload::Images images{&processor, &fpga};
    FakeBootPort port;
    RecordingView view;
    // Declared after port and view, so it is built after them and destroyed before them.
    Vorq::BootDownload download{port, view};
};

// A block's setup word adds the block's byte offset, shifted left 8 bits, to the image's tag. For
// example, Block(0x00040011, 1) = 0x00040011 + 8192*256 = 0x00240011.
constexpr uint32_t Block(uint32_t tag, uint32_t index)
{
    return tag + index * Halvex::BootBlockSize * 256;
}

TEST_F(BootDownloadTest, MainDownloadSendsPrepareInitialisationAndEveryBlockOfEveryImage)
{
    ASSERT_TRUE(download.Begin(HeaderWithCount(2), images, false));
    EXPECT_EQ(download.GetState(), DownloadState::StartMain);
    RunToEnd();

    // The prepare and the main initialisation both use BootFirmwareWord. Each image then gets its
    // begin request, followed by its blocks in order.
    EXPECT_EQ(SetupWords(), (std::vector<uint32_t>{Halvex::BootFirmwareWord, Halvex::BootFirmwareWord,
                                                   0x00040011, Block(0x00040011, 0), Block(0x00040011, 1),
                                                   Block(0x00040011, 2), 0x00000032, Block(0x00000032, 0)}));
    // The prepare carries no payload beyond its 5-byte header of request code and setup word.
    EXPECT_EQ(port.sent[0].message.size(), 5u);
    const BootRequest init = BootRequest::InitMain(HeaderWithCount(2), images);
    EXPECT_EQ(port.sent[1].message, Bytes(init.Data(), init.Data() + init.Size()));
    // Every block carries its 8192 bytes of the padded image, the last one's tail zero.
    for (uint32_t b = 0; b < 3; ++b)
        EXPECT_EQ(Bytes(port.sent[3 + b].message.begin() + 5, port.sent[3 + b].message.end()),
                  Bytes(processor.Padded().begin() + b * 8192, processor.Padded().begin() + (b + 1) * 8192));
    EXPECT_EQ(Bytes(port.sent[7].message.begin() + 5, port.sent[7].message.end()), fpga.Padded());
    // Each image sets a range equal to its block count and reports positions from 0 up to that
    // count, so "range 3" is followed by four positions.
    EXPECT_EQ(view.events,
              (std::vector<std::string>{"initialising", "range 3", "position 0", "position 1", "position 2",
                                        "position 3", "range 1", "position 0", "position 1", "finished"}));
    EXPECT_EQ(download.GetState(), DownloadState::Idle);
}

TEST_F(BootDownloadTest, ModuleDownloadBeginsItsImageBeforeTheModuleInitialisation)
{
    ASSERT_TRUE(download.Begin(HeaderWithCount(1), {&processor}, true));
    EXPECT_EQ(download.GetState(), DownloadState::StartModule);
    RunToEnd();
    EXPECT_EQ(SetupWords(),
              (std::vector<uint32_t>{0x00040011, Halvex::BootModuleInitWord, Block(0x00040011, 0),
                                     Block(0x00040011, 1), Block(0x00040011, 2)}));
    // 65 bytes are the 5-byte request header, the 48-byte firmware header and one 12-byte
    // descriptor.
    EXPECT_EQ(port.sent[1].message.size(), 65u);
    EXPECT_EQ(view.events.back(), "finished");
}

TEST_F(BootDownloadTest, FailedInitialisationsAndBlocksAreSentAgainUntilAccepted)
{
    // Four BootFirmwareWord requests are expected: the prepare is sent once, then the
    // initialisation three times until it is accepted.
    port.failures[Halvex::BootFirmwareWord] = 3; // the prepare and then two initialisations
    port.failures[Block(0x00040011, 1)] = 2;
    port.failures[0x00000032] = 1; // a failed begin is not repeated
    ASSERT_TRUE(download.Begin(HeaderWithCount(2), images, false));
    RunToEnd();
    EXPECT_EQ(SetupWords(), (std::vector<uint32_t>{Halvex::BootFirmwareWord, Halvex::BootFirmwareWord,
                                                   Halvex::BootFirmwareWord, Halvex::BootFirmwareWord,
                                                   0x00040011, Block(0x00040011, 0), Block(0x00040011, 1),
                                                   Block(0x00040011, 1), Block(0x00040011, 1),
                                                   Block(0x00040011, 2), 0x00000032, Block(0x00000032, 0)}));
    // A repeated block is byte-for-byte the same message.
    EXPECT_EQ(port.sent[7].message, port.sent[6].message);
    // The status is shown once however often the initialisation is repeated.
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "initialising"), 1);
}

TEST_F(BootDownloadTest, CancelEndsTheDownloadAtItsNextStep)
{
    ASSERT_TRUE(download.Begin(HeaderWithCount(2), images, false));
    // Steps until the first block has gone and the download is still writing an image, so that
    // Cancel lands in the middle of an image.
    while (download.GetBlockNumber() < 1 || download.GetState() != DownloadState::WriteImage)
        download.Step();
    const size_t sentBefore = port.sent.size();
    ASSERT_TRUE(download.Cancel());
    EXPECT_EQ(download.GetState(), DownloadState::Finish);
    // The step after a cancel only finishes (it returns no exit code). The next step, on the now
    // idle download, returns 0.
    EXPECT_FALSE(download.Step());
    EXPECT_EQ(download.GetState(), DownloadState::Idle);
    EXPECT_EQ(view.events.back(), "finished");
    EXPECT_EQ(download.Step(), 0u);
    EXPECT_EQ(port.sent.size(), sentBefore);
}

// The GUI thread writes the state while the worker's request is on its way; the worker's own
// transition after that request must not overwrite it.
TEST_F(BootDownloadTest, CancelOrExitDuringARequestIsNotLost)
{
    // Each case names the request during whose transfer the GUI-thread call is made, and the state
    // the download must then reach.
    const struct
    {
        uint32_t setupWord;
        bool exit;
        DownloadState expected;
    } cases[] = {
        {Halvex::BootFirmwareWord, false, DownloadState::Finish},
        {Block(0x00040011, 2), false, DownloadState::Finish},
        {0x00000032, true, DownloadState::Exit},
        {Block(0x00000032, 0), true, DownloadState::Exit},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setupWord);
        FakeBootPort casePort;
        RecordingView caseView;
        Vorq::BootDownload caseDownload(casePort, caseView);
        casePort.duringTransfer = [&](const BootRequest& request) {
            if (request.SetupWord() != c.setupWord)
                return;
            if (c.exit)
                caseDownload.Exit();
            else
                caseDownload.Cancel();
        };
        ASSERT_TRUE(caseDownload.Begin(HeaderWithCount(2), images, false));
        while (caseDownload.GetState() != c.expected)
            ASSERT_FALSE(caseDownload.Step());
        const size_t sent = casePort.sent.size();
        // The last request sent is the one interrupted, so nothing was sent after the cancel or
        // exit.
        EXPECT_EQ(casePort.sent.back().setupWord, c.setupWord);
        while (!caseDownload.Step())
        {
        }
        EXPECT_EQ(casePort.sent.size(), sent);
        // Only a cancel shows "finished"; an exit ends without telling the view.
        EXPECT_EQ(caseView.events.back() == "finished", !c.exit);
    }
}

TEST_F(BootDownloadTest, ExitEndsTheWorkerWithOneAndNoFurtherDownloadStarts)
{
    // Exit before any Begin: the first step ends the worker with 1, and after that the download
    // refuses both Cancel and Begin.
    download.Exit();
    EXPECT_EQ(download.Step(), 1u);
    EXPECT_FALSE(download.Cancel());
    EXPECT_FALSE(download.Begin(HeaderWithCount(2), images, false));
    EXPECT_TRUE(port.sent.empty());
}

TEST_F(BootDownloadTest, OnlyAnIdleDownloadBeginsAndOnlyARunningOneCancels)
{
    EXPECT_FALSE(download.Cancel());
    ASSERT_TRUE(download.Begin(HeaderWithCount(2), images, false));
    // A second Begin while one download is pending is refused and leaves the state unchanged.
    EXPECT_FALSE(download.Begin(HeaderWithCount(2), images, true));
    EXPECT_EQ(download.GetState(), DownloadState::StartMain);
    EXPECT_TRUE(download.Abandon());
    EXPECT_EQ(download.GetState(), DownloadState::Idle);
    EXPECT_FALSE(download.Abandon());
}

TEST_F(BootDownloadTest, ImagesThatDoNotMatchTheHeadersCountAreRefused)
{
    // A main download needs a nonzero image count equal to the number of images. A module download
    // needs at least one image, even when the header counts more.
    const struct
    {
        const char* name;
        uint32_t count;
        size_t images;
        bool module;
        bool accepted;
    } cases[] = {
        {"one image of two", 2, 1, false, false},
        {"none of none", 0, 0, false, false},
        {"two of two", 2, 2, false, true},
        {"module without image", 1, 0, true, false},
        {"module, header counts more", 3, 1, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Takes the first c.images of the fixture's two images.
        const Vorq::BootDownload::Images held(images.begin(), images.begin() + c.images);
        EXPECT_EQ(Vorq::BootDownload::IsComplete(HeaderWithCount(c.count), held, c.module), c.accepted);
        Vorq::BootDownload fresh(port, view);
        EXPECT_EQ(fresh.Begin(HeaderWithCount(c.count), held, c.module), c.accepted);
        EXPECT_EQ(fresh.GetState() == DownloadState::Idle, !c.accepted);
    }
}

TEST_F(BootDownloadTest, AnImageWithoutDataIsBegunAndLeftWithoutABlock)
{
    // With no bytes the image has no blocks, so only its begin request goes out before the FPGA
    // image starts.
    const TestImage empty(0x00040011, 0, 0);
    ASSERT_TRUE(download.Begin(HeaderWithCount(2), {&empty, &fpga}, false));
    RunToEnd();
    EXPECT_EQ(SetupWords(), (std::vector<uint32_t>{Halvex::BootFirmwareWord, Halvex::BootFirmwareWord,
                                                   0x00040011, 0x00000032, Block(0x00000032, 0)}));
}

TEST_F(BootDownloadTest, AnImageWhoseDataIsMissingSendsNothingUntilCancelled)
{
    // Twenty steps go by after the begin with nothing sent and the state still WriteImage. Only
    // Cancel lets RunToEnd finish.
    const TestImage noData(0x00040011, 100, 0, 0, false);
    ASSERT_TRUE(download.Begin(HeaderWithCount(1), {&noData}, false));
    for (int i = 0; i < 20; ++i)
        download.Step();
    EXPECT_EQ(download.GetState(), DownloadState::WriteImage);
    EXPECT_EQ(SetupWords(),
              (std::vector<uint32_t>{Halvex::BootFirmwareWord, Halvex::BootFirmwareWord, 0x00040011}));
    download.Cancel();
    RunToEnd();
}

} // namespace
