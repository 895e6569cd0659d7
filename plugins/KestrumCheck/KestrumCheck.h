// The mono marking checker: one detector, its status LED and error counters, and the button that
// saves the log. Built once as a VST 2 and once as a VST 3 plug-in.
#pragma once

#include "KestrumChecker.h"

class KestrumCheck : public KestrumChecker
{
public:
    static constexpr CheckerIdentity kIdentity{"KestrumCheck", FourCharCode("Mkrm"), FourCharCode("KStm"),
                                               Vorq::CheckerKind::Mono};

    enum EParams
    {
        kValidity = 0,
        kSaveLog,
        kNumParams
    };
    static_assert(kSaveLog == SaveLogParam(kIdentity.kind));

    explicit KestrumCheck(const IPlugInstanceInfo& instanceInfo);
};
