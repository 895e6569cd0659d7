// The driver object's COM identity and its IASIO methods' results and error codes, on the real kernel
// driver.
#include "../AsioTestSupport.h"
#include "SimKernelTest.h"

#include "AsioDriver.h"

#include <halvex/ControlCodes.h>
#include <halvex/Guids.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using namespace Vorq;
using namespace asio_test;

// A fill byte placed around buffers the driver writes into. Any byte the driver writes past its
// limit shows up as a changed guard.
constexpr unsigned char Guard = 0xA5;

// Plug, setup, access and CallsOf come from SimKernelTest, which runs the driver on the real
// kernel driver.
class AsioDriverTest : public SimKernelTest
{
protected:
    void InitWithInterface()
    {
        Plug();
        ASSERT_EQ(driver->init(GetDesktopWindow()), ASIOTrue);
    }

    // Each test gets a new driver object built over the fixture's access.
    DriverObject driver{access};
};

// QueryInterface must return the very same pointer for the class id and add a reference, which the
// test releases at once. For IClassFactory it must overwrite the output with null; the output is
// preset to 0x1 so that a missing write shows. A null output pointer must give E_POINTER.
TEST_F(AsioDriverTest, AnswersItsClassIdAndIUnknownOnly)
{
    IASIO* asio = driver.Get();
    ASSERT_NE(asio, nullptr);
    void* same = nullptr;
    ASSERT_EQ(asio->QueryInterface(Halvex::AsioDriverClass, &same), S_OK);
    EXPECT_EQ(same, asio);
    static_cast<IUnknown*>(same)->Release();
    void* unknown = nullptr;
    ASSERT_EQ(asio->QueryInterface(IID_IUnknown, &unknown), S_OK);
    static_cast<IUnknown*>(unknown)->Release();
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(asio->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(asio->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(AsioDriverTest, ReleasingTheLastReferenceEndsTheObject)
{
    // Counting live objects around a scope shows that the object ends once its last reference is
    // released.
    const LONG before = CBaseObject::ObjectsActive();
    {
        DriverObject another;
        EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST_F(AsioDriverTest, NameVersionAndErrorTextBeforeAnyFailure)
{
    // The buffer is 48 bytes, but the name must end within 32, so byte 32 must still hold the
    // guard.
    char name[32 + 16];
    std::memset(name, Guard, sizeof name);
    driver->getDriverName(name);
    EXPECT_STREQ(name, "Halvex USB Audio Class 2.0");
    EXPECT_EQ(static_cast<unsigned char>(name[32]), Guard);
    EXPECT_EQ(driver->getDriverVersion(), 2);
    EXPECT_EQ(driver.ErrorMessage(), "No Error");
}

TEST_F(AsioDriverTest, InitOpensTheInterfaceOnce)
{
    // Without an interface, init fails and sets the error text. A second init on an opened driver
    // fails with the same text and does not reopen the interface.
    EXPECT_EQ(driver->init(nullptr), ASIOFalse) << "no interface";
    EXPECT_EQ(driver.ErrorMessage(), "Failed to open audio device");
    Plug();
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(driver->init(nullptr), ASIOFalse) << "a second init";
    EXPECT_EQ(driver.ErrorMessage(), "Failed to open audio device");
}

TEST_F(AsioDriverTest, QueriesOfTheOpenInterface)
{
    // These are set explicitly because the latencies checked below follow from them.
    setup.samplesPerBuffer = 256;
    setup.framesPerUrb = 2;
    setup.urbsInQueue = 3;
    InitWithInterface();

    long inputs = 0;
    long outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 8);
    EXPECT_EQ(outputs, 8);

    long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    EXPECT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    // The interface has one buffer size, so minimum, maximum and preferred all equal its 256
    // samples.
    EXPECT_EQ(minimum, 256);
    EXPECT_EQ(maximum, 256);
    EXPECT_EQ(preferred, 256);
    EXPECT_EQ(granularity, 1);

    long input = 0;
    long output = 0;
    EXPECT_EQ(driver->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, 306);
    // 256 + 48 * 2 * 3 = 544, where 2 and 3 are the framesPerUrb and urbsInQueue set above.
    EXPECT_EQ(output, 256 + 48 * 2 * 3);

    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
}

TEST_F(AsioDriverTest, SampleRatesTheInterfaceOffers)
{
    InitWithInterface();
    struct Case
    {
        double rate;
        ASIOError result;
    };
    // Rates in the interface's list are accepted, and so is 96000.5, near a listed rate. Unlisted
    // rates, zero, negative, huge and NaN rates are all refused with ASE_NoClock.
    const Case cases[] = {{48000.0, ASE_OK},
                          {44100.0, ASE_OK},
                          {96000.5, ASE_OK},
                          {32000.0, ASE_NoClock},
                          {192000.0, ASE_NoClock},
                          {0.0, ASE_NoClock},
                          {-48000.0, ASE_NoClock},
                          {1e12, ASE_NoClock},
                          {std::numeric_limits<double>::quiet_NaN(), ASE_NoClock}};
    for (const Case& c : cases)
        EXPECT_EQ(driver->canSampleRate(c.rate), c.result) << c.rate;
}

TEST_F(AsioDriverTest, BeforeInitNothingIsReportedAsAnAnswer)
{
    // Output values start at -1, so the test shows which of them the driver writes when it
    // refuses: the rate is zeroed, and the channel query succeeds with 0 and 0. setSampleRate must
    // send no control code.
    ASIOSampleRate rate = -1;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_NotPresent);
    EXPECT_EQ(rate, 0.0);
    long minimum = -1, maximum = -1, preferred = -1, granularity = -1;
    EXPECT_EQ(driver->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_NotPresent);
    long input = -1;
    long output = -1;
    EXPECT_EQ(driver->getLatencies(&input, &output), ASE_NotPresent);
    EXPECT_EQ(driver->canSampleRate(48000.0), ASE_NoClock);
    EXPECT_EQ(driver->setSampleRate(48000.0), ASE_NoClock);
    EXPECT_TRUE(CallsOf(IOCTL_SET_SAMPLE_RATE).empty());
    long inputs = -1;
    long outputs = -1;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
}

// Each null output is tested alone while the other pointers stay valid.
TEST_F(AsioDriverTest, NullPointersAreInvalidParameters)
{
    InitWithInterface();
    long value = 0;
    ASIOClockSource clock{};
    EXPECT_EQ(driver->getChannels(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getChannels(&value, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getLatencies(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getLatencies(&value, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getBufferSize(&value, &value, &value, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getBufferSize(nullptr, &value, &value, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getSampleRate(nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getClockSources(nullptr, &value), ASE_InvalidParameter);
    EXPECT_EQ(driver->getClockSources(&clock, nullptr), ASE_InvalidParameter);
    EXPECT_EQ(driver->getChannelInfo(nullptr), ASE_InvalidParameter);
}

TEST_F(AsioDriverTest, OneClockSourceWrittenOnlyIntoARecordTheHostOffers)
{
    InitWithInterface();
    // count is in and out: offering 0, 1 or 4 records always returns 1. A record is written only
    // when at least one is offered, and the guard scan checks that every byte after it stays
    // untouched, so offering 0 writes nothing at all.
    for (long offered : {0L, 1L, 4L})
    {
        ASIOClockSource clocks[5];
        std::memset(clocks, Guard, sizeof clocks);
        long count = offered;
        ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
        EXPECT_EQ(count, 1) << offered;
        const auto* bytes = reinterpret_cast<const unsigned char*>(clocks);
        const std::size_t written = offered >= 1 ? sizeof(ASIOClockSource) : 0;
        for (std::size_t i = written; i < sizeof clocks; ++i)
            ASSERT_EQ(bytes[i], Guard) << "byte " << i << " with " << offered << " records offered";
        if (offered >= 1)
        {
            EXPECT_EQ(clocks[0].index, 0);
            EXPECT_EQ(clocks[0].associatedChannel, -1);
            EXPECT_EQ(clocks[0].associatedGroup, -1);
            EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
            EXPECT_STREQ(clocks[0].name, "Use control panel to set clock");
        }
    }
    // Only index 0 is accepted. A failure sets the error text, and a later success leaves that
    // text in place.
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver.ErrorMessage(), "No Error");
    EXPECT_EQ(driver->setClockSource(1), ASE_InvalidParameter);
    EXPECT_EQ(driver.ErrorMessage(), "setClockSource() index not zero");
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver.ErrorMessage(), "setClockSource() index not zero") << "a success leaves the text";
}

TEST_F(AsioDriverTest, ChannelInfoForEachChannelOfTheInterface)
{
    setup.inputNames = {"Mic 1", "Mic 2"};
    setup.outputNames = {"Main L", "Main R", "Line 3 with a long name"};
    InitWithInterface();
    struct Case
    {
        long channel;
        ASIOBool input;
        ASIOError result;
        const char* name;
    };
    // The cases cover a named channel, a channel that takes the default name, a name cut short, an
    // index equal to the channel count, and a negative index.
    const Case cases[] = {
        {0, ASIOTrue, ASE_OK, "Mic 1"},
        {7, ASIOTrue, ASE_OK, "Input 8"},
        {1, ASIOFalse, ASE_OK, "Main R"},
        {2, ASIOFalse, ASE_OK, "Line 3 with a lo"}, // the kernel driver's reply holds 16 characters
        {8, ASIOTrue, ASE_InvalidParameter, nullptr},
        {8, ASIOFalse, ASE_InvalidParameter, nullptr},
        {-1, ASIOTrue, ASE_InvalidParameter, nullptr},
    };
    for (const Case& c : cases)
    {
        ASIOChannelInfo info{};
        info.channel = c.channel;
        info.isInput = c.input;
        ASSERT_EQ(driver->getChannelInfo(&info), c.result) << c.channel;
        if (c.name == nullptr)
            continue;
        EXPECT_STREQ(info.name, c.name);
        // No buffers have been created, so no channel is active.
        EXPECT_EQ(info.isActive, ASIOFalse) << "not running";
        EXPECT_EQ(info.channelGroup, 1) << "the interface's box number";
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }
}

TEST_F(AsioDriverTest, ErrorTextsNeverRunPastTheHostsBuffer)
{
    // outputReady before init still sets the error text. The buffer is kAsioErrorMessageSize plus
    // 16 guard bytes, and the scan proves the driver writes nothing past the ASIO limit.
    driver->outputReady();
    unsigned char text[kAsioErrorMessageSize + 16];
    std::memset(text, Guard, sizeof text);
    driver->getErrorMessage(reinterpret_cast<char*>(text));
    EXPECT_STREQ(reinterpret_cast<char*>(text), "outputReady() not implemented");
    for (std::size_t i = kAsioErrorMessageSize; i < sizeof text; ++i)
        ASSERT_EQ(text[i], Guard) << "byte " << i;
}

TEST_F(AsioDriverTest, FutureHandlesTimeInfoAndInputMonitoringOnly)
{
    InitWithInterface();
    // Of these selectors, only kAsioCanTimeInfo succeeds. The others, including 0 and 99, report
    // ASE_NotPresent.
    EXPECT_EQ(driver->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
    for (long selector : std::initializer_list<long>{kAsioCanInputMonitor, kAsioEnableTimeCodeRead,
                                                     kAsioTransport, kAsioCanTimeCode, 0, 99})
        EXPECT_EQ(driver->future(selector, nullptr), ASE_NotPresent) << selector;
    EXPECT_EQ(driver->outputReady(), ASE_NotPresent);
    EXPECT_EQ(driver.ErrorMessage(), "outputReady() not implemented");
}

// init is given a null window here, so the sample position stays unavailable even after buffers
// are created.
TEST_F(AsioDriverTest, SamplePositionNeedsAWindowAndBuffers)
{
    Plug();
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    ASIOSamples position{};
    ASIOTimeStamp time{};
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_NotPresent) << "init had no window";
    HostRecorder host;
    ASSERT_EQ(driver.Create({0}, {0}, 128, host), ASE_OK);
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_NotPresent) << "still no window";
}

// With the desktop window from InitWithInterface, the position is available only between creating
// and disposing buffers, and a null position pointer is an invalid parameter.
TEST_F(AsioDriverTest, SamplePositionBeforeCreateBuffersIsNotPresent)
{
    InitWithInterface();
    ASIOSamples position{};
    ASIOTimeStamp time{};
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_NotPresent);
    HostRecorder host;
    ASSERT_EQ(driver.Create({0}, {0}, 128, host), ASE_OK);
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_OK);
    EXPECT_EQ(driver->getSamplePosition(nullptr, &time), ASE_InvalidParameter);
    ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_NotPresent);
}

} // namespace
