// The settings panel's action buttons: configuration files through the system's file dialogs, the
// models' HTML help and the checker program beside the application.
#include <afxdlgs.h>
#include <shellapi.h>

#include <devicelib/ModelFamily.h>
#include <files/ConfigFile.h>

#include "panels/MainView.h"

namespace Vorq
{

namespace
{

constexpr wchar_t ConfigExtension[] = L"XML";
// The pattern has no dot, so any name ending in XML matches.
constexpr wchar_t ConfigFilter[] = L"XML configuration files (*.XML)|*XML||";

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // Each search resumes after the inserted text, so text just inserted is never searched again.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;)
    {
        // GetModuleFileNameW returns the buffer size when it truncates, so a shorter length means
        // the whole path fit. Otherwise the buffer doubles, from 260 to 520 to 1040.
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size())
        {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

std::wstring HelpUrl(const std::wstring& helpFilePath, ModelCode model)
{
    std::wstring path = helpFilePath;
    ReplaceAll(path, L"\\", L"/");
    ReplaceAll(path, L" ", L"%20");
    const wchar_t* folder = nullptr;
    if (FamilyOf(model) == ModelFamily::Small)
        folder = L"Help/Nimbra";
    else if (model == Halvex::Model::Morvane)
        folder = L"Help/Morvane";
    else if (model == Halvex::Model::Ombrel)
        folder = L"Help/Ombrel";
    if (folder != nullptr)
        ReplaceAll(path, L"Brevant.HLP", folder);
    return L"file:///" + path + L"/hardware_arch.htm";
}

std::wstring CheckerPath(const std::wstring& programPath)
{
    std::wstring path = programPath;
    // A program run under any other file name gets its own path back unchanged.
    ReplaceAll(path, L"Brevant.exe", L"KestrumChecker.exe");
    return path;
}

void MainView::ShowHelp()
{
    const std::wstring url = HelpUrl(AfxGetApp()->m_pszHelpFilePath, device->GetModel());
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void MainView::LaunchChecker()
{
    const std::wstring checker = CheckerPath(ProgramPath());
    // The panel is the owner window for any message ShellExecuteW shows.
    ShellExecuteW(m_hWnd, L"open", checker.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// A save that fails is told to the user, so that nobody relies on a file that was never written.
void MainView::SaveConfiguration()
{
    // The product name is the suggested file name.
    const std::wstring product = device->ReadProductName();
    CFileDialog dialog(FALSE, ConfigExtension, product.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       ConfigFilter, this);
    if (dialog.DoModal() != IDOK)
        return;
    ConfigFile file(*device, std::filesystem::path(static_cast<const wchar_t*>(dialog.GetPathName())));
    // The shown page is saved with the settings and comes back through GetPage on load.
    if (!file.Save(currentPage))
        AfxMessageBox(L"Failed to save settings", MB_OK);
}

void MainView::LoadConfiguration()
{
    CFileDialog dialog(TRUE, ConfigExtension, nullptr,
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, ConfigFilter, this);
    if (dialog.DoModal() != IDOK)
        return;
    ConfigFile file(*device, std::filesystem::path(static_cast<const wchar_t*>(dialog.GetPathName())));
    if (file.Load())
        SelectPage(file.GetPage() + static_cast<int>(InputsPageId));
    else
        AfxMessageBox(L"Failed to load settings", MB_OK);
}

} // namespace Vorq
