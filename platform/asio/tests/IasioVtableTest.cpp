// Calls a driver object the way a host written in C does: through a table of function pointers laid
// out in slot order. Each method reports its slot and the arguments it received, so a method
// declared out of order or with a wrong signature shows up as a wrong slot or a mangled argument.
#include <asio/Asio.h>

#include <gtest/gtest.h>

namespace
{

// Each override calls Hit with its own slot number and, where it has one, a pointer argument.
// Double arguments land in rate, and long arguments in value, so the test can tell which method
// ran and what it was given.
struct RecordingDriver final : IASIO
{
    int slot = -1;
    double rate = 0;
    long value = 0;
    void* pointer = nullptr;

    // Notes which slot was reached and with what, and answers with the slot number.
    long Hit(int reached, void* received = nullptr)
    {
        slot = reached;
        pointer = received;
        return reached;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        Hit(0, object);
        return E_NOINTERFACE;
    }
    // The 10 offset keeps the ULONG answers (11, 12) apart from the slot number itself while still
    // deriving from it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 10 + Hit(1); }
    ULONG STDMETHODCALLTYPE Release() override { return 10 + Hit(2); }
    ASIOBool init(void* sysHandle) override
    {
        Hit(3, sysHandle);
        return ASIOTrue;
    }
    void getDriverName(char* name) override { Hit(4, name); }
    long getDriverVersion() override { return Hit(5); }
    void getErrorMessage(char* text) override { Hit(6, text); }
    ASIOError start() override { return Hit(7); }
    ASIOError stop() override { return Hit(8); }
    // Only the first pointer is kept; getLatencies below passes its two pointers swapped to show
    // that the first one arrives first.
    ASIOError getChannels(long* inputs, long*) override { return Hit(9, inputs); }
    ASIOError getLatencies(long* input, long*) override { return Hit(10, input); }
    // The last of four pointers is kept, so &d arriving shows all four kept their order and the
    // table entry has the right arity.
    ASIOError getBufferSize(long*, long*, long*, long* granularity) override { return Hit(11, granularity); }
    ASIOError canSampleRate(ASIOSampleRate r) override
    {
        rate = r;
        return Hit(12);
    }
    ASIOError getSampleRate(ASIOSampleRate* r) override { return Hit(13, r); }
    ASIOError setSampleRate(ASIOSampleRate r) override
    {
        rate = r;
        return Hit(14);
    }
    ASIOError getClockSources(ASIOClockSource*, long* count) override { return Hit(15, count); }
    ASIOError setClockSource(long reference) override
    {
        value = reference;
        return Hit(16);
    }
    ASIOError getSamplePosition(ASIOSamples*, ASIOTimeStamp* stamp) override { return Hit(17, stamp); }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override { return Hit(18, info); }
    ASIOError createBuffers(ASIOBufferInfo*, long, long bufferSize, ASIOCallbacks* callbacks) override
    {
        value = bufferSize;
        return Hit(19, callbacks);
    }
    ASIOError disposeBuffers() override { return Hit(20); }
    ASIOError controlPanel() override { return Hit(21); }
    ASIOError future(long selector, void* opt) override
    {
        value = selector;
        return Hit(22, opt);
    }
    ASIOError outputReady() override { return Hit(23); }
};

// What a C host declares: every method takes the object first.
struct IASIOVtbl
{
    HRESULT (*QueryInterface)(void*, REFIID, void**);
    ULONG (*AddRef)(void*);
    ULONG (*Release)(void*);
    ASIOBool (*init)(void*, void*);
    void (*getDriverName)(void*, char*);
    long (*getDriverVersion)(void*);
    void (*getErrorMessage)(void*, char*);
    ASIOError (*start)(void*);
    ASIOError (*stop)(void*);
    ASIOError (*getChannels)(void*, long*, long*);
    ASIOError (*getLatencies)(void*, long*, long*);
    ASIOError (*getBufferSize)(void*, long*, long*, long*, long*);
    // A double by value checks that a floating-point argument in a slot reaches the method intact,
    // not only pointers and integers.
    ASIOError (*canSampleRate)(void*, double);
    ASIOError (*getSampleRate)(void*, double*);
    ASIOError (*setSampleRate)(void*, double);
    ASIOError (*getClockSources)(void*, ASIOClockSource*, long*);
    ASIOError (*setClockSource)(void*, long);
    ASIOError (*getSamplePosition)(void*, ASIOSamples*, ASIOTimeStamp*);
    ASIOError (*getChannelInfo)(void*, ASIOChannelInfo*);
    ASIOError (*createBuffers)(void*, ASIOBufferInfo*, long, long, ASIOCallbacks*);
    ASIOError (*disposeBuffers)(void*);
    ASIOError (*controlPanel)(void*);
    ASIOError (*future)(void*, long, void*);
    ASIOError (*outputReady)(void*);
};
// 24 entries: the 3 IUnknown slots plus 21 driver methods, each exactly one pointer wide with no
// padding.
static_assert(sizeof(IASIOVtbl) == 24 * sizeof(void*));

// Reads the object's first pointer-sized word as the address of its table of function pointers,
// the way a C host sees a COM-style object.
const IASIOVtbl& TableOf(IASIO* driver)
{
    return **reinterpret_cast<IASIOVtbl**>(driver);
}

TEST(IasioVtable, EverySlotReachesItsMethodWithItsArguments)
{
    RecordingDriver driver;
    IASIO* asio = &driver;
    const IASIOVtbl& table = TableOf(asio);
    // Passed as each function's first argument, where the C host puts the object.
    void* object = asio;
    long a = 0, b = 0, c = 0, d = 0;
    double rate = 0;
    char text[kAsioErrorMessageSize] = {};
    ASIOClockSource clocks[1] = {};
    ASIOSamples samples{};
    ASIOTimeStamp stamp{};
    ASIOChannelInfo info{};
    ASIOBufferInfo buffers[1] = {};
    ASIOCallbacks callbacks{};
    // A nonnull pointer the driver never dereferences, used only to see that it arrives unchanged.
    void* handle = &callbacks;

    // QueryInterface gets &handle, not handle, so the recorded pointer is compared with &handle.
    EXPECT_EQ(table.QueryInterface(object, IID_IUnknown, &handle), E_NOINTERFACE);
    EXPECT_EQ(driver.slot, 0);
    EXPECT_EQ(driver.pointer, &handle);
    // 11 is 10 + slot 1; Release's 12 is 10 + slot 2.
    EXPECT_EQ(table.AddRef(object), 11u);
    EXPECT_EQ(driver.slot, 1);
    EXPECT_EQ(table.Release(object), 12u);
    EXPECT_EQ(driver.slot, 2);
    EXPECT_EQ(table.init(object, handle), ASIOTrue);
    EXPECT_EQ(driver.slot, 3);
    EXPECT_EQ(driver.pointer, handle);
    table.getDriverName(object, text);
    EXPECT_EQ(driver.slot, 4);
    EXPECT_EQ(driver.pointer, text);
    EXPECT_EQ(table.getDriverVersion(object), 5);
    // text + 1 differs from the text given to getDriverName, so slots 4 and 6 swapped would also
    // show as a wrong pointer.
    table.getErrorMessage(object, text + 1);
    EXPECT_EQ(driver.slot, 6);
    EXPECT_EQ(driver.pointer, text + 1);
    EXPECT_EQ(table.start(object), 7);
    EXPECT_EQ(table.stop(object), 8);
    EXPECT_EQ(table.getChannels(object, &a, &b), 9);
    EXPECT_EQ(driver.pointer, &a);
    // Arguments are swapped against getChannels; the recorded &b proves the first pointer is the
    // one the method received first.
    EXPECT_EQ(table.getLatencies(object, &b, &a), 10);
    EXPECT_EQ(driver.pointer, &b);
    EXPECT_EQ(table.getBufferSize(object, &a, &b, &c, &d), 11);
    EXPECT_EQ(driver.pointer, &d);
    // 44100 and then 96000 differ, so a setSampleRate that never ran cannot pass on the rate left
    // by canSampleRate.
    EXPECT_EQ(table.canSampleRate(object, 44100.0), 12);
    EXPECT_EQ(driver.rate, 44100.0);
    EXPECT_EQ(table.getSampleRate(object, &rate), 13);
    EXPECT_EQ(driver.pointer, &rate);
    EXPECT_EQ(table.setSampleRate(object, 96000.0), 14);
    EXPECT_EQ(driver.rate, 96000.0);
    EXPECT_EQ(table.getClockSources(object, clocks, &c), 15);
    EXPECT_EQ(driver.pointer, &c);
    EXPECT_EQ(table.setClockSource(object, 3), 16);
    EXPECT_EQ(driver.value, 3);
    EXPECT_EQ(table.getSamplePosition(object, &samples, &stamp), 17);
    EXPECT_EQ(driver.pointer, &stamp);
    EXPECT_EQ(table.getChannelInfo(object, &info), 18);
    EXPECT_EQ(driver.pointer, &info);
    // 256 differs from the count 1, so bufferSize arriving as value shows the third argument was
    // not confused with the second.
    EXPECT_EQ(table.createBuffers(object, buffers, 1, 256, &callbacks), 19);
    EXPECT_EQ(driver.value, 256);
    EXPECT_EQ(driver.pointer, &callbacks);
    EXPECT_EQ(table.disposeBuffers(object), 20);
    EXPECT_EQ(table.controlPanel(object), 21);
    // Checks both of future's arguments: the selector as value and opt as pointer.
    EXPECT_EQ(table.future(object, kAsioSetInputMonitor, &info), 22);
    EXPECT_EQ(driver.value, kAsioSetInputMonitor);
    EXPECT_EQ(driver.pointer, &info);
    // outputReady is slot 23, the last entry in the table.
    EXPECT_EQ(table.outputReady(object), 23);
    EXPECT_EQ(driver.slot, 23);
}

} // namespace
