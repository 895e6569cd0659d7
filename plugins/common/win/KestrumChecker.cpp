/*
 * Carries the behaviour both checkers share. The constructor sets up the parameters and the
 * window, each checker places its controls through the protected Add functions, and FinishWindow
 * then attaches the window and makes the preset. At run time the process hook feeds each block to
 * the monitor and refreshes the LEDs and counter rows when CheckBlock returns true. The parameter
 * hook clears the counts or saves the log, and activation shows each detector's state. The
 * monitor, the stored LED indices and the count controls are shared by these paths, and clears and
 * snapshots take the plug-in lock.
 */
#include "KestrumChecker.h"

#include "CheckerDisplay.h"
#include "CheckerResources.h"

#include <array>

namespace
{
#if defined(IPLUG_VST3)
// The log names the host adapter this build was compiled for; any build without IPLUG_VST3 counts
// as the VST 2 one.
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst3;
#else
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst2;
#endif

// The framework's inputs-outputs string: two each for the stereo checker, one each otherwise.
const char* ChannelIO(Vorq::CheckerKind kind)
{
    return kind == Vorq::CheckerKind::Stereo ? "2-2" : "1-1";
}

// The file name the save dialog offers until the user chooses one.
std::string_view LogName(Vorq::CheckerKind kind)
{
    return kind == Vorq::CheckerKind::Stereo ? Vorq::kStereoLogName : Vorq::kMonoLogName;
}
} // namespace

// The parameter count is the save index plus one, so stereo gets 3 (Validity 0 and 1, save 2).
// mClock is declared before mMonitor, so it exists before the monitor is given it, and *this
// serves as the monitor's HostTransport.
KestrumChecker::KestrumChecker(const IPlugInstanceInfo& instanceInfo, const CheckerIdentity& identity,
                               int width, int height)
    : IPlug(instanceInfo, SaveLogParam(identity.kind) + 1, ChannelIO(identity.kind), kPresets, identity.name,
            "", kCheckerMaker, CheckerDisplay::kVersion, identity.uniqueId, identity.manufacturerId, 0),
      mMonitor(identity.kind, *this, mClock), mLogPath(LogName(identity.kind))
{
    // Each channel's Validity is an integer from 0 to 2 that starts at 1; AddLed later sets it to
    // 0.
    for (int channel = 0; channel < mMonitor.ChannelCount(); ++channel)
        GetParam(channel)->InitInt("Validity", 1, 0, 2);

    mGraphics = MakeGraphics(this, width, height);
    mGraphics->AttachPanelBackground(CheckerDisplay::kBlack);
    mGraphics->EnableTooltips(true);
}

KestrumChecker::~KestrumChecker() = default;

IBitmap KestrumChecker::LoadLedStrip()
{
    return mGraphics->LoadIBitmap(KESTRUMLED_ID, KESTRUMLED_FN, 4, true);
}

IBitmap KestrumChecker::LoadSaveBitmap()
{
    return mGraphics->LoadIBitmap(SAVE_ID, SAVE_FN, 1);
}

void KestrumChecker::AddLed(int channel, int x, int y, const IBitmap& strip)
{
    // The LED is bound to the parameter whose index is the channel, and its window index is kept
    // so that SetLedValue can find it again.
    auto* led = new IBitmapControl(this, x, y, channel, strip);
    led->SetTooltip(CheckerDisplay::kLedTooltip);
    mLedIdx[channel] = mGraphics->AttachControl(led);
    GetParam(channel)->Set(0);
}

void KestrumChecker::AddSaveButton(const IRECT& rect, const IBitmap& bitmap)
{
    const int saveParam = SaveLogParam(mMonitor.Kind());
    // Bound to the save parameter; the dialog uses the "log" extension and starts from mLogPath.
    mSaveButton = new IFileSelectorControl(this, rect, saveParam, bitmap, kFileSave, "", "log");
    mSaveButton->SetLastSelectedFileFromPlug(mLogPath.c_str());
    mSaveButton->SetTooltip(CheckerDisplay::kSaveTooltip);
    mSaveIdx = mGraphics->AttachControl(mSaveButton);
    // Set before FinishWindow, so the preset made from the current values records 1 here.
    GetParam(saveParam)->Set(1);
}

void KestrumChecker::AddTitle(const IRECT& rect)
{
    mTitle = AddText(rect, CheckerDisplay::kGrey, IText::kAlignNear, CheckerDisplay::kTitle);
}

void KestrumChecker::AddErrorCountRow(const IRECT& label, const char* labelText,
                                      std::initializer_list<IRECT> counts, const char* countText)
{
    AddCounterRow(mErrorLabel, mErrorCount, label, labelText, counts, countText);
}

void KestrumChecker::AddTotalErrorsRow(const IRECT& label, const char* labelText,
                                       std::initializer_list<IRECT> counts, const char* countText)
{
    AddCounterRow(mTotalLabel, mTotalCount, label, labelText, counts, countText);
}

// Rects beyond the channel count are skipped, so a mono row gets one count control even when it is
// given two rects; counts is filled from index 0.
void KestrumChecker::AddCounterRow(ITextControl*& label, ITextControl** counts, const IRECT& labelRect,
                                   const char* labelText, std::initializer_list<IRECT> countRects,
                                   const char* countText)
{
    label = AddText(labelRect, CheckerDisplay::kGreen, IText::kAlignNear, labelText);
    int channel = 0;
    for (const IRECT& rect : countRects)
        if (channel < mMonitor.ChannelCount())
            counts[channel++] = AddText(rect, CheckerDisplay::kGreen, IText::kAlignFar, countText);
}

ITextControl* KestrumChecker::AddText(const IRECT& rect, const IColor& color, IText::EAlign align,
                                      const char* text)
{
    auto* control = new ITextControl(this, rect, CheckerDisplay::Text(color, align), text);
    // The window owns the attached control and destroys it along with itself.
    mGraphics->AttachControl(control);
    return control;
}

void KestrumChecker::FinishWindow(const char* presetName)
{
    // Must run after every Add call, so that the preset made next captures the values that AddLed
    // (0) and AddSaveButton (1) set.
    AttachGraphics(mGraphics);
    MakeDefaultPreset(presetName, kPresets);

    for (int channel = 0; channel < mMonitor.ChannelCount(); ++channel)
        SetLedValue(channel, 0.0);
    mGraphics->SetAllControlsDirty();
}

void KestrumChecker::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
    // Runs on the audio thread, and the display is refreshed only when CheckBlock returns true.
    if (mMonitor.CheckBlock(inputs, outputs, nFrames))
        UpdateStatusDisplay();
}

void KestrumChecker::HandleActivate(bool active)
{
    // After activation changes, the LEDs show each detector's plain state without the hold-off;
    // the shared tests expect frame 0 on every LED once processing stops.
    mMonitor.HandleActivate(active);
    for (int channel = 0; channel < mMonitor.ChannelCount(); ++channel)
        SetLedValue(channel, CheckerDisplay::LedValue(mMonitor.Detector(channel).state));
}

void KestrumChecker::HandleParamChange(int index)
{
    // An index below the channel count is a Validity parameter, which the LED's double-click
    // changes. Its handler clears the monitor under the lock, puts every LED at 0 and shows the
    // cleared rows. The save index saves, and any other index is ignored.
    if (index >= 0 && index < mMonitor.ChannelCount())
    {
        IMutexLock lock(this);
        mMonitor.Clear();
        for (int channel = 0; channel < mMonitor.ChannelCount(); ++channel)
            SetLedValue(channel, 0.0);
        UpdateCounterRows();
    }
    else if (index == SaveLogParam(mMonitor.Kind()))
    {
        SaveLog();
    }
}

void KestrumChecker::SaveLog()
{
    // Only the save dialog's own report saves: a host's report of this parameter (automation, a
    // restored project or preset) must not write a file the user did not choose just now.
    std::string path;
    if (!mSaveButton->TakeSelectedFile(&path) || path.empty())
        return;
    {
        // Only the path and the copy are taken under the lock; the disk write that follows runs
        // without it.
        IMutexLock lock(this);
        mLogPath = path;
        mSnapshot.Take(mMonitor);
    }
    mSnapshot.Write(path, kFormat, mClock);
}

void KestrumChecker::SetLedValue(int channel, double value)
{
    // If no control is found at the stored index, nothing changes.
    if (IControl* led = mGraphics->GetControl(mLedIdx[channel]))
        led->SetValueFromPlug(value);
}

void KestrumChecker::UpdateStatusDisplay()
{
    // This uses the detector overload, unlike HandleActivate, so a channel still in hold-off keeps
    // showing the error frame.
    for (int channel = 0; channel < mMonitor.ChannelCount(); ++channel)
        SetLedValue(channel, CheckerDisplay::LedValue(mMonitor.Detector(channel)));
    UpdateCounterRows();
}

void KestrumChecker::UpdateCounterRows()
{
    const int channels = mMonitor.ChannelCount();
    // Zero-filled up to the maximum; only the first channels entries are filled and shown, so a
    // mono row shows one count.
    std::array<uint32_t, kMaxChannels> totalErrors{};
    std::array<uint32_t, kMaxChannels> errorCounts{};
    for (int channel = 0; channel < channels; ++channel)
    {
        totalErrors[static_cast<size_t>(channel)] = mMonitor.Detector(channel).totalErrors;
        errorCounts[static_cast<size_t>(channel)] = mMonitor.Detector(channel).errorCount;
    }
    const size_t shown = static_cast<size_t>(channels);
    // The total row is updated before the error row; ShowRow marks only the controls it changed,
    // and the whole window is marked afterwards.
    CheckerDisplay::ShowRow(mTotalLabel, {mTotalCount, shown}, {totalErrors.data(), shown});
    CheckerDisplay::ShowRow(mErrorLabel, {mErrorCount, shown}, {errorCounts.data(), shown});
    mGraphics->SetAllControlsDirty();
}
