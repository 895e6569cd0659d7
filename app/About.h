#pragma once
// The About dialog (template 100), opened modally from the device manager's system menu.
#include <afxdialogex.h>

#include "Resource.h"

namespace Vorq
{

class About : public CDialogEx
{
    DECLARE_DYNAMIC(About)
public:
    enum
    {
        IDD = IDD_ABOUTBOX
    };
    About() : CDialogEx(IDD) {}
};

} // namespace Vorq
