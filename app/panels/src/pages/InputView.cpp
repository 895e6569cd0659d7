// The input page's creation: background, analogue strips, digital and ADAT blocks.
#include "panels/InputView.h"

#include <vector>

#include "PanelBitmaps.h"
#include "panels/PanelSkins.h"

namespace Vorq
{

namespace
{

// One entry of an input-type combo: the text shown, its face bitmap, and the item data read back
// when the selection changes.
struct TypeItem
{
    const wchar_t* text;
    uint32_t face;
    int32_t data;
};

// Item data matches the type values the refresh code uses: 0 line, 1 mic, 2 inst, 3 detect and 4
// pad. Pad reuses the mic face, and Detect reuses the line face.
constexpr TypeItem Line{L"Line", IDB_TYPE_LINE, 0};
constexpr TypeItem Mic{L"Mic", IDB_TYPE_MIC, 1};
constexpr TypeItem Pad{L"Pad", IDB_TYPE_MIC, 4};
constexpr TypeItem Inst{L"Inst", IDB_TYPE_INST, 2};
constexpr TypeItem Detect{L"Detect", IDB_TYPE_LINE, 3};

std::vector<TypeItem> TypeItems(ModelCode model, int a)
{
    // On Nimbra1 each input has its own list. Input 0 offers line or instrument, input 1 offers
    // line, mic or pad, and the rest offer line only, all with Detect. Nimbra2 offers every type,
    // and other models offer only mic and pad.
    if (model == Halvex::Model::Nimbra1)
    {
        if (a == 0)
            return {Line, Inst, Detect};
        if (a == 1)
            return {Line, Mic, Pad, Detect};
        return {Line, Detect};
    }
    if (model == Halvex::Model::Nimbra2)
        return {Line, Mic, Pad, Inst, Detect};
    return {Mic, Pad};
}

} // namespace

IMPLEMENT_DYNAMIC(InputView, PageView)

BEGIN_MESSAGE_MAP(InputView, PageView)
ON_CONTROL_RANGE(CBN_SELCHANGE, TypeId, TypeId + MaxInputs - 1, &InputView::OnTypeChanged)
ON_CONTROL_RANGE(BN_CLICKED, ClipshieldId, ClipshieldId + MaxInputs - 1, &InputView::OnClipshieldButton)
ON_CONTROL_RANGE(BN_CLICKED, PhantomId, PhantomId + MaxInputs - 1, &InputView::OnPhantomButton)
ON_CONTROL_RANGE(CBN_SELCHANGE, FilterId, FilterId + MaxInputs - 1, &InputView::OnFilterChanged)
ON_CONTROL_RANGE(BN_CLICKED, PhaseId, PhaseId + MaxInputs - 1, &InputView::OnPhaseButton)
ON_CONTROL_RANGE(BN_CLICKED, ProLevelId, ProLevelId + MaxInputs - 1, &InputView::OnProLevelButton)
ON_CONTROL_RANGE(BN_CLICKED, ConsumerLevelId, ConsumerLevelId + MaxInputs - 1,
                 &InputView::OnConsumerLevelButton)
ON_CONTROL_RANGE(BN_CLICKED, MidSideId, MidSideId + MaxPairs - 1, &InputView::OnMidSideButton)
ON_MESSAGE(WM_VSCROLL, &InputView::OnGainFader)
ON_MESSAGE(WM_VALUE_CHANGED, &InputView::OnValueChanged)
ON_CBN_SELCHANGE(DigitalTypeId, &InputView::OnDigitalInTypeChanged)
END_MESSAGE_MAP()

bool InputView::IsLargeModel() const
{
    return FamilyOf(device->GetModel()) == ModelFamily::Large;
}

// The state block's counts are 4-bit fields: never more strips than the page has controls for, and an
// ADAT block only for the channel counts the interface runs.
void InputView::Initialise(Device* owner, FontSlot* slot, CToolTipCtrl* tips)
{
    // Bind must come first, because every later step reads device.
    Bind(owner, slot, tips);
    const uint8_t inputs = device->analog.GetInputCount();
    strips = inputs < MaxInputs ? inputs : MaxInputs;
    // adatChannels comes from the model's profile for the reported ADAT count. It can be 0, in
    // which case no ADAT block is built.
    adatChannels = ProfileOf(device->GetModel(), device->adat.GetAdatCount()).adatInputStrips;

    LoadBackground();
    for (int a = 0; a < strips; ++a)
        CreateAnalogStrip(a);
    CreateDigitalInput();
    CreateAdatInput();
}

void InputView::CreateAnalogStrip(int a)
{
    // Strips are 46 pixels apart starting at x 8. Strip 2, for example, starts at 100 and is 40
    // wide, which leaves a 6-pixel gap to the next strip.
    const int x = 8 + 46 * a;
    const int n = a + 1;
    const ModelCode model = device->GetModel();
    CString text;

    text.Format(L"AI %d", n);
    placer.Name(names[a], CRect(x, 0, x + 40, 16), text);

    AiTypeCombo& type = types[a];
    placer.Place(type, CRect(x, 18, x + 40, 34), TypeId + a);
    type.Setup(font, IDB_TYPE_LINE, IDB_LIST_SMALL);
    for (const TypeItem& item : TypeItems(model, a))
        type.AddItem(item.text, item.face, item.data);
    // Large models choose only the pad, so their tip says so.
    placer.Tip(type,
               Formatted(IsLargeModel() ? L"Click to select AI %d pad" : L"Click to select AI %d Type", n));

    placer.Place(clipshields[a], CRect(x, 36, x + 40, 52), ClipshieldId + a);
    clipshields[a].SetBitmap(IDB_CLIPSHIELD, Toggle);
    placer.Tip(clipshields[a], Formatted(L"Click to enable AI %d Clipshield", n));
    placer.Place(phantoms[a], CRect(x, 54, x + 40, 70), PhantomId + a, false);
    phantoms[a].SetBitmap(IDB_PHANTOM, Toggle);
    placer.Tip(phantoms[a], Formatted(L"Click to enable AI %d Phantom Power", n));
    placer.Place(filters[a], CRect(x, 72, x + 40, 88), FilterId + a);
    filters[a].Fill(font, a < 2 && model != Halvex::Model::Nimbra1);
    placer.Tip(filters[a], Formatted(L"Click to select AI %d Filter", n));
    placer.Place(phases[a], CRect(x, 90, x + 40, 106), PhaseId + a);
    phases[a].SetBitmap(IDB_PHASE, Toggle);
    placer.Tip(phases[a], Formatted(L"Click to enable AI %d Phase Reverse", n));

    // The mic and instrument faders share this rectangle, and the refresh shows only the one for
    // the input's type. Each fader gets range 10 to 65 starting at 10 only if its thumb bitmap was
    // found.
    const CRect faderRect(x, 110, x + 20, 309);
    placer.Place(micFaders[a], faderRect, MicFaderId + a, false);
    if (micFaders[a].SetThumb(IDB_THUMB_MIC))
    {
        micFaders[a].SetRange(10, 65);
        micFaders[a].SetValue(10);
    }
    placer.Tip(micFaders[a], Formatted(L"Click and drag to change AI %d Mic gain", n));
    if (a < InstInputs)
    {
        placer.Place(instFaders[a], faderRect, InstFaderId + a, false);
        if (instFaders[a].SetThumb(IDB_THUMB_INST))
        {
            instFaders[a].SetRange(10, 65);
            instFaders[a].SetValue(10);
        }
        placer.Tip(instFaders[a], Formatted(L"Click and drag to change AI %d Inst gain", n));
    }

    // The +4 and -10 latches sit in the fader column, which a line input leaves free by hiding
    // both faders.
    placer.Name(plusFourLabels[a], CRect(x, 178, x + 20, 194), L"+4", PageWhite);
    placer.Place(proLevels[a], CRect(x, 194, x + 20, 210), ProLevelId + a, false);
    proLevels[a].SetBitmap(IDB_LINE_LEVEL, Latch);
    placer.Tip(proLevels[a], Formatted(L"Click to select AI %d +4dBu line level", n));
    placer.Place(consumerLevels[a], CRect(x, 212, x + 20, 228), ConsumerLevelId + a, false);
    consumerLevels[a].SetBitmap(IDB_LINE_LEVEL, Latch);
    placer.Tip(consumerLevels[a], Formatted(L"Click to select AI %d -10dBV line level", n));
    placer.Name(minusTenLabels[a], CRect(x, 228, x + 20, 244), L"-10", PageWhite);

    text.Format(L"Indicates when AI %d overloads", n);
    // The overload lamp, meter and Clipshield lamp form a 17-pixel column 23 pixels to the right
    // of the strip's left edge, beside the fader.
    placer.Lamp(overloads[a], CRect(x + 23, 110, x + 40, 129), IDB_OVERLOAD, text);
    text.Format(L"AI %d meter", n);
    placer.MeterBar(meters[a], CRect(x + 23, 131, x + 40, 290), text);
    text.Format(L"Indicates when AI %d Clipshield is active", n);
    placer.Lamp(clipshieldLamps[a], CRect(x + 23, 292, x + 40, 311), IDB_CLIPSHIELD_LAMP, text);

    placer.Place(gains[a], CRect(x, 331, x + 40, 347), GainId + a, false);
    gains[a].CreateEdit(font, IDB_FACE_SMALL);
    gains[a].SetTextColour(PageWhite);
    placer.Tip(gains[a], Formatted(L"Click to change AI %d gain", n));

    // Each mid-plus-side button spans two strips (46 + 40 = 86 pixels) and is created on even
    // strips only. An odd last strip has no button, which the refresh detects through the handle.
    if (a % 2 == 0)
    {
        Button& midSide = midSides[a / 2];
        placer.Place(midSide, CRect(x, 349, x + 86, 365), MidSideId + a / 2);
        midSide.SetBitmap(IDB_MID_SIDE, Toggle);
        placer.Tip(midSide, L"Click to enable Mid + Side");
    }
}

void InputView::CreateDigitalInput()
{
    const ModelCode model = device->GetModel();
    const ModelFamily family = FamilyOf(model);
    // The digital block's x depends on the model family. Families other than Small and Large place
    // it at 0.
    const int x = family == ModelFamily::Small ? 123 : family == ModelFamily::Large ? 399 : 0;
    placer.Name(digitalName, CRect(x, 0, x + 40, 16), L"DI 1/2");
    placer.Place(digitalType, CRect(x, 18, x + 40, 34), DigitalTypeId);
    digitalType.Setup(font, IDB_FACE_SMALL, IDB_LIST_SMALL);
    digitalType.AddString(L"RCA", 0);
    digitalType.AddString(L"TOS", 1);
    digitalType.Face().SetTextColour(PageWhite);
    placer.Tip(digitalType, L"Click to select DI type");
    // The digital input's type is fixed while its connector carries ADAT, and on model code 1.
    const bool fixed = model == Halvex::Model::Nimbra1 || device->adat.GetAdatCount() != 0;
    // Only a model other than Nimbra1 that has ADAT is forced to RCA (item data 0) before the
    // combo is disabled.
    if (model != Halvex::Model::Nimbra1 && fixed)
        digitalType.SelectByData(0);
    if (fixed)
    {
        digitalType.Face().SetDisabledColour(PageDisabledText);
        digitalType.EnableWindow(FALSE);
    }
    placer.Lamp(digitalUnlock, CRect(x, 36, x + 40, 52), IDB_UNLOCK, L"Indicates when DI is unlocked");
    placer.Lamp(digitalAsync, CRect(x, 54, x + 40, 70), IDB_ASYNC,
                L"Indicates when DI is asynchronous with local clock");
    // The two digital channels sit 23 pixels apart and use the same lamp and meter layout as an
    // analogue strip's meter column.
    for (int s = 0; s < 2; ++s)
    {
        const int left = x + 23 * s;
        CString text;
        text.Format(L"Indicates when DI %d overloads", s + 1);
        placer.Lamp(digitalOverloads[s], CRect(left, 110, left + 17, 129), IDB_OVERLOAD, text);
        text.Format(L"DI %d meter", s + 1);
        placer.MeterBar(digitalMeters[s], CRect(left, 131, left + 17, 290), text);
    }
}

void InputView::CreateAdatInput()
{
    if (adatChannels == 0)
        return;
    // The ADAT block starts 192 pixels past x0, which is 0 on Nimbra2 and 276 otherwise. Its name
    // spans 86 pixels for 4 channels and 166 for any other count.
    const int x0 = device->GetModel() == Halvex::Model::Nimbra2 ? 0 : 276;
    const int width = adatChannels == 4 ? 86 : 166;
    // The unlock and async lamps go at x0 + 215 for 4 channels and at x0 + 261 otherwise. For
    // example, Nimbra2 with 4 channels puts them at 215, inside the name's span from 192 to 278.
    const int lamps = x0 + (adatChannels == 4 ? 215 : 261);
    placer.Name(adatName, CRect(x0 + 192, 0, x0 + 192 + width, 16), L"ADAT");
    placer.Lamp(adatUnlock, CRect(lamps, 36, lamps + 40, 52), IDB_UNLOCK, L"Indicates when ADAT is unlocked");
    placer.Lamp(adatAsync, CRect(lamps, 54, lamps + 40, 70), IDB_ASYNC,
                L"Indicates when ADAT is asynchronous with local clock");
    for (int c = 0; c < adatChannels; ++c)
    {
        // Each channel column starts 23 pixels after the previous one. On Nimbra2, for example,
        // the third channel (c 2) starts at 238.
        const int left = x0 + 192 + 23 * c;
        CString text;
        text.Format(L"Indicates when ADAT %d overloads", c + 1);
        placer.Lamp(adatOverloads[c], CRect(left, 110, left + 17, 129), IDB_OVERLOAD, text);
        text.Format(L"ADAT %d meter", c + 1);
        placer.MeterBar(adatMeters[c], CRect(left, 131, left + 17, 290), text);
    }
}

} // namespace Vorq
