#pragma once
// The gallery: every control of the panel kit, each in each of its states, laid out in labelled rows
// on one window.
#include <afxwin.h>

#include <memory>
#include <vector>

#include "panels/BitmapCache.h"
#include "panels/Combo.h"

class GalleryWindow : public CDialog
{
public:
    static constexpr int Width = 1240;
    static constexpr int Height = 1000;

    GalleryWindow();
    ~GalleryWindow() override;

    // Creates the window at the screen's top-left corner with every control.
    bool Build();
    // The combo whose list the second picture shows open.
    Vorq::Combo& ListCombo() { return *listCombo; }

private:
    template <typename Control>
    Control& Add(int width, int height, UINT id = 0, DWORD style = WS_CHILD | WS_VISIBLE);
    void Section(const wchar_t* title);
    void NextRow();

    void AddButtons();
    void AddPushButtonsAndLeds();
    void AddCombos();
    void AddNumberDisplays();
    void AddKnobs();
    void AddFadersAndMeters();
    void AddBand();

    Vorq::FontSlot font;
    std::vector<std::unique_ptr<CWnd>> controls;
    CBitmap band;
    Vorq::Combo* listCombo = nullptr;
    int x = 0;
    int y = 0;
    int rowHeight = 0;
};
