// panels_gallery.exe <folder>: shows every control of the panel kit in each of its states and writes
// three pictures into the folder: panels-gallery.png (every control), panels-combo-list.png (a combo
// with its list open) and panels-skin.png (a front skin over a black window, its key colour
// transparent). Exits with 0 when all three were written.
#include <afxwin.h>

#include <string>

#include "GalleryIds.h"
#include "GalleryWindow.h"
#include "PanelBitmaps.h"
#include "Shots.h"
#include "panels/SkinnedDialog.h"

#include <vq/wincapture/Capture.h>

namespace
{

constexpr UINT_PTR ListShotTimer = 1;

std::wstring FolderOf(const wchar_t* commandLine)
{
    std::wstring folder = commandLine != nullptr ? commandLine : L"";
    const auto first = folder.find_first_not_of(L" \t\"");
    const auto last = folder.find_last_not_of(L" \t\"");
    return first == std::wstring::npos ? L"" : folder.substr(first, last - first + 1);
}

// Takes the picture of the open list from inside its modal loop, then closes it with a press
// outside it.
class ListShot : public CWnd
{
public:
    ListShot(GalleryWindow& gallery, std::wstring folder) : gallery(gallery), folder(std::move(folder))
    {
        CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);
    }
    ~ListShot() override { DestroyWindow(); }

    bool written = false;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnTimer(UINT_PTR)
    {
        KillTimer(ListShotTimer);
        const HWND list = ::GetCapture();
        vq::wincapture::Image picture = vq::wincapture::CaptureWindow(gallery.m_hWnd);
        if (list != nullptr && !picture.Empty())
        {
            const vq::wincapture::Image open = vq::wincapture::CaptureWindow(list);
            CRect where;
            ::GetWindowRect(list, &where);
            for (int y = 0; y < open.Height(); ++y)
                for (int x = 0; x < open.Width(); ++x)
                    if (picture.Contains(where.left + x, where.top + y))
                        picture.Set(where.left + x, where.top + y, open.At(x, y));
            written = WriteShot(picture, folder, L"panels-combo-list.png");
        }
        if (list != nullptr)
        {
            ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(-10, -10));
        }
    }

private:
    GalleryWindow& gallery;
    std::wstring folder;
};

BEGIN_MESSAGE_MAP(ListShot, CWnd)
ON_WM_TIMER()
END_MESSAGE_MAP()

class SkinShot : public Vorq::CDialogSK
{
public:
    SkinShot() : CDialogSK(IDD_GALLERY_SKIN, nullptr) {}
};

class GalleryApp : public CWinApp
{
public:
    GalleryApp() : CWinApp(L"PanelsGallery") {}

    BOOL InitInstance() override
    {
        const std::wstring folder = FolderOf(m_lpCmdLine);
        if (folder.empty())
        {
            fwprintf(stderr, L"usage: panels_gallery.exe <folder>\n");
            return FALSE;
        }
        CreateDirectoryW(folder.c_str(), nullptr);
        int written = 0;
        {
            GalleryWindow gallery;
            if (!gallery.Build())
            {
                fwprintf(stderr, L"panels_gallery: the gallery window cannot be made\n");
                return FALSE;
            }
            Settle(300);
            written +=
                WriteShot(vq::wincapture::CaptureWindow(gallery.m_hWnd), folder, L"panels-gallery.png");

            ListShot shot(gallery, folder);
            shot.SetTimer(ListShotTimer, 300, nullptr);
            Vorq::Combo& combo = gallery.ListCombo();
            combo.SendMessage(WM_COMMAND, MAKEWPARAM(Vorq::Combo::FaceId, BN_CLICKED),
                              reinterpret_cast<LPARAM>(combo.Face().m_hWnd));
            written += shot.written;
        }
        written += ShootSkin(folder);
        status = written == 3 ? 0 : 1;
        return FALSE;
    }

    int ExitInstance() override
    {
        CWinApp::ExitInstance();
        return status;
    }

private:
    static bool ShootSkin(const std::wstring& folder)
    {
        // Topmost, because this is a picture of the screen: any other program's window could stand in front.
        CWnd backdrop;
        backdrop.CreateEx(WS_EX_TOPMOST,
                          AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))),
                          L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 720, nullptr, nullptr);
        SkinShot skin;
        skin.Create(IDD_GALLERY_SKIN, nullptr);
        skin.SetBitmap(UINT{IDB_SKIN_M12_ADAT4});
        skin.SetWindowPos(&CWnd::wndTopMost, 10, 10, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        skin.SetDrawMode(Vorq::FitWindow);
        skin.SetColourKey(RGB(0, 255, 0));
        Settle(300);
        const bool written = WriteShot(CaptureScreen(CRect(0, 0, 640, 720)), folder, L"panels-skin.png");
        skin.DestroyWindow();
        backdrop.DestroyWindow();
        return written;
    }

    int status = 1;
};

GalleryApp application;

} // namespace
