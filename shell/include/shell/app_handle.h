// IAppHandle: what the assist window asks of the application when another process posts to
// it. No identifier and no IUnknown part: it never leaves the process.
#pragma once

#include "win/types.h"

struct IAppHandle {
    // Brings the main window to the front.
    virtual HRESULT ActivateMainWnd() = 0;
    // Takes the command line a second start left in its hand-over mapping (named by the
    // sender's process id and serial, CCmdlineMapping).
    virtual HRESULT TakeHandedOverCmdline(WPARAM sender, LPARAM serial) = 0;
    virtual HRESULT CloseMainWnd() = 0;
    // The session ends (SIGTERM, SIGHUP or SIGINT, its number given): the program closes as
    // CloseMainWnd does, without asking anything.
    virtual HRESULT EndSession(int signal) = 0;
    // The user's documents folder with a trailing separator.
    virtual HRESULT GetDocumentsFolder(wchar_t* buffer) = 0;
    // Appends the folder part of the user data folder and then the name to the buffer's text.
    virtual HRESULT MakeDataFilePath(wchar_t* buffer, const wchar_t* name) = 0;
};
