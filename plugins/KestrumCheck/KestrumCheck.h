// The mono marking checker: one detector, its status LED and error counters, and the button that
// saves the log. Built once as a VST 2 and once as a VST 3 plug-in.
#pragma once

#include "CheckerServices.h"

#include "iplug/IGraphics.h"
#include "iplug/IPlug.h"

#include "kestrum/KestrumMonitor.h"

#include <string>

// Identity towards the hosts.
#define PLUG_NAME "KestrumCheck"
#define PLUG_MFR "Halvex"
constexpr int PLUG_UNIQUE_ID = FourCharCode("Mkrm");
constexpr int PLUG_MFR_ID = FourCharCode("KStm");

class KestrumCheck : public IPlug, private Vorq::HostTransport
{
public:
    enum EParams
    {
        kValidity = 0,
        kSaveLog,
        kNumParams
    };

    explicit KestrumCheck(const IPlugInstanceInfo& instanceInfo);
    ~KestrumCheck() override;

    void Reset() override {}
    void OnParamChange(int paramIdx) override { HandleParamChange(paramIdx); }
    void ProcessDoubleReplacing(double** inputs, double** outputs, int nFrames) override;
    void OnActivate(bool active) override { HandleActivate(active); }

private:
    void HandleActivate(bool active);
    void HandleParamChange(int index);
    void UpdateStatusDisplay();
    // Steps 2 to 4 of the status update: both counter rows, then every control marked.
    void UpdateCounterRows();
    void SetLedValue(double value);
    void SaveLog();

    double SamplePosition() override { return static_cast<double>(GetSamplePos()); }
    double SampleRate() override { return GetSampleRate(); }

    Vorq::Win32LocalClock mClock;
    Vorq::KestrumMonitor mMonitor;
    Vorq::LogSnapshot mSnapshot;
    std::string mLogPath;

    IGraphics* mGraphics = nullptr;
    int mLedIdx = -1;
    int mSaveIdx = -1;
    IFileSelectorControl* mSaveButton = nullptr;
    ITextControl* mTitle = nullptr;
    ITextControl* mErrorLabel = nullptr;
    ITextControl* mErrorCount = nullptr;
    ITextControl* mTotalLabel = nullptr;
    ITextControl* mTotalCount = nullptr;
};
