#include "CheckerRig.h"

#include "Vst3Host.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <windows.h>

#include <regex>

namespace CheckerTest
{
namespace
{
using TestHost::HostWindow;

class Vst2Checker : public Checker
{
public:
    Vst2Checker(std::unique_ptr<TestHost::Vst2Module> module, std::unique_ptr<TestHost::Vst2Effect> effect)
        : mModule(std::move(module)), mEffect(std::move(effect))
    {
        mEffect->Open();
    }
    ~Vst2Checker() override { mEffect.reset(); }

    int Channels() const override { return mEffect->Raw()->numInputs; }
    void Start(bool doublePrecision, double sampleRate, int maxBlock) override
    {
        mEffect->Dispatch(effSetProcessPrecision, 0,
                          doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
        mEffect->SetSampleRate(static_cast<float>(sampleRate));
        mEffect->SetBlockSize(maxBlock);
        mEffect->Resume();
    }
    void Stop() override { mEffect->Suspend(); }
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
    HostWindow* OpenEditor() override { return mEffect->OpenEditor(); }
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
    void Start(bool doublePrecision, double sampleRate, int maxBlock) override
    {
        mPlugin->Start(sampleRate, maxBlock,
                       doublePrecision ? Steinberg::Vst::kSample64 : Steinberg::Vst::kSample32);
    }
    void Stop() override { mPlugin->Stop(); }
    void SetTimeInfo(std::optional<int64_t> position) override { mPlugin->SetTimeInfo(position); }
    void Process(std::vector<std::vector<double>>& block) override { ProcessBlock(block); }
    void Process(std::vector<std::vector<float>>& block) override { ProcessBlock(block); }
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
    HostWindow* OpenEditor() override { return mPlugin->OpenEditor(); }
    std::vector<std::pair<int, double>> ReportedChanges() override
    {
        std::vector<std::pair<int, double>> changes;
        for (const TestHost::Edit& edit : mPlugin->Edits())
            if (edit.kind == TestHost::Edit::Perform)
                changes.emplace_back(static_cast<int>(edit.id), edit.value);
        return changes;
    }

private:
    template <typename Sample> void ProcessBlock(std::vector<std::vector<Sample>>& block)
    {
        std::vector<std::vector<Sample>> out = block;
        ASSERT_EQ(Steinberg::kResultOk, mPlugin->Process(block, out));
        block = std::move(out);
    }

    std::unique_ptr<TestHost::Vst3Module> mModule;
    std::unique_ptr<TestHost::Vst3Plugin> mPlugin;
};

std::string MaskOf(const std::vector<uint32_t>& pixels, int width, int left, int top, int right, int bottom)
{
    std::string mask;
    for (int y = top; y < bottom; ++y)
    {
        for (int x = left; x < right; ++x)
            mask +=
                (pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x] & 0xFFFFFF) != 0 ? '#' : '.';
        mask += '\n';
    }
    return mask;
}
} // namespace

std::string FormatName(Format format)
{
    return format == Format::Vst2 ? "Vst2" : "Vst3";
}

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

MarkedStream::MarkedStream(int channels)
{
    for (int channel = 0; channel < channels; ++channel)
        mEncoders.emplace_back(Vorq::Testing::NoiseAudio(static_cast<uint32_t>(channel + 1)));
}

std::vector<std::vector<double>> MarkedStream::Next(int frames)
{
    std::vector<std::vector<double>> block;
    for (auto& encoder : mEncoders)
        block.push_back(encoder.Take(frames));
    return block;
}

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

uint32_t LedCentre(const TestHost::Image& image, int ledLeft)
{
    return image.At(ledLeft + 22, 7 + 24);
}

std::string Mask(const TestHost::Image& image, int left, int top, int right, int bottom)
{
    return MaskOf(image.pixels, image.width, left, top, right, bottom);
}

std::string TextMask(const char* text, int rectLeft, int rectTop, int rectRight, int width, int height,
                     int left, int top, int right, int bottom)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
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
    RECT rect = {rectLeft, rectTop, rectRight, height};
    DrawTextA(dc, text, -1, &rect, DT_NOCLIP | DT_SINGLELINE | DT_TOP | DT_NOPREFIX | DT_RIGHT);
    GdiFlush();
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * height);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return MaskOf(pixels, width, left, top, right, bottom);
}

std::wstring TempFile(const std::wstring& stem)
{
    static int counter = 0;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++counter) + L".log";
    DeleteFileW(path.c_str());
    return path;
}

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

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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

std::wstring SaveThroughDialog(TestHost::HostWindow& window, int x, int y, const std::wstring& path)
{
    TestHost::FileDialogDriver driver(path);
    window.Click(x, y);
    EXPECT_TRUE(driver.Wait()) << "no file dialog appeared";
    HostWindow::Pump(50);
    return driver.ProposedName();
}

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

std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void ExpectEditorSize(TestHost::Vst2Effect& effect, int width, int height)
{
    ERect* rect = nullptr;
    effect.Dispatch(effEditGetRect, 0, 0, &rect);
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(width, rect->right - rect->left);
    EXPECT_EQ(height, rect->bottom - rect->top);
}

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
        pattern = std::regex_replace(pattern, std::regex(R"(\\\{T\\\})"), time);
        pattern = std::regex_replace(pattern, std::regex(R"(\\\{MS\\\})"), R"(\d{3})");
        EXPECT_TRUE(std::regex_match(actual[i], std::regex(pattern)))
            << "line " << i << ":\n  actual:   \"" << actual[i] << "\"\n  expected: \"" << expected[i]
            << "\"";
    }
}

CheckerFixture::CheckerFixture(std::wstring moduleName, int channels)
    : stream(channels), mModuleName(std::move(moduleName)), mChannels(channels)
{
}

void CheckerFixture::SetUp()
{
    checker = Checker::Load(GetParam(), mModuleName);
    ASSERT_NE(nullptr, checker);
    ASSERT_EQ(mChannels, checker->Channels());
}

HostWindow& CheckerFixture::Editor()
{
    if (window == nullptr)
        window = checker->OpenEditor();
    EXPECT_NE(nullptr, window);
    return *window;
}

} // namespace CheckerTest
