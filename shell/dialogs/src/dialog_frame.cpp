// Shared helpers of the program's small dialogs.
#include "dialogs/dialog_frame.h"

#include "win/desktop.h"
#include "win/messages.h"
#include "win/window.h"

// Places a dialog over its parent or on the screen, and tells whether an event is a closing key;
// the key test reads its message through DialogEventMessage, so a null event or one without a
// native message answers false.
void CenterDialogOverParent(CMyLumWindow* dialog)
{
    PubLumora::Window* parent = dialog->GetParentWindow();
    HWND handle = parent ? parent->GetHandle() : nullptr;
    if (handle && IsWindow(handle))
        dialog->CenterOverWindow(parent);
    else
        dialog->CenterWindow(1, nullptr);
}

const MSG* DialogEventMessage(PubLumora::EventArgs* args)
{
    return args ? LumGetEventMessage(args) : nullptr;
}

bool IsDialogCloseKey(PubLumora::EventArgs* args, HWND dialog)
{
    const MSG* msg = DialogEventMessage(args);
    if (!msg || msg->message != WM_KEYDOWN || !dialog || GetFocus() != dialog)
        return false;
    return msg->wParam == VK_RETURN || msg->wParam == VK_SPACE;
}
