// The stereo marking checker: two detectors (left, right), their status LEDs and error counters,
// and the button that saves the log. Built once as a VST 2 and once as a VST 3 plug-in.
#pragma once

#include "CheckerServices.h"

#include "iplug/IGraphics.h"
#include "iplug/IPlug.h"

#include "kestrum/KestrumMonitor.h"

#include <string>

// Identity towards the hosts.
#define PLUG_NAME "KestrumCheckStereo"
#define PLUG_MFR "Halvex"
constexpr int PLUG_UNIQUE_ID = FourCharCode("Skrm");
constexpr int PLUG_MFR_ID = FourCharCode("Kstm");

class KestrumCheckStereo : public IPlug, private Vorq::HostTransport
{
public:
    enum EParams
    {
        kValidityLeft = 0,
        kValidityRight,
        kSaveLog,
        kNumParams
    };

    explicit KestrumCheckStereo(const IPlugInstanceInfo& instanceInfo);
    ~KestrumCheckStereo() override;

    void Reset() override {}
    void OnParamChange(int paramIdx) override { HandleParamChange(paramIdx); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
    void OnActivate(bool active) override { HandleActivate(active); }

private:
    static constexpr int kChannels = 2;

    void HandleActivate(bool active);
    void HandleParamChange(int index);
    void UpdateStatusDisplay();
    // Steps 2 to 4 of the status update: both counter rows, then every control marked.
    void UpdateCounterRows();
    void SetLedValue(int channel, double value);
    void SaveLog();

    double SamplePosition() override { return static_cast<double>(GetSamplePos()); }
    double SampleRate() override { return GetSampleRate(); }

    Vorq::Win32LocalClock mClock;
    Vorq::KestrumMonitor mMonitor;
    Vorq::LogSnapshot mSnapshot;
    std::string mLogPath;

    IGraphics* mGraphics = nullptr;
    int mLedIdx[kChannels] = {-1, -1};
    int mSaveIdx = -1;
    IFileSelectorControl* mSaveButton = nullptr;
    ITextControl* mTitle = nullptr;
    ITextControl* mErrorLabel = nullptr;
    ITextControl* mErrorCount[kChannels] = {};
    ITextControl* mTotalLabel = nullptr;
    ITextControl* mTotalCount[kChannels] = {};
};
