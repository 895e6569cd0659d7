#include "KestrumCheckStereo.h"

#include "CheckerDisplay.h"
#include "resource.h"

namespace
{
constexpr int kWidth = 400;
constexpr int kHeight = 60;
constexpr int kPresets = 1;

#if defined(IPLUG_VST3)
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst3;
#else
constexpr Vorq::ModuleFormat kFormat = Vorq::ModuleFormat::Vst2;
#endif
} // namespace

KestrumCheckStereo::KestrumCheckStereo(const IPlugInstanceInfo& instanceInfo)
    : IPlug(instanceInfo, kNumParams, "2-2", kPresets, PLUG_NAME, "", PLUG_MFR, CheckerDisplay::kVersion,
            PLUG_UNIQUE_ID, PLUG_MFR_ID, 0),
      mMonitor(Vorq::CheckerKind::Stereo, *this, mClock), mLogPath(Vorq::kStereoLogName)
{
    GetParam(kValidityLeft)->InitInt("Validity", 1, 0, 2);
    GetParam(kValidityRight)->InitInt("Validity", 1, 0, 2);

    mGraphics = MakeGraphics(this, kWidth, kHeight);
    mGraphics->AttachPanelBackground(CheckerDisplay::kBlack);
    mGraphics->EnableTooltips(true);
    const IBitmap led = mGraphics->LoadIBitmap(KESTRUMLED_ID, KESTRUMLED_FN, 4, true);

    auto* left = new IBitmapControl(this, 10, 7, kValidityLeft, led);
    left->SetTooltip(CheckerDisplay::kLedTooltip);
    mLedIdx[0] = mGraphics->AttachControl(left);
    GetParam(kValidityLeft)->Set(0);
    auto* right = new IBitmapControl(this, 60, 7, kValidityRight, led);
    right->SetTooltip(CheckerDisplay::kLedTooltip);
    mLedIdx[1] = mGraphics->AttachControl(right);
    GetParam(kValidityRight)->Set(0);

    const IBitmap save = mGraphics->LoadIBitmap(SAVE_ID, SAVE_FN, 1);
    mSaveButton =
        new IFileSelectorControl(this, IRECT(343, 5, 400, 60), kSaveLog, save, kFileSave, "", "log");
    mSaveButton->SetLastSelectedFileFromPlug(mLogPath.c_str());
    mSaveButton->SetTooltip(CheckerDisplay::kSaveTooltip);
    mSaveIdx = mGraphics->AttachControl(mSaveButton);
    GetParam(kSaveLog)->Set(1);

    using CheckerDisplay::Text;
    mTitle = new ITextControl(this, IRECT(120, 2, 343, 34), Text(CheckerDisplay::kGrey, IText::kAlignNear),
                              CheckerDisplay::kTitle);
    mGraphics->AttachControl(mTitle);
    mErrorLabel = new ITextControl(this, IRECT(120, 22, 343, 34),
                                   Text(CheckerDisplay::kGreen, IText::kAlignNear), "Error Counts:");
    mGraphics->AttachControl(mErrorLabel);
    mErrorCount[0] = new ITextControl(this, IRECT(150, 22, 255, 34),
                                      Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0");
    mGraphics->AttachControl(mErrorCount[0]);
    mErrorCount[1] = new ITextControl(this, IRECT(200, 22, 305, 34),
                                      Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0");
    mGraphics->AttachControl(mErrorCount[1]);
    mTotalLabel = new ITextControl(this, IRECT(120, 38, 343, 57),
                                   Text(CheckerDisplay::kGreen, IText::kAlignNear), "Total Errors:");
    mGraphics->AttachControl(mTotalLabel);
    mTotalCount[0] = new ITextControl(this, IRECT(150, 38, 255, 57),
                                      Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0");
    mGraphics->AttachControl(mTotalCount[0]);
    mTotalCount[1] = new ITextControl(this, IRECT(200, 38, 305, 57),
                                      Text(CheckerDisplay::kGreen, IText::kAlignFar), "        0");
    mGraphics->AttachControl(mTotalCount[1]);

    AttachGraphics(mGraphics);
    MakeDefaultPreset("-", kPresets);

    SetLedValue(0, 0.0);
    SetLedValue(1, 0.0);
    mGraphics->SetAllControlsDirty();
}

// The framework destroys the window and its controls.
KestrumCheckStereo::~KestrumCheckStereo() = default;

void KestrumCheckStereo::ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames)
{
    if (mMonitor.CheckBlock(inputs, outputs, nFrames))
        UpdateStatusDisplay();
}

void KestrumCheckStereo::HandleActivate(bool active)
{
    mMonitor.HandleActivate(active);
    for (int channel = 0; channel < kChannels; ++channel)
        SetLedValue(channel, CheckerDisplay::LedValue(mMonitor.Detector(channel).state));
}

void KestrumCheckStereo::HandleParamChange(int index)
{
    switch (index)
    {
    case kValidityLeft:
    case kValidityRight: {
        IMutexLock lock(this);
        mMonitor.Clear();
        SetLedValue(0, 0.0);
        SetLedValue(1, 0.0);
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

void KestrumCheckStereo::SaveLog()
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

void KestrumCheckStereo::SetLedValue(int channel, double value)
{
    if (IControl* led = mGraphics->GetControl(mLedIdx[channel]))
        led->SetValueFromPlug(value);
}

void KestrumCheckStereo::UpdateStatusDisplay()
{
    for (int channel = 0; channel < kChannels; ++channel)
        SetLedValue(channel, CheckerDisplay::LedValue(mMonitor.Detector(channel)));
    UpdateCounterRows();
}

void KestrumCheckStereo::UpdateCounterRows()
{
    const Vorq::ChannelDetector& left = mMonitor.Detector(0);
    const Vorq::ChannelDetector& right = mMonitor.Detector(1);
    CheckerDisplay::ShowRow(mTotalLabel, {mTotalCount[0], mTotalCount[1]},
                            {left.totalErrors, right.totalErrors});
    CheckerDisplay::ShowRow(mErrorLabel, {mErrorCount[0], mErrorCount[1]},
                            {left.errorCount, right.errorCount});
    mGraphics->SetAllControlsDirty();
}
