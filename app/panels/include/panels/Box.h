// The window of one interface of model code 1, 2, 5, 6 or 7: a captionless, skinned popup that looks
// like the hardware's front panel, with its own close and minimise buttons, the logo of two models and
// the settings panel with its pages. The window is at the same time the interface's Device: the device
// manager keeps its Device part, creates and destroys it; closing it only hides it. Its screen position
// is remembered per interface in the per-user profile.
#pragma once

#include <afxcmn.h>

#include <cstdint>
#include <memory>

#include <devicelib/Device.h>

#include "panels/Button.h"
#include "panels/FrontPanelIds.h"
#include "panels/Label.h"
#include "panels/MainView.h"
#include "panels/SkinnedDialog.h"

namespace Vorq
{

// The skin of a model and ADAT channel count, and the width of the settings panel placed on it.
struct Skin
{
    uint32_t bitmap = 0; // 0: none
    int width = 0;
    int height = 0;
    int panelWidth = 0;
};
Skin SkinOf(ModelCode model, uint8_t adatChannels);

class Box : public CDialogSK, public Device
{
    DECLARE_DYNAMIC(Box)
public:
    enum
    {
        IDD = IDD_FRONT_PANEL
    };
    static constexpr UINT CloseId = 42;
    static constexpr UINT MinimiseId = 43;
    static constexpr UINT SettingsId = 44;
    static constexpr UINT LogoId = 46;
    // The key colour of the skins: pixels of exactly this colour are transparent.
    static constexpr COLORREF KeyColour = RGB(0, 255, 0);

    // Reads the model, identity and state block of the interface (Device); the caller then creates the
    // window from template 129 with the same parent. It shows itself through the device manager.
    Box(const wchar_t* path, CWnd* parent);
    ~Box() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // Stores the placement as "position" in the interface's profile section, only while the window is
    // shown normally (a minimised or maximised window keeps the stored value).
    void SavePosition();
    // Moves the window's top-left corner to the stored one; the size stays the skin's.
    void RestorePosition();

    MainView& Settings() { return settings; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnCloseButton();
    afx_msg void OnMinimiseButton();
    afx_msg void OnClose();

private:
    void CreateModelLabel(const wchar_t* text);
    void CreateButton(Button& button, const CRect& rect, UINT id, uint32_t bitmap, const wchar_t* tip);

    Button closeButton;
    Button minimiseButton;
    MainView settings;
    Button logo;
    Label modelLabel;
    FontSlot modelLabelFont;
    std::unique_ptr<CToolTipCtrl> tooltip;
};

} // namespace Vorq
