/*
 * Builds modeless and modal dialogs from dialog-template resources, binds controls through data
 * exchange, and routes commands. Create and DoModal both wrap the dialog API call in BeginCreate
 * and EndCreate, and EndCreate reports whether the new window got bound to this object. The
 * message map sends WM_INITDIALOG to OnInitDialog and IDOK and IDCANCEL to OnOK and OnCancel.
 * Commands the dialog leaves unhandled fall through to the application object.
 */
#include <afxdialogex.h>

#include <vq/mfc/detail/Rules.h>

#include "WindowMap.h"

using vq::mfc::detail::Fail;

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

HWND CDataExchange::PrepareCtrl(int id)
{
    // A control id that the dialog lacks ends the process instead of returning null to the caller.
    const HWND control = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), id);
    if (control == nullptr)
        Fail("dialog data exchange: the dialog has no control with id %d", id);
    return control;
}

void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // A control object that already has a window is left alone, so repeated data exchange
    // subclasses each control only once.
    if (control.m_hWnd == nullptr)
        control.SubclassWindow(dx->PrepareCtrl(id));
}

// A numeric template id also becomes the help id.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent)
{
}

CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent)
{
}

const DLGTEMPLATE* CDialog::LoadTemplate(LPCTSTR name) const
{
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(5));
    if (resource == nullptr)
        return nullptr;
    const HGLOBAL loaded = ::LoadResource(module, resource);
    // A null result from a missing or unloadable template makes Create return FALSE and DoModal
    // return -1.
    return loaded != nullptr ? static_cast<const DLGTEMPLATE*>(::LockResource(loaded)) : nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDHelp = templateId;
    return Create(MAKEINTRESOURCEW(templateId), parent);
}

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent)
{
    // Reusing an object that still has a window ends the process.
    if (m_hWnd != nullptr)
        Fail("CDialog::Create on a dialog that already has window %p", static_cast<void*>(m_hWnd));
    // The template name and parent are stored before the template is loaded, so they change even
    // when loading fails.
    m_lpszTemplateName = templateName;
    m_pParentWnd = parent;
    const DLGTEMPLATE* dialogTemplate = LoadTemplate(templateName);
    if (dialogTemplate == nullptr)
        return FALSE;
    // Without a parent the dialog belongs to the main window, as the library does it.
    HWND parentWindow = parent->GetSafeHwnd();
    if (parentWindow == nullptr)
        parentWindow = AfxGetMainWnd()->GetSafeHwnd();
    // The pending object must be set before CreateDialogIndirectParamW, because the dialog
    // procedure starts receiving messages during that call.
    vq::mfc::detail::BeginCreate(this);
    const HWND window = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), dialogTemplate, parentWindow,
                                                     &vq::mfc::detail::LibraryDialogProc, 0);
    // Never bound: no WM_NCDESTROY will reach the object, so its cleanup runs here.
    if (!vq::mfc::detail::EndCreate())
        PostNcDestroy();
    // Success is judged only by the window handle; the bind result affects only whether
    // PostNcDestroy runs here.
    return window != nullptr ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != nullptr)
        Fail("CDialog::DoModal on a dialog that already has window %p", static_cast<void*>(m_hWnd));
    // DoModal uses the template name given to the constructor.
    const DLGTEMPLATE* dialogTemplate = LoadTemplate(m_lpszTemplateName);
    if (dialogTemplate == nullptr)
        return -1;
    HWND owner = m_pParentWnd->GetSafeHwnd();
    if (owner == nullptr)
        owner = AfxGetMainWnd()->GetSafeHwnd();
    // A modal dialog is owned by a top-level window.
    if (owner != nullptr)
        owner = ::GetAncestor(owner, GA_ROOT);
    vq::mfc::detail::BeginCreate(this);
    // The call runs its own message loop until EndDialog, then returns the value passed to
    // EndDialog, or -1 if the dialog could not be created.
    const INT_PTR result = ::DialogBoxIndirectParamW(AfxGetResourceHandle(), dialogTemplate, owner,
                                                     &vq::mfc::detail::LibraryDialogProc, 0);
    // The bind result is ignored here, unlike in Create.
    vq::mfc::detail::EndCreate();
    return result;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM)
{
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    // UpdateData(FALSE) copies member values into the controls; returning TRUE lets the system set
    // the default focus.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The dialog stays open when UpdateData(TRUE) fails, so the user can correct the input.
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // Only keyboard and mouse messages can be dialog navigation; everything else passes through
    // untranslated.
    const bool input = (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) ||
                       (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST);
    if (!input || m_hWnd == nullptr)
        return FALSE;
    // IsChild covers all descendants, so messages meant for other windows are not consumed.
    if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd))
        return FALSE;
    // IsDialogMessageW handles Tab, arrow, Enter and Esc navigation, and returns nonzero when it
    // has consumed the message.
    return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CDialog::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The dialog's own maps and its base classes' maps are tried first through CWnd::OnCmdMsg.
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    // Commands the dialog does not handle go on to the application (its help command).
    if (code != CN_COMMAND)
        return FALSE;
    // With no application object the command stays unhandled.
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, code, extra, handlerInfo);
}
