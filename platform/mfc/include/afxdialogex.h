#pragma once
// CDialogEx: the library's extended dialog. Here it adds nothing to CDialog that this program uses.
#include <afxwin.h>

class CDialogEx : public CDialog
{
    DECLARE_DYNAMIC(CDialogEx)
public:
    CDialogEx() = default;
    explicit CDialogEx(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
    explicit CDialogEx(LPCTSTR templateName, CWnd* parent = nullptr) : CDialog(templateName, parent) {}

protected:
    DECLARE_MESSAGE_MAP()
};
