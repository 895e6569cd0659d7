#include "KestrumCheck.h"

#include "CheckerDisplay.h"
#include "resource.h"

namespace
{
constexpr int kWidth = 340;
constexpr int kHeight = 60;
constexpr int kPresets = 1;

#if defined(IPLUG_VST3)
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst3;
#else
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst2;
#endif
} // namespace

KestrumCheck::KestrumCheck(const IPlugInstanceInfo& instanceInfo)
    : IPlug(instanceInfo, kNumParams, "1-1", kPresets, PLUG_NAME, "", PLUG_MFR, CheckerDisplay::kVersion,
            PLUG_UNIQUE_ID, PLUG_MFR_ID, 0),
      mMonitor(Vorq::CheckerKind::Mono, *this, mClock)
{
    GetParam(kValidity)->InitInt("Validity", 1, 0, 2);
    mLogPath = Vorq::kMonoLogName;

    mGraphics = MakeGraphics(this, kWidth, kHeight);
    mGraphics->AttachPanelBackground(CheckerDisplay::kBlack);
    mGraphics->EnableTooltips(true);

    const IBitmap save = mGraphics->LoadIBitmap(SAVE_ID, SAVE_FN, 1);
    mSaveButton =
        new IFileSelectorControl(this, IRECT(283, 5, 340, 55), kSaveLog, save, kFileSave, "", "log");
    mSaveButton->SetLastSelectedFileFromPlug(mLogPath.c_str());
    mSaveButton->SetTooltip(CheckerDisplay::kSaveTooltip);
    mSaveIdx = mGraphics->AttachControl(mSaveButton);
    GetParam(kSaveLog)->Set(1);

    const IBitmap led = mGraphics->LoadIBitmap(KESTRUMLED_ID, KESTRUMLED_FN, 4, true);
    auto* ledControl = new IBitmapControl(this, 10, 7, kValidity, led);
    ledControl->SetTooltip(CheckerDisplay::kLedTooltip);
    mLedIdx = mGraphics->AttachControl(ledControl);
    GetParam(kValidity)->Set(0);

    using CheckerDisplay::Text;
    mTitle = new ITextControl(this, IRECT(70, 2, 283, 34), Text(CheckerDisplay::kGrey, IText::kAlignNear),
                              CheckerDisplay::kTitle);
    mGraphics->AttachControl(mTitle);
    mErrorLabel = new ITextControl(this, IRECT(70, 22, 220, 37),
                                   Text(CheckerDisplay::kGreen, IText::kAlignNear), "Error Count:");
    mGraphics->AttachControl(mErrorLabel);
    mErrorCount = new ITextControl(this, IRECT(160, 22, 220, 37),
                                   Text(CheckerDisplay::kGreen, IText::kAlignFar), "    0");
    mGraphics->AttachControl(mErrorCount);
    mTotalLabel = new ITextControl(this, IRECT(70, 38, 220, 55),
                                   Text(CheckerDisplay::kGreen, IText::kAlignNear), "Total Errors:");
    mGraphics->AttachControl(mTotalLabel);
    mTotalCount = new ITextControl(this, IRECT(160, 38, 220, 55),
                                   Text(CheckerDisplay::kGreen, IText::kAlignFar), "    0");
    mGraphics->AttachControl(mTotalCount);

    AttachGraphics(mGraphics);
    MakeDefaultPreset("Default", kPresets);

    SetLedValue(0.0);
    mGraphics->SetAllControlsDirty();
}

// The framework destroys the window and its controls.
KestrumCheck::~KestrumCheck() = default;

void KestrumCheck::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
    if (mMonitor.CheckBlock(inputs, outputs, nFrames))
        UpdateStatusDisplay();
}

void KestrumCheck::HandleActivate(bool active)
{
    mMonitor.HandleActivate(active);
    SetLedValue(CheckerDisplay::LedValue(mMonitor.Detector(0).state));
}

void KestrumCheck::HandleParamChange(int index)
{
    switch (index)
    {
    case kValidity: {
        IMutexLock lock(this);
        mMonitor.Clear();
        SetLedValue(0.0);
        UpdateCounterRows();
        break;
    }
    case kSaveLog:
        SaveLog();
        break;
    default:
        break;
    }
}

void KestrumCheck::SaveLog()
{
    // Only the save dialog's own report saves: a host's report of this parameter (automation, a
    // restored project or preset) must not write a file the user did not choose just now.
    std::string path;
    if (!mSaveButton->TakeSelectedFile(&path) || path.empty())
        return;
    {
        IMutexLock lock(this);
        mLogPath = path;
        mSnapshot.Take(mMonitor);
    }
    mSnapshot.Write(path, kFormat, mClock);
}

void KestrumCheck::SetLedValue(double value)
{
    if (IControl* led = mGraphics->GetControl(mLedIdx))
        led->SetValueFromPlug(value);
}

void KestrumCheck::UpdateStatusDisplay()
{
    SetLedValue(CheckerDisplay::LedValue(mMonitor.Detector(0)));
    UpdateCounterRows();
}

void KestrumCheck::UpdateCounterRows()
{
    const Vorq::ChannelDetector& detector = mMonitor.Detector(0);
    CheckerDisplay::ShowRow(mTotalLabel, {mTotalCount}, {detector.totalErrors});
    CheckerDisplay::ShowRow(mErrorLabel, {mErrorCount}, {detector.errorCount});
    mGraphics->SetAllControlsDirty();
}
