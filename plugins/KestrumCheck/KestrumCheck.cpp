#include "KestrumCheck.h"

namespace
{
constexpr int kWidth = 340;
constexpr int kHeight = 60;
} // namespace

KestrumCheck::KestrumCheck(const IPlugInstanceInfo& instanceInfo)
    : KestrumChecker(instanceInfo, kIdentity, kWidth, kHeight)
{
    // The controls in the order the window adds them: later ones are drawn over earlier ones.
    AddSaveButton(IRECT(283, 5, 340, 55), LoadSaveBitmap());
    AddLed(kValidity, 10, 7, LoadLedStrip());

    AddTitle(IRECT(70, 2, 283, 34));
    AddErrorCountRow(IRECT(70, 22, 220, 37), "Error Count:", {IRECT(160, 22, 220, 37)}, "    0");
    AddTotalErrorsRow(IRECT(70, 38, 220, 55), "Total Errors:", {IRECT(160, 38, 220, 55)}, "    0");

    FinishWindow("Default");
}
