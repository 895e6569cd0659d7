#pragma once
// CDialog from a dialog template of the resource module, modeless (Create) or modal (DoModal), with
// dialog data exchange. The dialog's window procedure is the library's; WM_INITDIALOG reaches the
// virtual OnInitDialog, whose base runs UpdateData(FALSE) and so DoDataExchange.
#include <vq/mfc/detail/MessageThunks.h>

class CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
    {
    }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control of that id; the process ends with a message when the dialog has none.
    HWND PrepareCtrl(int id);
};

// Binds a control of the dialog to its object (subclassing the control window) the first time.
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);

    // Modeless: the dialog window, hidden or shown as its template says; FALSE when it cannot be made.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    virtual BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
    // Modal: runs the dialog and returns what EndDialog gave it, -1 when it cannot be made. The owner is
    // the parent given at construction, else the application's main window.
    virtual INT_PTR DoModal();

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    void NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
    void GotoDlgCtrl(CWnd* control)
    {
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->GetSafeHwnd()), 1);
    }
    void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
    DWORD GetDefID() const { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }

    // Dialog navigation (IsDialogMessage) for keyboard and mouse messages of this dialog's windows.
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);

    LPCTSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

private:
    // The template resource, locked; null when the resource module has none of that name.
    const DLGTEMPLATE* LoadTemplate(LPCTSTR name) const;
};
