// The stereo marking checker: two detectors (left, right), their status LEDs and error counters,
// and the button that saves the log. Built once as a VST 2 and once as a VST 3 plug-in.
#pragma once

#include "KestrumChecker.h"

class KestrumCheckStereo : public KestrumChecker
{
public:
    static constexpr CheckerIdentity kIdentity{"KestrumCheckStereo", FourCharCode("Skrm"),
                                               FourCharCode("Kstm"), Vorq::CheckerKind::Stereo};

    enum EParams
    {
        kValidityLeft = 0,
        kValidityRight,
        kSaveLog,
        kNumParams
    };
    static_assert(kSaveLog == SaveLogParam(kIdentity.kind));

    explicit KestrumCheckStereo(const IPlugInstanceInfo& instanceInfo);
};
