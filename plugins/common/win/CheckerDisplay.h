// The looks that both checkers' windows share: colours, texts, the LED value of a channel and the
// update of one row of error counters.
#pragma once

#include "iplug/IControl.h"

#include "kestrum/ChannelDetector.h"

#include <halvex/Version.h>

#include <cstdint>
#include <cstdio>
#include <span>

namespace CheckerDisplay
{

constexpr int kVersion = Halvex::PluginVendorVersion;

inline const IColor kBlack(255, 0, 0, 0);
inline const IColor kGrey(255, 200, 200, 200);
inline const IColor kGreen(255, 0, 255, 0);
inline const IColor kRed(255, 255, 0, 0);

constexpr const char* kTitle = "Halvex Kestrum Check";
constexpr const char* kLedTooltip = "Double-click to clear error counts";
constexpr const char* kSaveTooltip = "Save the Kestrum Log";

inline IText Text(const IColor& color, IText::EAlign align)
{
    return IText(15, color, "Verdana", IText::kStyleNormal, align);
}

inline double LedValue(Vorq::MarkingState state)
{
    return static_cast<double>(state) / 3.0;
}

// The error frame for the whole hold-off after an error started, else the state's frame.
inline double LedValue(const Vorq::ChannelDetector& detector)
{
    return detector.holdOff != 0 ? LedValue(Vorq::MarkingError) : LedValue(detector.state);
}

// Green while every count is 0, else red; each count as "    %4d", one value per count control.
// Texts that did not change keep their controls unmarked.
inline void ShowRow(ITextControl* label, std::span<ITextControl* const> counts,
                    std::span<const uint32_t> values)
{
    bool anyError = false;
    for (uint32_t value : values)
        anyError = anyError || value != 0;
    const IColor& colour = anyError ? kRed : kGreen;
    label->SetTextColor(colour);
    auto value = values.begin();
    for (ITextControl* count : counts)
    {
        char text[32];
        std::snprintf(text, sizeof text, "    %4d", Vorq::PrintedCount(*value++));
        count->SetTextColor(colour);
        count->SetTextFromPlug(text);
    }
}

} // namespace CheckerDisplay
