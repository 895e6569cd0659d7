/*
 * A front-panel window that is both a skinned dialog and the device it shows. On initialisation it
 * reads the device state, then takes its skin from the model and ADAT channel count, adds the logo
 * and model label for known models, and creates the tooltip control, the close and minimise
 * buttons and the settings panel. It then asks the PanelHost parent to show it and puts it back
 * where it was last saved. Closing saves the position and asks the host to hide it; the position
 * is kept per device under its display name.
 */
#include "panels/Box.h"

#include <vector>

#include "PanelBitmaps.h"
#include "panels/PanelHost.h"
#include "panels/PanelSkins.h"

namespace Vorq
{

namespace
{

constexpr wchar_t PositionEntry[] = L"position";

struct Logo
{
    ModelCode model;
    uint32_t bitmap;
    CRect rect;
    const wchar_t* label;
};

const Logo logos[] = {
    {Halvex::Model::Morvane, IDB_LOGO_MORVANE, CRect(43, 21, 248, 71), L"morvane"},
    {Halvex::Model::Ombrel, IDB_LOGO_OMBREL, CRect(39, 15, 280, 87), L"ombrel"},
};

const Logo* LogoOf(ModelCode model)
{
    for (const Logo& logo : logos)
        if (logo.model == model)
            return &logo;
    return nullptr;
}

const CRect modelLabelRect(43, 105, 83, 125);
constexpr COLORREF ModelLabelColour = 0xD0D0D0;

} // namespace

Skin SkinOf(ModelCode model, uint8_t adatChannels)
{
    const SkinBitmaps& bitmaps = BitmapsOf(ProfileOf(model, adatChannels).skin);
    return {bitmaps.front, bitmaps.width, bitmaps.height, bitmaps.panelWidth};
}

IMPLEMENT_DYNAMIC(Box, CDialogSK)

BEGIN_MESSAGE_MAP(Box, CDialogSK)
ON_BN_CLICKED(CloseId, &Box::OnCloseButton)
ON_BN_CLICKED(MinimiseId, &Box::OnMinimiseButton)
ON_WM_CLOSE()
END_MESSAGE_MAP()

Box::Box(const wchar_t* path, CWnd* parent) : CDialogSK(IDD, parent), Device(path) {}

Box::~Box() = default;

BOOL Box::OnInitDialog()
{
    ModifyStyle(0, WS_MINIMIZEBOX);
    // ReadState runs first, ahead of every use below of the model and ADAT count.
    ReadState();
    CDialogSK::OnInitDialog();
    EnableMoveByDrag(true);

    const Skin skin = SkinOf(GetModel(), adat.GetAdatCount());
    // A skin bitmap of 0 means the model has no skin, and the dialog stays without one.
    if (skin.bitmap != 0)
        SetBitmap(static_cast<UINT>(skin.bitmap));
    if (const Logo* model = LogoOf(GetModel()))
    {
        logo.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, model->rect, this, LogoId);
        logo.SetBitmap(model->bitmap, Push);
        CreateModelLabel(model->label);
    }
    // In FitWindow mode the window takes the skin's size, and the buttons below are placed from
    // the client width read after this.
    SetDrawMode(FitWindow);
    SetColourKey(KeyColour);

    tooltip = std::make_unique<CToolTipCtrl>();
    // CreateButton uses the tooltip, so a failure must return before any button is made; the panel
    // then has no buttons or settings, and PreTranslateMessage skips the null tooltip.
    if (!tooltip->Create(this))
    {
        tooltip.reset();
        return FALSE;
    }

    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    // Anchored to the right edge: with a client width of 800, close spans x 750 to 779 and
    // minimise 716 to 745.
    CreateButton(closeButton, CRect(w - 50, 109, w - 21, 119), CloseId, IDB_CLOSE, L"Closes the application");
    CreateButton(minimiseButton, CRect(w - 84, 109, w - 55, 119), MinimiseId, IDB_MINIMISE,
                 L"Minimises the application");

    // The settings panel is as wide as the skin's panelWidth, from x 30, and runs from y 145 to
    // 642.
    settings.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(30, 145, 30 + skin.panelWidth, 642), this,
                    SettingsId);
    settings.Initialise(this, tooltip.get());

    // Without a PanelHost parent nothing asks for the window to be shown.
    if (auto* host = dynamic_cast<PanelHost*>(GetParent()))
        host->ShowDeviceWindow(this, true);
    RestorePosition();
    tooltip->Activate(TRUE);
    return TRUE;
}

void Box::CreateButton(Button& button, const CRect& rect, UINT id, uint32_t bitmap, const wchar_t* tip)
{
    button.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, rect, this, id);
    button.SetBitmap(bitmap, Push);
    tooltip->AddTool(&button, tip);
}

void Box::CreateModelLabel(const wchar_t* text)
{
    modelLabel.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, modelLabelRect, this, 0);
    modelLabel.SetTextColour(ModelLabelColour);
    LOGFONTW description{};
    description.lfHeight = -14;
    description.lfWeight = 600;
    description.lfQuality = CLEARTYPE_NATURAL_QUALITY;
    description.lfPitchAndFamily = FF_SWISS;
    lstrcpynW(description.lfFaceName, L"Verdana", LF_FACESIZE);
    CFont font;
    font.CreateFontIndirect(&description);
    CloneFont(modelLabelFont, font);
    modelLabel.SetFontSlot(&modelLabelFont);
    modelLabel.SetWindowText(text);
}

BOOL Box::PreTranslateMessage(MSG* msg)
{
    // The tooltip control only sees mouse messages relayed to it here.
    if (tooltip != nullptr)
        tooltip->RelayEvent(msg);
    return CDialogSK::PreTranslateMessage(msg);
}

void Box::OnCloseButton()
{
    PostMessage(WM_CLOSE);
}

void Box::OnMinimiseButton()
{
    ShowWindow(SW_MINIMIZE);
}

// Closing only hides the window: it lives until the device manager destroys it.
void Box::OnClose()
{
    SavePosition();
    if (auto* host = dynamic_cast<PanelHost*>(GetParent()))
        host->ShowDeviceWindow(this, false);
}

void Box::SavePosition()
{
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Only a window in its normal state is saved, so closing while minimised or maximised keeps
    // the last stored position.
    if (!GetWindowPlacement(&placement) || placement.showCmd != SW_SHOWNORMAL)
        return;
    // The raw WINDOWPLACEMENT bytes go under the device's display name, entry "position".
    AfxGetApp()->WriteProfileBinary(DisplayName().c_str(), PositionEntry,
                                    reinterpret_cast<LPBYTE>(&placement), sizeof(placement));
}

// A stored value that is not a whole placement is not one this window wrote, and is passed over.
void Box::RestorePosition()
{
    LPBYTE data = nullptr;
    UINT bytes = 0;
    if (!AfxGetApp()->GetProfileBinary(DisplayName().c_str(), PositionEntry, &data, &bytes))
        return;
    // GetProfileBinary allocates the buffer with new[], and the caller must free it.
    const std::vector<BYTE> stored(data, data + bytes);
    delete[] data;
    if (stored.size() != sizeof(WINDOWPLACEMENT))
        return;
    WINDOWPLACEMENT saved{};
    memcpy(&saved, stored.data(), sizeof(saved));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(&placement);
    // Only the saved top-left is used and the current size is kept: saved left 200 and top 100
    // with a 400 x 700 window give 200,100 to 600,800.
    const int width = placement.rcNormalPosition.right - placement.rcNormalPosition.left;
    const int height = placement.rcNormalPosition.bottom - placement.rcNormalPosition.top;
    placement.rcNormalPosition.left = saved.rcNormalPosition.left;
    placement.rcNormalPosition.top = saved.rcNormalPosition.top;
    placement.rcNormalPosition.right = saved.rcNormalPosition.left + width;
    placement.rcNormalPosition.bottom = saved.rcNormalPosition.top + height;
    SetWindowPlacement(&placement);
}

} // namespace Vorq
