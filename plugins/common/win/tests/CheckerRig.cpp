/*
 * Builds the rig that drives a checker module the way a host would. Checker::Load wraps a VST 2
 * effect or a VST 3 plug-in behind one Checker interface, and MarkedStream and Feed push noise
 * blocks through it. CheckerFixture ties together loading, the editor window, LED frame matching
 * and log saving for each test. Around these sit pixel masks for comparing drawn text, file
 * helpers that read logs and PE export tables, and expectations for versions, tooltips, line ends
 * and log lines. A fixture's SetUp must succeed before its helpers are used, since they go through
 * checker and the LED strip it loads.
 */
#include "CheckerRig.h"

#include "CheckerResources.h"
#include "VersionResource.h"
#include "Vst3Host.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <regex>

#include <vq/wincapture/Input.h>

namespace kestrum_test
{
namespace
{
using TestHost::HostWindow;

// Adapts a loaded VST 2 effect to the Checker interface; the effect is opened as soon as it is
// wrapped.
class Vst2Checker : public Checker
{
public:
    Vst2Checker(std::unique_ptr<TestHost::Vst2Module> module, std::unique_ptr<TestHost::Vst2Effect> effect)
        : mModule(std::move(module)), mEffect(std::move(effect))
    {
        mEffect->Open();
    }
    // The effect is released before the module that holds its code.
    ~Vst2Checker() override { mEffect.reset(); }

    int Channels() const override { return mEffect->Raw()->numInputs; }
    HMODULE Module() const override { return mModule->Handle(); }
    // Precision, sample rate and block size are all set before Resume, which starts processing.
    void Start(bool doublePrecision, double sampleRate, int maxBlock) override
    {
        mEffect->Dispatch(effSetProcessPrecision, 0,
                          doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
        mEffect->SetSampleRate(static_cast<float>(sampleRate));
        mEffect->SetBlockSize(maxBlock);
        mEffect->Resume();
    }
    void Stop() override { mEffect->Suspend(); }
    // A position becomes the host's sample position as a double; nullopt passes on as a host with
    // no time information.
    void SetTimeInfo(std::optional<int64_t> position) override
    {
        mEffect->SetTimeInfo(position ? std::optional<double>(static_cast<double>(*position)) : std::nullopt);
    }
    void Process(std::vector<std::vector<double>>& block) override { mEffect->Process(block); }
    void Process(std::vector<std::vector<float>>& block) override { mEffect->Process(block); }
    void SetParameter(int index, double normalized) override
    {
        mEffect->SetParameter(index, static_cast<float>(normalized));
    }
    double GetParameter(int index) override { return mEffect->GetParameter(index); }
    std::vector<uint8_t> GetState() override { return mEffect->GetChunk(); }
    bool SetState(const std::vector<uint8_t>& state) override { return mEffect->SetChunk(state); }
    // Reports success in every case; the program change goes straight to the effect's dispatcher.
    bool SelectProgram(int index) override
    {
        mEffect->Dispatch(effSetProgram, 0, index);
        return true;
    }
    HostWindow* OpenEditor() override { return mEffect->OpenEditor(); }
    // Every audioMasterAutomate call that the effect made to the host counts as a reported change,
    // given as index and value.
    std::vector<std::pair<int, double>> ReportedChanges() override
    {
        std::vector<std::pair<int, double>> changes;
        for (const TestHost::HostCall& call : mEffect->Calls())
            if (call.opcode == audioMasterAutomate)
                changes.emplace_back(call.index, call.value);
        return changes;
    }

private:
    std::unique_ptr<TestHost::Vst2Module> mModule;
    std::unique_ptr<TestHost::Vst2Effect> mEffect;
};

// Adapts a VST 3 plug-in to the Checker interface; the component's first audio input bus gives the
// channel count.
class Vst3Checker : public Checker
{
public:
    Vst3Checker(std::unique_ptr<TestHost::Vst3Module> module, std::unique_ptr<TestHost::Vst3Plugin> plugin)
        : mModule(std::move(module)), mPlugin(std::move(plugin))
    {
    }
    ~Vst3Checker() override { mPlugin.reset(); }

    int Channels() const override
    {
        Steinberg::Vst::BusInfo info{};
        mPlugin->Component()->getBusInfo(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, info);
        return info.channelCount;
    }
    HMODULE Module() const override { return mModule->Handle(); }
    void Start(bool doublePrecision, double sampleRate, int maxBlock) override
    {
        mPlugin->Start(sampleRate, maxBlock,
                       doublePrecision ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32);
    }
    void Stop() override { mPlugin->Stop(); }
    void SetTimeInfo(std::optional<int64_t> position) override { mPlugin->SetTimeInfo(position); }
    void Process(std::vector<std::vector<double>>& block) override { ProcessBlock(block); }
    void Process(std::vector<std::vector<float>>& block) override { ProcessBlock(block); }
    // A VST 3 plug-in receives parameter changes with a process call, so the queued change is
    // delivered by processing a block with zero frames on each channel.
    void SetParameter(int index, double normalized) override
    {
        mPlugin->QueueParameter(static_cast<Steinberg::Vst::ParamID>(index), normalized);
        std::vector<std::vector<double>> empty(static_cast<size_t>(Channels()));
        ProcessBlock(empty);
    }
    double GetParameter(int index) override
    {
        return mPlugin->Controller()->getParamNormalized(static_cast<Steinberg::Vst::ParamID>(index));
    }
    std::vector<uint8_t> GetState() override { return mPlugin->GetState(); }
    bool SetState(const std::vector<uint8_t>& state) override { return mPlugin->SetState(state); }
    // A VST 3 host restores a preset as the component's state.
    bool SelectProgram(int) override { return false; }
    HostWindow* OpenEditor() override { return mPlugin->OpenEditor(); }
    // Only perform edits count, matching the automate calls that the VST 2 side counts.
    std::vector<std::pair<int, double>> ReportedChanges() override
    {
        std::vector<std::pair<int, double>> changes;
        for (const TestHost::Edit& edit : mPlugin->Edits())
            if (edit.kind == TestHost::Edit::Perform)
                changes.emplace_back(static_cast<int>(edit.id), edit.value);
        return changes;
    }

private:
    // The output starts as a copy of the input, so it has the same channels and lengths. After a
    // successful call the output replaces the block, so callers read what the plug-in wrote. A
    // failed call ends the test step and leaves the block unchanged.
    template <typename Sample> void ProcessBlock(std::vector<std::vector<Sample>>& block)
    {
        std::vector<std::vector<Sample>> out = block;
        ASSERT_EQ(Steinberg::kResultOk, mPlugin->Process(block, out));
        block = std::move(out);
    }

    std::unique_ptr<TestHost::Vst3Module> mModule;
    std::unique_ptr<TestHost::Vst3Plugin> mPlugin;
};

// Turns the rectangle [left, right) x [top, bottom) of a row-major pixel buffer into text, one
// line per row. Each pixel becomes '#' where marked accepts its low 24 bits and '.' elsewhere. A
// 2x1 region of a black pixel then a white one under NotBlack gives ".#\n".
template <typename Marked>
std::string MaskOf(const std::vector<uint32_t>& pixels, int width, int left, int top, int right, int bottom,
                   Marked marked)
{
    std::string mask;
    for (int y = top; y < bottom; ++y)
    {
        for (int x = left; x < right; ++x)
            mask += marked(pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x] & 0xFFFFFF) ? '#'
                                                                                                       : '.';
        mask += '\n';
    }
    return mask;
}

// Only the colour bits reach it, so a pixel whose low 24 bits are zero counts as black whatever
// its alpha.
bool NotBlack(uint32_t pixel)
{
    return pixel != 0;
}

// Reads a value of type T at offset of the file's bytes; false when it does not fit.
template <typename T> bool ReadAt(const std::string& bytes, size_t offset, T& value)
{
    // The offset is checked before the subtraction so that the subtraction cannot wrap. With 10
    // bytes, offset 8 and a 4-byte T, 2 bytes remain and the read fails.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}
} // namespace

std::string FormatName(Format format)
{
    return format == Format::Vst2 ? "Vst2" : "Vst3";
}

// Returns nullptr when the module, the effect, the factory's class info or the plug-in cannot be
// had; a VST 3 module is always asked for its class 0.
std::unique_ptr<Checker> Checker::Load(Format format, const std::wstring& name)
{
    if (format == Format::Vst2)
    {
        auto module = TestHost::Vst2Module::Load(name + L".dll");
        if (!module)
            return nullptr;
        auto effect = TestHost::Vst2Effect::Create(*module);
        if (!effect)
            return nullptr;
        return std::make_unique<Vst2Checker>(std::move(module), std::move(effect));
    }
    auto module = TestHost::Vst3Module::Load(name + L".vst3");
    if (!module)
        return nullptr;
    Steinberg::PClassInfo info;
    if (module->Factory()->getClassInfo(0, &info) != Steinberg::kResultOk)
        return nullptr;
    auto plugin = TestHost::Vst3Plugin::Create(*module, info.cid);
    if (!plugin)
        return nullptr;
    return std::make_unique<Vst3Checker>(std::move(module), std::move(plugin));
}

// One encoder per channel, each given channel + 1, so no two channels get the same argument.
MarkedStream::MarkedStream(int channels)
{
    for (int channel = 0; channel < channels; ++channel)
        mEncoders.emplace_back(kestrum_test::NoiseAudio(static_cast<uint32_t>(channel + 1)));
}

// Takes frames samples from each encoder in channel order and returns them as one block.
std::vector<std::vector<double>> MarkedStream::Next(int frames)
{
    std::vector<std::vector<double>> block;
    for (auto& encoder : mEncoders)
        block.push_back(encoder.Take(frames));
    return block;
}

// Splits total into blocks of blockSize with a shorter last one, so a total of 1000 with a
// blockSize of 512 gives 512 then 488. Each block comes new from the stream and is processed in
// place.
void Feed(Checker& checker, MarkedStream& stream, int64_t total, int blockSize)
{
    for (int64_t done = 0; done < total;)
    {
        const int frames = static_cast<int>(std::min<int64_t>(blockSize, total - done));
        auto block = stream.Next(frames);
        checker.Process(block);
        done += frames;
    }
}

// A mask of every non-black pixel in a captured image's rectangle.
std::string Mask(const TestHost::Image& image, int left, int top, int right, int bottom)
{
    return MaskOf(image.pixels, image.width, left, top, right, bottom, NotBlack);
}

// A mask of the pixels equal to colour, compared on their low 24 bits.
std::string ColourMask(const TestHost::Image& image, int left, int top, int right, int bottom,
                       uint32_t colour)
{
    return MaskOf(image.pixels, image.width, left, top, right, bottom,
                  [colour](uint32_t pixel) { return pixel == colour; });
}

// A single right-aligned text, the alignment the window's count controls use.
std::string TextMask(const char* text, int rectLeft, int rectTop, int rectRight, int width, int height,
                     int left, int top, int right, int bottom)
{
    return TextsMask({{text, rectLeft, rectTop, rectRight, true}}, width, height, left, top, right, bottom);
}

// Concatenates the groups in the order given.
std::vector<DrawnText> Join(std::initializer_list<std::vector<DrawnText>> groups)
{
    std::vector<DrawnText> texts;
    for (const auto& group : groups)
        texts.insert(texts.end(), group.begin(), group.end());
    return texts;
}

// Draws texts in green, non-antialiased 15-pixel Verdana (the size and face CheckerDisplay::Text
// uses), into a width x height 32-bit bitmap. It then masks that bitmap's non-black pixels over
// the given rectangle, for comparison with a captured window.
std::string TextsMask(const std::vector<DrawnText>& texts, int width, int height, int left, int top,
                      int right, int bottom)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row 0 is the top row, as MaskOf indexes it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontW(15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Verdana");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 255, 0));
    for (const DrawnText& text : texts)
    {
        // Each text's rect runs from its top down to the bitmap's bottom, and DT_NOCLIP lets
        // glyphs draw beyond it.
        RECT rect = {text.rectLeft, text.rectTop, text.rectRight, height};
        DrawTextA(dc, text.text.c_str(), -1, &rect,
                  DT_NOCLIP | DT_SINGLELINE | DT_TOP | DT_NOPREFIX |
                      (text.rightAligned ? DT_RIGHT : DT_LEFT));
    }
    // Pending GDI drawing must reach the bits before they are copied out.
    GdiFlush();
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * height);
    // The old font and bitmap are selected back before the new ones are deleted, since GDI objects
    // are not to be deleted while selected into a DC.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return MaskOf(pixels, width, left, top, right, bottom, NotBlack);
}

// Names a file in the temp folder as stem-processId-counter.log. The static counter keeps two
// files with one stem apart within a process. Any file left over under that name is deleted, so a
// save that writes nothing cannot be read as old content.
TempLogFile::TempLogFile(const std::wstring& stem)
{
    static int counter = 0;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    mPath = std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L".log";
    DeleteFileW(mPath.c_str());
}

// The file is removed with the object, so a test's log does not outlive it.
TempLogFile::~TempLogFile()
{
    DeleteFileW(mPath.c_str());
}

// Text mode turns each "\r\n" into '\n', so lines come back without line ends. "a\n\nb" gives "a",
// "" and "b", a final '\n' adds no empty line, and a missing file gives no lines.
std::vector<std::string> ReadLines(const std::wstring& path)
{
    std::vector<std::string> lines;
    FILE* file = _wfopen(path.c_str(), L"r");
    if (file == nullptr)
        return lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    {
        if (c == '\n')
        {
            lines.push_back(line);
            line.clear();
        }
        else
            line += static_cast<char>(c);
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(file);
    return lines;
}

// Binary mode keeps every '\r', which the line-end checks need; a missing file gives an empty
// string.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return bytes;
    char buffer[4096];
    for (size_t read = std::fread(buffer, 1, sizeof buffer, file); read > 0;
         read = std::fread(buffer, 1, sizeof buffer, file))
        bytes.append(buffer, read);
    std::fclose(file);
    return bytes;
}

// Reads a 64-bit PE file's export table from its bytes. The DOS header leads to the NT headers,
// the section table follows the optional header, and the export directory's addresses are mapped
// to file offsets through the sections. Any problem is reported as a test failure, and the table
// comes back filled only as far as reading got.
ExportTable ReadExports(const std::wstring& path)
{
    const std::string bytes = ReadBytes(path);
    ExportTable table;
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS64 nt{};
    if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        !ReadAt(bytes, static_cast<size_t>(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
        nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
    {
        ADD_FAILURE() << "not a 64-bit PE file";
        return table;
    }
    // The section headers start right after the optional header, whose size the file header gives.
    const size_t sections = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    // Where an address of the loaded image lies in the file.
    const auto fileOffset = [&](uint32_t rva, size_t& offset) {
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i)
        {
            IMAGE_SECTION_HEADER section{};
            if (!ReadAt(bytes, sections + i * sizeof section, section))
                return false;
            // The larger of the virtual and raw sizes is the span checked. For a section at
            // address 0x1000 stored at file offset 0x400, address 0x1010 maps to file offset
            // 0x410.
            const uint32_t size = std::max<uint32_t>(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
            {
                offset = section.PointerToRawData + (rva - section.VirtualAddress);
                return true;
            }
        }
        return false;
    };
    const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    size_t offset = 0;
    IMAGE_EXPORT_DIRECTORY exports{};
    if (directory.VirtualAddress == 0 || !fileOffset(directory.VirtualAddress, offset) ||
        !ReadAt(bytes, offset, exports))
    {
        ADD_FAILURE() << "no export table";
        return table;
    }
    table.ordinalBase = exports.Base;
    size_t functions = 0;
    size_t names = 0;
    size_t ordinals = 0;
    if (!fileOffset(exports.AddressOfFunctions, functions) || !fileOffset(exports.AddressOfNames, names) ||
        !fileOffset(exports.AddressOfNameOrdinals, ordinals))
    {
        ADD_FAILURE() << "export table outside the file's sections";
        return table;
    }
    // Function addresses are read until one would lie past the file's end.
    for (DWORD i = 0; i < exports.NumberOfFunctions; ++i)
    {
        uint32_t rva = 0;
        if (!ReadAt(bytes, functions + i * sizeof rva, rva))
            break;
        table.functionRvas.push_back(rva);
    }
    for (DWORD i = 0; i < exports.NumberOfNames; ++i)
    {
        uint32_t nameRva = 0;
        WORD index = 0;
        size_t name = 0;
        if (!ReadAt(bytes, names + i * sizeof nameRva, nameRva) ||
            !ReadAt(bytes, ordinals + i * sizeof index, index) || !fileOffset(nameRva, name) ||
            name >= bytes.size())
        {
            ADD_FAILURE() << "export name " << i << " unreadable";
            break;
        }
        // Each name is paired with its ordinal, Base plus its index into the function table, and
        // strnlen keeps the name within the file's bytes.
        table.names.emplace_back(
            std::string(bytes.c_str() + name, strnlen(bytes.c_str() + name, bytes.size() - name)),
            exports.Base + index);
    }
    return table;
}

// A VST 2 module must export one address twice: VSTPluginMain at ordinal 1 and its alias main at
// ordinal 2.
void ExpectVst2Exports(const std::wstring& path)
{
    const ExportTable table = ReadExports(path);
    EXPECT_EQ(1u, table.ordinalBase);
    ASSERT_EQ(2u, table.functionRvas.size());
    EXPECT_NE(0u, table.functionRvas[0]);
    EXPECT_EQ(table.functionRvas[0], table.functionRvas[1]) << "\"main\" is \"VSTPluginMain\"";
    EXPECT_EQ((std::vector<std::pair<std::string, uint32_t>>{{"VSTPluginMain", 1}, {"main", 2}}),
              table.names);
}

// The names are compared in the table's own order, which PE export tables keep sorted by name. The
// ordinals relative to Base, once sorted, must be 0, 1 and 2, so each of the three functions has
// exactly one name.
void ExpectVst3Exports(const std::wstring& path)
{
    const ExportTable table = ReadExports(path);
    ASSERT_EQ(3u, table.functionRvas.size());
    std::vector<std::string> names;
    std::vector<uint32_t> ordinals;
    for (const auto& [name, ordinal] : table.names)
    {
        names.push_back(name);
        ordinals.push_back(ordinal - table.ordinalBase);
    }
    EXPECT_EQ((std::vector<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}), names);
    std::sort(ordinals.begin(), ordinals.end());
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), ordinals) << "every function has one name";
}

// The file must end with '\n', every '\n' must follow a '\r', and every '\r' must precede a '\n';
// the first lone line end of either kind fails at its byte.
void ExpectWindowsLineEnds(const std::wstring& path)
{
    const std::string bytes = ReadBytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ('\n', bytes.back());
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\n')
        {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line end without \\r at byte " << i;
        }
        if (bytes[i] == '\r')
        {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a lone \\r at byte " << i;
        }
    }
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates the temp subfolder stem-processId and makes it the current directory, remembering the
// previous one. IsCurrent reports whether the switch worked, so a test can stop before writing
// anywhere else.
CurrentTempFolder::CurrentTempFolder(const std::wstring& stem)
{
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    mPrevious = previous;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    mPath = std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(mPath.c_str(), nullptr);
    mIsCurrent = SetCurrentDirectoryW(mPath.c_str()) != FALSE;
}

// The previous directory is restored first, since Windows does not remove a folder that is a
// process's current directory; then the folder's files are deleted and the folder is removed.
CurrentTempFolder::~CurrentTempFolder()
{
    SetCurrentDirectoryW(mPrevious.c_str());
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(File(L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
            DeleteFileW(File(found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(mPath.c_str());
}

// The eight lines that open every log, with {T} where the save time goes; a VST 3 build names
// itself VST3 and a VST 2 build VST.
std::vector<std::string> LogHeader(const std::string& checker, Format format)
{
    return {"",
            "",
            "Halvex " + checker + " Kestrum checker " + (format == Format::Vst2 ? "VST" : "VST3") +
                " Version 1.0.0",
            "",
            "",
            "",
            "Kestrum information saved at {T}",
            ""};
}

// head followed by tail, forming one expected log.
std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The counts must match first; then each tooltip's text and rectangle are compared by position, so
// the order in which controls were added matters.
void ExpectTooltips(const TestHost::HostWindow& window, const std::vector<ExpectedTooltip>& expected)
{
    const auto tooltips = window.Tooltips();
    ASSERT_EQ(expected.size(), tooltips.size());
    for (size_t i = 0; i < tooltips.size(); ++i)
    {
        EXPECT_EQ(expected[i].text, tooltips[i].text) << i;
        const RECT& rect = tooltips[i].rect;
        const RECT& want = expected[i].rect;
        EXPECT_EQ((std::vector<LONG>{want.left, want.top, want.right, want.bottom}),
                  (std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}))
            << i;
    }
}

// effEditGetRect fills in a pointer to the editor's rectangle, whose width and height are then
// compared.
void ExpectEditorSize(TestHost::Vst2Effect& effect, int width, int height)
{
    ERect* rect = nullptr;
    effect.Dispatch(effEditGetRect, 0, 0, &rect);
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(width, rect->right - rect->left);
    EXPECT_EQ(height, rect->bottom - rect->top);
}

// Both the VST 2 .dll and the VST 3 .vst3 of a module are checked against the same numeric
// versions and strings, and the trace names the file that failed.
void ExpectModuleVersions(const std::wstring& name, const std::wstring& description)
{
    for (const std::wstring& file : {name + L".dll", name + L".vst3"})
    {
        SCOPED_TRACE(testing::PrintToString(file));
        const auto resource = common_test::ReadVersionResource(file);
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->file, Halvex::PluginVersion);
        EXPECT_EQ(resource->product, Halvex::ProductVersion);
        EXPECT_EQ(resource->String(L"FileVersion"), L"1.0.0");
        EXPECT_EQ(resource->String(L"ProductVersion"), L"1.5.6260.0");
        EXPECT_EQ(resource->String(L"FileDescription"), description);
        EXPECT_EQ(resource->String(L"OriginalFilename"), file);
        EXPECT_EQ(resource->String(L"InternalName"), name);
    }
}

// Matches each actual line against its expected line as a regular expression. The line count is
// asserted first and shows the whole log on a mismatch, so the loop never indexes past either
// vector.
void ExpectLogLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    std::string shown;
    for (const std::string& line : actual)
        shown += "  \"" + line + "\"\n";
    ASSERT_EQ(expected.size(), actual.size()) << "the log:\n" << shown;
    const std::string time = R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec):\d{4} \d\d:\d\d:\d\d)";
    for (size_t i = 0; i < expected.size(); ++i)
    {
        std::string pattern;
        for (char c : expected[i])
            pattern += std::string(std::strchr(".()[]*+?^$|\\{}", c) != nullptr && c != '\0' ? "\\" : "") + c;
        // After escaping, {T} reads \{T\}, which this pattern matches literally. It is replaced by
        // a pattern for a two-digit day, a month abbreviation, a four-digit year and hh:mm:ss, and
        // {MS} below by three digits.
        pattern = std::regex_replace(pattern, std::regex(R"(\\\{T\\\})"), time);
        pattern = std::regex_replace(pattern, std::regex(R"(\\\{MS\\\})"), R"(\d{3})");
        EXPECT_TRUE(std::regex_match(actual[i], std::regex(pattern)))
            << "line " << i << ":\n  actual:   \"" << actual[i] << "\"\n  expected: \"" << expected[i]
            << "\"";
    }
}

// The stream gets one encoder per channel of the module under test.
CheckerFixture::CheckerFixture(Format format, std::wstring moduleName, int channels, int saveX, int saveY)
    : stream(channels), mFormat(format), mModuleName(std::move(moduleName)), mChannels(channels),
      mSaveX(saveX), mSaveY(saveY)
{
}

// Fails the test if the module cannot be loaded or has the wrong channel count. The LED strip PNG
// is loaded from the module's own resources and must be four frames of kLedWidth side by side.
void CheckerFixture::SetUp()
{
    checker = Checker::Load(mFormat, mModuleName);
    ASSERT_NE(nullptr, checker);
    ASSERT_EQ(mChannels, checker->Channels());
    mLedStrip = LICE_LoadPNGFromResource(checker->Module(), KESTRUMLED_ID);
    ASSERT_NE(nullptr, mLedStrip);
    ASSERT_EQ(4 * kLedWidth, mLedStrip->getWidth());
    ASSERT_EQ(kLedHeight, mLedStrip->getHeight());
}

// Finds which of the strip's four frames matches the image pixel for pixel at ledLeft and kLedTop,
// and returns that frame's centre colour. An LED outside the image or matching no frame gives
// kNoFrame, which is how the tests confirm an LED sits at its exact x.
uint32_t CheckerFixture::LedColour(const TestHost::Image& image, int ledLeft) const
{
    if (ledLeft < 0 || ledLeft + kLedWidth > image.width || kLedTop + kLedHeight > image.height)
        return kNoFrame;
    const LICE_pixel* strip = mLedStrip->getBits();
    const auto stripAt = [&](int x, int y) {
        return strip[static_cast<size_t>(y) * static_cast<size_t>(mLedStrip->getRowSpan()) + x] & 0xFFFFFF;
    };
    for (int frame = 0; frame < 4; ++frame)
    {
        bool same = true;
        for (int y = 0; y < kLedHeight && same; ++y)
            for (int x = 0; x < kLedWidth && same; ++x)
                same = image.At(ledLeft + x, kLedTop + y) == stripAt(frame * kLedWidth + x, y);
        if (same)
            return stripAt(frame * kLedWidth + kLedWidth / 2, kLedHeight / 2);
    }
    return kNoFrame;
}

// The editor is opened on first use and reused afterwards.
HostWindow& CheckerFixture::Editor()
{
    if (window == nullptr)
        window = checker->OpenEditor();
    EXPECT_NE(nullptr, window);
    return *window;
}

// Starts double-precision processing with the host's position set to 0, then feeds frames.
void CheckerFixture::PlayFromZero(int64_t frames)
{
    checker->Start(true);
    checker->SetTimeInfo(0);
    Feed(*checker, stream, frames);
}

std::wstring CheckerFixture::SaveLog(const std::wstring& path)
{
    return SaveLogOffer(path).name;
}

// The driver answers the next file dialog with path, where an empty path cancels, and records what
// the dialog proposed. The click on the save button opens the dialog, and the pump gives the
// plug-in time to handle the answer before the offer is returned.
DialogOffer CheckerFixture::SaveLogOffer(const std::wstring& path)
{
    HostWindow& editor = Editor();
    TestHost::FileDialogDriver driver(path);
    editor.Click(mSaveX, mSaveY);
    EXPECT_TRUE(driver.Wait()) << "no file dialog appeared";
    vq::wincapture::Pump(50);
    return {driver.ProposedName(), driver.ProposedFolder()};
}

// Saves to a fresh temp file and returns its lines; the file is deleted when the function returns.
std::vector<std::string> CheckerFixture::SavedLogLines(const std::wstring& stem)
{
    const TempLogFile log(stem);
    SaveLog(log.Path());
    return ReadLines(log.Path());
}

// Also checks every line end, and that the bytes open with LogHeader's lines joined by "\r\n" up
// to the saved-at time, naming Stereo for two channels and Mono otherwise.
std::string CheckerFixture::SavedWindowsLog(const std::wstring& stem)
{
    const TempLogFile log(stem);
    SaveLog(log.Path());
    ExpectWindowsLineEnds(log.Path());
    const std::string head = "\r\n\r\nHalvex " + std::string(mChannels == 2 ? "Stereo" : "Mono") +
                             " Kestrum checker " + (mFormat == Format::Vst2 ? "VST" : "VST3") +
                             " Version 1.0.0\r\n\r\n\r\n\r\nKestrum information saved at ";
    const std::string bytes = ReadBytes(log.Path());
    EXPECT_EQ(head, bytes.substr(0, head.size()));
    return bytes;
}

// Two cancels both offer the default name. A choice is also offered the default, since the offer
// is shown before the choice is made, and it writes the file. Every dialog after that offers the
// chosen name in here's folder, and cancels write neither the chosen file again nor the default
// name in the current folder.
void CheckerFixture::ExpectTheDialogOffersTheLogPath(const CurrentTempFolder& here,
                                                     const std::wstring& defaultName,
                                                     const std::wstring& chosenName)
{
    EXPECT_EQ(defaultName, SaveLog(L""));
    EXPECT_EQ(defaultName, SaveLog(L"")) << "offered after a cancel";
    const std::wstring chosen = here.File(chosenName);
    EXPECT_EQ(defaultName, SaveLog(chosen));
    ASSERT_TRUE(FileExists(chosen));
    DeleteFileW(chosen.c_str());

    // The dialog shows a full path as its folder and its file name.
    for (int cancel = 0; cancel < 2; ++cancel)
    {
        const DialogOffer offer = SaveLogOffer(L"");
        EXPECT_EQ(chosenName, offer.name) << cancel;
        EXPECT_EQ(here.File(L""), offer.folder + L"\\") << cancel;
    }
    EXPECT_FALSE(FileExists(chosen)) << "a cancel writes nothing";
    EXPECT_FALSE(FileExists(here.File(defaultName)));
}

// The ways a host can restore a checker: the state blob in both formats, plus selecting program 0
// for VST 2, while VST 3 restores presets as state.
std::vector<HostRestore> CheckerFixture::Restores(std::vector<uint8_t> state)
{
    std::vector<HostRestore> restores = {{"state", [this, state] { return checker->SetState(state); }}};
    if (mFormat == Format::Vst2)
        restores.push_back({"program", [this] { return checker->SelectProgram(0); }});
    return restores;
}

} // namespace kestrum_test
