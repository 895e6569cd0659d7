#include "KestrumCheckStereo.h"

namespace
{
constexpr int kWidth = 400;
constexpr int kHeight = 60;
} // namespace

KestrumCheckStereo::KestrumCheckStereo(const IPlugInstanceInfo& instanceInfo)
    : KestrumChecker(instanceInfo, kIdentity, kWidth, kHeight)
{
    // The controls in the order the window adds them: later ones are drawn over earlier ones.
    const IBitmap led = LoadLedStrip();
    AddLed(kValidityLeft, 10, 7, led);
    AddLed(kValidityRight, 60, 7, led);
    AddSaveButton(IRECT(343, 5, 400, 60), LoadSaveBitmap());

    AddTitle(IRECT(120, 2, 343, 34));
    AddErrorCountRow(IRECT(120, 22, 343, 34),
                     "Error Counts:", {IRECT(150, 22, 255, 34), IRECT(200, 22, 305, 34)}, "        0");
    AddTotalErrorsRow(IRECT(120, 38, 343, 57),
                      "Total Errors:", {IRECT(150, 38, 255, 57), IRECT(200, 38, 305, 57)}, "        0");

    FinishWindow("-");
}
