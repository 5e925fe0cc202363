#include "vcl/CheckBox.h"

TCheckBox::TCheckBox(TWinControl* Parent) : TWinControl(Parent)
{
}

void TCheckBox::SetChecked(bool Checked)
{
    if (Checked == FChecked) return;
    FChecked = Checked;
    if (HandleAllocated()) SendMessageA(WindowHandle(), BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

TWinControl::TCreateParams TCheckBox::CreateParams()
{
    return {"BUTTON", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_CHECKBOX, 0, Parent()->Handle()};
}

void TCheckBox::HandleCreated()
{
    SendMessageA(WindowHandle(), BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}
