// Dialogs from templates: modeless and modal, data exchange binding controls to objects, the pump's
// dialog navigation, and the OK and Cancel commands.
#include <afxcmn.h>
#include <afxdialogex.h>

#include <gtest/gtest.h>

#include "MfcTestIds.h"
#include "TestApp.h"

namespace
{

// The form posts this message to itself from OnInitDialog, so the dialog ends only after
// initialisation finishes and the loop runs.
constexpr UINT WM_FINISH = WM_APP + 20;

// Dialog from the IDD_FORM template, with a counter per handler so tests can see which ones ran.
class Form : public CDialogEx
{
public:
    explicit Form(CWnd* parent = nullptr) : CDialogEx(IDD_FORM, parent) {}

    CEdit first;
    CListCtrl list;
    int initialised = 0;
    int oks = 0;
    int cancels = 0;
    int goes = 0;
    // With endOnStart set, the form ends itself at start-up, and DoModal returns endWith, the code
    // given to EndDialog.
    bool endOnStart = false;
    int endWith = 0;

protected:
    DECLARE_MESSAGE_MAP()
    void DoDataExchange(CDataExchange* dx) override
    {
        CDialogEx::DoDataExchange(dx);
        DDX_Control(dx, IDC_FIRST, first);
        DDX_Control(dx, IDC_LIST, list);
    }
    BOOL OnInitDialog() override
    {
        CDialogEx::OnInitDialog();
        ++initialised;
        if (endOnStart)
            PostMessage(WM_FINISH);
        return TRUE;
    }
    void OnOK() override
    {
        ++oks;
        CDialogEx::OnOK();
    }
    void OnCancel() override
    {
        ++cancels;
        CDialogEx::OnCancel();
    }
    // Reached through ON_BN_CLICKED for IDC_GO in the map below.
    afx_msg void OnGo() { ++goes; }
    afx_msg LRESULT OnFinish(WPARAM, LPARAM)
    {
        EndDialog(endWith);
        return 0;
    }
};

BEGIN_MESSAGE_MAP(Form, CDialogEx)
ON_BN_CLICKED(IDC_GO, &Form::OnGo)
ON_MESSAGE(WM_FINISH, &Form::OnFinish)
END_MESSAGE_MAP()

TEST(DialogTest, ModelessDialogBindsItsControls)
{
    Form form;
    ASSERT_TRUE(form.Create(IDD_FORM, nullptr));
    EXPECT_EQ(form.initialised, 1);
    // Create makes the form a permanent map entry, so the lookup returns the object itself.
    EXPECT_EQ(CWnd::FromHandlePermanent(form.m_hWnd), &form);
    EXPECT_EQ(form.first.m_hWnd, ::GetDlgItem(form.m_hWnd, IDC_FIRST));
    EXPECT_EQ(CWnd::FromHandlePermanent(::GetDlgItem(form.m_hWnd, IDC_LIST)), &form.list);
    CString caption;
    form.GetWindowText(caption);
    EXPECT_EQ(caption, L"Form");
    // Hidden until shown: the template has no WS_VISIBLE.
    EXPECT_FALSE(form.IsWindowVisible());

    // BM_CLICK delivers the click notification synchronously, through the message map, to OnGo.
    form.GetDlgItem(IDC_GO)->SendMessage(BM_CLICK);
    EXPECT_EQ(form.goes, 1);
    form.DestroyWindow();
    // Destroying the window detaches the form and its bound controls from their handles.
    EXPECT_EQ(form.m_hWnd, nullptr);
    EXPECT_EQ(form.first.m_hWnd, nullptr);
}

TEST(DialogTest, ThePumpGivesTheDialogItsKeys)
{
    Form form;
    ASSERT_TRUE(form.Create(IDD_FORM, nullptr));
    form.ShowWindow(SW_SHOW);
    form.SetForegroundWindow();
    form.first.SetFocus();
    PumpPending();
    ASSERT_EQ(CWnd::GetFocus(), &form.first);

    // Tab moves on to the next control; Enter presses the default button; Escape cancels.
    form.first.PostMessage(WM_KEYDOWN, VK_TAB, 0);
    PumpPending();
    EXPECT_EQ(CWnd::GetFocus()->GetDlgCtrlID(), IDC_SECOND);
    CWnd::GetFocus()->PostMessage(WM_KEYDOWN, VK_RETURN, 0);
    PumpPending();
    EXPECT_EQ(form.oks, 1);
    form.first.PostMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    PumpPending();
    EXPECT_EQ(form.cancels, 1);
    form.DestroyWindow();
}

TEST(DialogTest, ModalDialogReturnsWhatEndDialogGave)
{
    Form form;
    form.endOnStart = true;
    form.endWith = 42;
    EXPECT_EQ(form.DoModal(), 42);
    EXPECT_EQ(form.initialised, 1);
    EXPECT_EQ(form.m_hWnd, nullptr);
    EXPECT_EQ(form.first.m_hWnd, nullptr);

    // The same object runs again.
    form.endWith = IDCANCEL;
    // A second DoModal creates the window again and reruns OnInitDialog; endOnStart is still set,
    // so the dialog ends at once.
    EXPECT_EQ(form.DoModal(), IDCANCEL);
    EXPECT_EQ(form.initialised, 2);
}

TEST(DialogTest, ModalDialogIsOwnedByItsParentsTopLevelWindow)
{
    Frame frame;
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, L"child", WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 1));

    class Owned : public Form
    {
    public:
        using Form::Form;
        HWND owner = nullptr;
        // Records the owner while the window exists, before OnInitDialog posts WM_FINISH.
        BOOL OnInitDialog() override
        {
            owner = ::GetWindow(m_hWnd, GW_OWNER);
            return Form::OnInitDialog();
        }
    } owned(&child);
    owned.endOnStart = true;
    owned.endWith = IDOK;
    EXPECT_EQ(owned.DoModal(), IDOK);
    // The owner is the frame, not the child given as parent: a modal dialog is owned by its
    // parent's top-level window.
    EXPECT_EQ(owned.owner, frame.m_hWnd);
}

TEST(DialogTest, MissingTemplate)
{
    // With no template of this id, Create fails and DoModal returns -1.
    CDialog nothing(4711);
    EXPECT_FALSE(nothing.Create(4711));
    EXPECT_EQ(nothing.DoModal(), -1);
}

} // namespace
