#pragma once
// CFileDialog: the system's open and save dialogs.
#include <afxwin.h>
#include <commdlg.h>

class CFileDialog : public CDialog
{
    DECLARE_DYNAMIC(CFileDialog)
public:
    // The filter is the library's form: pairs of "text|pattern|" ended by a further "|".
    explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr, LPCTSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                         CWnd* parent = nullptr, DWORD size = 0, BOOL vistaStyle = TRUE);

    // IDOK with the chosen path, or IDCANCEL.
    INT_PTR DoModal() override;
    CString GetPathName() const { return CString(fileBuffer); }
    CString GetFileName() const;
    CString GetFileExt() const;

    OPENFILENAMEW m_ofn{};

private:
    BOOL openDialog;
    CString defaultExtension;
    std::wstring filter;
    WCHAR fileBuffer[MAX_PATH * 4] = {};
};
