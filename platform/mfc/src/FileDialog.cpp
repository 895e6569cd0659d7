/*
 * Wraps the system's open and save file dialogs. The constructor stores the default extension, the
 * initial name in fileBuffer and a filter turned into the system's null-separated form. DoModal
 * copies these into m_ofn and runs the dialog. The chosen path comes back in the same fileBuffer,
 * which GetFileName and GetFileExt then split.
 */
#include <afxdlgs.h>

#include <iterator>

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR extension, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filterText, CWnd* parent, DWORD, BOOL)
    : CDialog(static_cast<UINT>(0), parent), openDialog(openFileDialog)
{
    if (extension != nullptr)
        defaultExtension = extension;
    if (fileName != nullptr)
        lstrcpynW(fileBuffer, fileName, static_cast<int>(std::size(fileBuffer)));
    // "text|pattern|...|" becomes the system's "text\0pattern\0...\0\0".
    if (filterText != nullptr)
    {
        filter = filterText;
        for (wchar_t& c : filter)
            if (c == L'|')
                c = L'\0';
        // This adds the closing terminator: "Text|*.txt" becomes "Text\0*.txt\0", and c_str's own
        // null makes the double null.
        filter.push_back(L'\0');
    }
    m_ofn.lStructSize = sizeof(m_ofn);
    // OFN_EXPLORER and OFN_ENABLESIZING are always added to whatever flags the caller passed.
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal()
{
    // The owner is the parent's window, else the main window, then its root ancestor, so the
    // dialog is owned by a top-level window or by none.
    HWND owner = m_pParentWnd->GetSafeHwnd();
    if (owner == nullptr)
        owner = AfxGetMainWnd()->GetSafeHwnd();
    if (owner != nullptr)
        owner = ::GetAncestor(owner, GA_ROOT);
    m_ofn.hwndOwner = owner;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpstrFile = fileBuffer;
    m_ofn.nMaxFile = static_cast<DWORD>(std::size(fileBuffer));
    // An empty filter is passed as null, so the dialog shows no file-type list.
    m_ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    m_ofn.lpstrDefExt = defaultExtension.IsEmpty() ? nullptr : defaultExtension.GetString();
    const BOOL chosen = openDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    // Both cancelling and a failing dialog end as IDCANCEL.
    return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const
{
    const CString path(fileBuffer);
    // Without a backslash ReverseFind gives -1, so Mid(0) returns the whole buffer; "C:\a\b.txt"
    // gives "b.txt".
    return path.Mid(path.ReverseFind(L'\\') + 1);
}

CString CFileDialog::GetFileExt() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind(L'.');
    // "archive.tar.gz" gives "gz"; "README" gives an empty string.
    return dot >= 0 ? name.Mid(dot + 1) : CString();
}
