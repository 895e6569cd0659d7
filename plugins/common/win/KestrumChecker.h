// What the stereo and the mono checker are beyond their windows' layouts: the framework base with the
// checker's identity, the monitor that the process hook feeds, activation, the clear and the save
// behind the parameter hook, and the update of the LEDs and the counter rows. Each checker derives
// from it and adds its controls in its own order. Compiled once per host adapter (IPLUG_VST2 or
// IPLUG_VST3), like the checkers themselves.
#pragma once

#include "CheckerServices.h"

#include "iplug/IGraphics.h"
#include "iplug/IPlug.h"

#include "kestrum/KestrumMonitor.h"

#include <initializer_list>
#include <string>

// What hosts know a checker by. The VST 3 class id follows from the two codes.
struct CheckerIdentity
{
    const char* name;
    int uniqueId;       // the VST unique id
    int manufacturerId; // the manufacturer code
    Vorq::CheckerKind kind;
};

// Both checkers' maker, towards the hosts and in the VST 3 factory.
inline constexpr const char* kCheckerMaker = "Halvex";

// Parameters: one "Validity" per channel (its index is the channel, bound to that channel's LED), then
// the save parameter, bound to the save button.
class KestrumChecker : public IPlug, private Vorq::HostTransport
{
public:
    static constexpr int ChannelCount(Vorq::CheckerKind kind)
    {
        return kind == Vorq::CheckerKind::Stereo ? 2 : 1;
    }
    static constexpr int SaveLogParam(Vorq::CheckerKind kind) { return ChannelCount(kind); }

    // The framework destroys the window and its controls.
    ~KestrumChecker() override;

    void Reset() override {}
    void OnParamChange(int paramIdx) override { HandleParamChange(paramIdx); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
    void OnActivate(bool active) override { HandleActivate(active); }

protected:
    // Configures the framework base, the log path and the "Validity" parameters, then creates the
    // window of width x height with its black panel and tooltips switched on.
    KestrumChecker(const IPlugInstanceInfo& instanceInfo, const CheckerIdentity& identity, int width,
                   int height);

    // The window's parts, which each checker adds in its own order.
    IBitmap LoadLedStrip();
    IBitmap LoadSaveBitmap();
    // The LED of channel at (x, y), bound to the channel's "Validity" parameter, which becomes 0.
    void AddLed(int channel, int x, int y, const IBitmap& strip);
    // The save button offering the log path; the save parameter becomes 1.
    void AddSaveButton(const IRECT& rect, const IBitmap& bitmap);
    void AddTitle(const IRECT& rect);
    // A counter row: its left-aligned label, then one right-aligned count per channel.
    void AddErrorCountRow(const IRECT& label, const char* labelText, std::initializer_list<IRECT> counts,
                          const char* countText);
    void AddTotalErrorsRow(const IRECT& label, const char* labelText, std::initializer_list<IRECT> counts,
                           const char* countText);
    // Attaches the window, makes the one preset from the current values and shows every LED at 0.
    void FinishWindow(const char* presetName);

private:
    static constexpr int kPresets = 1;
    static constexpr int kMaxChannels = Vorq::KestrumMonitor::kMaxChannels;

    void HandleActivate(bool active);
    void HandleParamChange(int index);
    void UpdateStatusDisplay();
    // Steps 2 to 4 of the status update: both counter rows, then every control marked.
    void UpdateCounterRows();
    void SetLedValue(int channel, double value);
    void SaveLog();
    ITextControl* AddText(const IRECT& rect, const IColor& color, IText::EAlign align, const char* text);
    void AddCounterRow(ITextControl*& label, ITextControl** counts, const IRECT& labelRect,
                       const char* labelText, std::initializer_list<IRECT> countRects, const char* countText);

    double SamplePosition() override { return static_cast<double>(GetSamplePos()); }
    double SampleRate() override { return GetSampleRate(); }

    Vorq::Win32LocalClock mClock;
    Vorq::KestrumMonitor mMonitor;
    Vorq::LogSnapshot mSnapshot;
    std::string mLogPath;

    IGraphics* mGraphics = nullptr;
    int mLedIdx[kMaxChannels] = {-1, -1};
    int mSaveIdx = -1;
    IFileSelectorControl* mSaveButton = nullptr;
    ITextControl* mTitle = nullptr;
    ITextControl* mErrorLabel = nullptr;
    ITextControl* mErrorCount[kMaxChannels] = {};
    ITextControl* mTotalLabel = nullptr;
    ITextControl* mTotalCount[kMaxChannels] = {};
};
