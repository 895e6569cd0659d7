// Test rig for the checker modules: loads a built module through the VST 2 or the VST 3 test host
// and drives it as a host and a user would, with marked audio from the test encoder.
#pragma once

#include "FileDialogDriver.h"
#include "HostWindow.h"
#include "MarkingEncoder.h"
#include "Vst2Host.h"

#include "iplug/LICE.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrum_test
{

enum class Format
{
    Vst2,
    Vst3
};

std::string FormatName(Format format);

class Checker
{
public:
    // name: the module's base name ("KestrumCheckStereo"); .dll or .vst3 is added.
    static std::unique_ptr<Checker> Load(Format format, const std::wstring& name);
    virtual ~Checker() = default;

    virtual int Channels() const = 0;
    // The loaded module.
    virtual HMODULE Module() const = 0;
    // Sample rate and block size, then processing switched on with 64-bit or 32-bit samples.
    virtual void Start(bool doublePrecision, double sampleRate = 44100.0, int maxBlock = 4096) = 0;
    virtual void Stop() = 0;
    // The host position of the next block (advanced by every block); nullopt: no time information.
    virtual void SetTimeInfo(std::optional<int64_t> position) = 0;
    // One block; the plug-in's outputs replace the samples.
    virtual void Process(std::vector<std::vector<double>>& block) = 0;
    virtual void Process(std::vector<std::vector<float>>& block) = 0;
    // A host's change of a parameter (automation).
    virtual void SetParameter(int index, double normalized) = 0;
    virtual double GetParameter(int index) = 0;
    virtual std::vector<uint8_t> GetState() = 0;
    virtual bool SetState(const std::vector<uint8_t>& state) = 0;
    // Restores a program (a VST 2 host's effSetProgram); false where the format has no programs.
    virtual bool SelectProgram(int index) = 0;
    virtual TestHost::HostWindow* OpenEditor() = 0;
    // Parameter changes that the plug-in reported to the host (index, normalized value).
    virtual std::vector<std::pair<int, double>> ReportedChanges() = 0;
};

// One encoder per channel, each with its own noise, blocks taken side by side.
class MarkedStream
{
public:
    explicit MarkedStream(int channels);
    std::vector<std::vector<double>> Next(int frames);
    kestrum_test::MarkingEncoder& Encoder(int channel) { return mEncoders[static_cast<size_t>(channel)]; }

private:
    std::vector<kestrum_test::MarkingEncoder> mEncoders;
};

// Runs total frames of the stream through the checker in blocks of blockSize.
void Feed(Checker& checker, MarkedStream& stream, int64_t total, int blockSize = 512);

// The skin's LED colours by frame (the colour at the centre of each frame), and the colours of the
// window's texts.
constexpr uint32_t kLedGrey = 0x404040;
constexpr uint32_t kLedRed = 0xFF0000;
constexpr uint32_t kLedGreen = 0x00FF00;
constexpr uint32_t kLedYellow = 0xFFFF00;
constexpr uint32_t kTextGreen = 0x00FF00;
constexpr uint32_t kTextRed = 0xFF0000;
constexpr uint32_t kTitleGrey = 0xC8C8C8;
// What LedColour returns when an LED's rectangle is not exactly one frame of the strip.
constexpr uint32_t kNoFrame = 0xFFFFFFFF;
// The LED strip's frames: 45 x 48 pixels each, drawn at (left, 7) of the window.
constexpr int kLedWidth = 45;
constexpr int kLedHeight = 48;
constexpr int kLedTop = 7;

// Which pixels of [left, right) x [top, bottom) are not black, row by row ('#' or '.').
std::string Mask(const TestHost::Image& image, int left, int top, int right, int bottom);
// Which pixels of the rectangle are exactly the colour, in the same form.
std::string ColourMask(const TestHost::Image& image, int left, int top, int right, int bottom,
                       uint32_t colour);

// One text of the window: its control's rectangle (left, top, right; a single line drawn from the
// top, so the bottom does not matter) and its alignment in it.
struct DrawnText
{
    std::string text;
    int rectLeft;
    int rectTop;
    int rectRight;
    bool rightAligned;
};
// The mask of the texts drawn as the window draws them (Verdana 15, unsmoothed) on a canvas of the
// window's size, over [left, right) x [top, bottom).
std::string TextsMask(const std::vector<DrawnText>& texts, int width, int height, int left, int top,
                      int right, int bottom);
// The texts of several groups, in order.
std::vector<DrawnText> Join(std::initializer_list<std::vector<DrawnText>> groups);
// The same for one right-aligned text in the rectangle (rectLeft, rectTop, rectRight, ...).
std::string TextMask(const char* text, int rectLeft, int rectTop, int rectRight, int width, int height,
                     int left, int top, int right, int bottom);

// A fresh file in the temporary folder (not created), deleted with the object.
class TempLogFile
{
public:
    explicit TempLogFile(const std::wstring& stem);
    ~TempLogFile();
    TempLogFile(const TempLogFile&) = delete;
    TempLogFile& operator=(const TempLogFile&) = delete;

    const std::wstring& Path() const { return mPath; }

private:
    std::wstring mPath;
};
// The lines of a text file as the C runtime's text mode reads them ("\r\n" becomes a line end).
std::vector<std::string> ReadLines(const std::wstring& path);
// The file's bytes as they are on disk.
std::string ReadBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);

// The export table of a PE file on disk: its ordinal base, the number of exported functions with
// their addresses (by ordinal - base), and the names with the ordinals they export.
struct ExportTable
{
    uint32_t ordinalBase = 0;
    std::vector<uint32_t> functionRvas;
    std::vector<std::pair<std::string, uint32_t>> names;
};
// Fails the test (and returns an empty table) when the file is not a 64-bit PE file with exports.
ExportTable ReadExports(const std::wstring& path);
// A VST 2 module exports exactly "VSTPluginMain" (ordinal 1) and "main" (ordinal 2), one function.
void ExpectVst2Exports(const std::wstring& path);
// A VST 3 module exports exactly "GetPluginFactory", "InitDll" and "ExitDll".
void ExpectVst3Exports(const std::wstring& path);
// Every line of the file ends with "\r\n", and no "\r" stands elsewhere; the file is not empty.
void ExpectWindowsLineEnds(const std::wstring& path);

// A fresh folder in the temporary folder, made the current folder for the object's lifetime. At the
// end the previous current folder comes back and the folder is removed with the files in it.
class CurrentTempFolder
{
public:
    explicit CurrentTempFolder(const std::wstring& stem);
    ~CurrentTempFolder();
    CurrentTempFolder(const CurrentTempFolder&) = delete;
    CurrentTempFolder& operator=(const CurrentTempFolder&) = delete;

    // False when the folder could not be made current.
    bool IsCurrent() const { return mIsCurrent; }
    // The full path of name in the folder.
    std::wstring File(const std::wstring& name) const { return mPath + L"\\" + name; }

private:
    std::wstring mPrevious;
    std::wstring mPath;
    bool mIsCurrent = false;
};

// The file name and the folder that the save dialog offered.
struct DialogOffer
{
    std::wstring name;
    std::wstring folder;
};

// The lines that open every saved log: the version line names the checker ("Stereo" or "Mono") and
// the module's format; "{T}" stands for the save time (see ExpectLogLines).
std::vector<std::string> LogHeader(const std::string& checker, Format format);
// head followed by tail.
std::vector<std::string> Lines(std::vector<std::string> head, const std::vector<std::string>& tail);

// The window's tooltips in their order, each with the rectangle of the window that shows it.
struct ExpectedTooltip
{
    std::wstring text;
    RECT rect;
};
void ExpectTooltips(const TestHost::HostWindow& window, const std::vector<ExpectedTooltip>& expected);

// Checks a checker's VST 2 and VST 3 modules (<name>.dll and <name>.vst3) for their version resources:
// the plug-ins' own file version, the package's product version and the description.
void ExpectModuleVersions(const std::wstring& name, const std::wstring& description);

// Checks the size of the editor that a VST 2 effect reports.
void ExpectEditorSize(TestHost::Vst2Effect& effect, int width, int height);

// Compares the log's lines with the expected ones, in which "{T}" stands for any wall-clock time
// "dd-Mon:yyyy hh:mm:ss" and "{MS}" for any three digits of milliseconds.
void ExpectLogLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);

// One way in which a host restores a plug-in; run returns what the host was told.
struct HostRestore
{
    const char* name;
    std::function<bool()> run;
};

// The fixture of the tests that run on a checker's modules: SetUp loads the module of the given
// format and checks its channel count; the stream has as many channels. The save button that the
// Save... members click is at (saveX, saveY) of the window. A parameterised test derives from it and
// from testing::WithParamInterface, and passes on the format of its parameter.
class CheckerFixture : public testing::Test
{
protected:
    CheckerFixture(Format format, std::wstring moduleName, int channels, int saveX, int saveY);
    void SetUp() override;
    // The editor, opened on first use.
    TestHost::HostWindow& Editor();
    // The colour of the frame that the LED at (ledLeft, 7) shows, when its whole 45 x 48 rectangle
    // is exactly one frame of the module's LED strip; kNoFrame otherwise.
    uint32_t LedColour(const TestHost::Image& image, int ledLeft) const;

    // Processing switched on with 64-bit samples and the host's time at 0, then frames of the stream.
    void PlayFromZero(int64_t frames);
    // Clicks the save button and answers the dialog with path (empty: cancel); returns the name the
    // dialog proposed.
    std::wstring SaveLog(const std::wstring& path);
    // The same, returning the file name and the folder that the dialog offered.
    DialogOffer SaveLogOffer(const std::wstring& path);
    // Saves the log through the dialog into a fresh temporary file named after stem and returns its
    // lines; the file is deleted.
    std::vector<std::string> SavedLogLines(const std::wstring& stem);
    // The same, returning the file's bytes after checking its line ends as ExpectWindowsLineEnds does
    // and that it opens with the exact bytes of the checker's log header up to the save time.
    std::string SavedWindowsLog(const std::wstring& stem);
    // The dialog offers defaultName until a file named chosenName is chosen in here, then that file's
    // name and folder, also after each cancel; a cancel writes nothing. The chosen file is deleted.
    void ExpectTheDialogOffersTheLogPath(const CurrentTempFolder& here, const std::wstring& defaultName,
                                         const std::wstring& chosenName);
    // The restores by which a host reports every parameter as changed: the given state, and on VST 2
    // also the one program.
    std::vector<HostRestore> Restores(std::vector<uint8_t> state);

    std::unique_ptr<Checker> checker;
    TestHost::HostWindow* window = nullptr;
    MarkedStream stream;

private:
    Format mFormat;
    std::wstring mModuleName;
    int mChannels;
    int mSaveX;
    int mSaveY;
    std::unique_ptr<LICE_IBitmap> mLedStrip;
};

} // namespace kestrum_test
