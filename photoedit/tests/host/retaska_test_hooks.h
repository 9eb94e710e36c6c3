// The block through which the photo-edit host tests steer the test build of the plug-in (its
// fake edit engine and edit window) and read what the session looked like from inside. The
// test build exports RetaskaTestHooks; the deliverable does not.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "plugin/plugin_base.h"
#include "win/types.h"

// What the fake edit window saw when its modal run began.
struct RetaskaSeenSession {
    int32_t runState;
    int32_t closed;
    int32_t sessionEventSignalled;
    HWND assistWindow;
    wchar_t assistClass[64];
    wchar_t sourcePath[261];
    int32_t fullStatus, fullResultStatus, displayStatus;
    int32_t fullWidth, fullHeight, fullTag;
    int32_t displayWidth, displayHeight, displayTag, displayLevel;
    int32_t displayBitsSize;
    uint64_t displayHash; // FNV-1a of the display copy's DIB
    int32_t slotsShared;  // slots 1, 2 and 3 hold one picture
    int32_t fullIsResult; // slots 1 and 2 hold one picture
    int32_t displayHeld;  // slot 3 held its picture before anything asked for it
    int32_t pictureWords[10];
    int32_t monitorWidth, monitorHeight;
};

struct RetaskaTestControl {
    // Answers of the fakes.
    HRESULT frameResult;      // DoModal
    int32_t queryCloseAnswer; // QueryClose: 0 refuses
    HRESULT engineInitResult;
    int32_t noEngineFactory; // the engine factory gives null
    // What happened.
    int32_t engineMade, engineInits, engineStops, engineAlive;
    int32_t frameMade, doModalCalls, queryCloseCalls, frameAlive;
    RetaskaSeenSession seen;

    // The plug-in's own copies of these.
    LONG (*instanceCount)();
    // LoadThumbnail through a fresh image loader; the thumbnail's size.
    HRESULT (*loadThumbnail)(const wchar_t* path, int32_t* width, int32_t* height);
    int32_t (*performanceSwitch)();
    // The serial counter of edit operations; a new operation's serial.
    LONG (*newOperationSerial)();
    // The folder of the library's own file, found from its own module handle.
    void (*moduleFolder)(wchar_t* buffer, int size);
    // The closed flag of a plug-in object of this library.
    LONG (*managerClosed)(IAPPPluginBase* plugin);

    // The real edit window instead of the fake one (kept across resets).
    int32_t realFrame;
    // The real window's save and share find no full-size result of the newest edit.
    int32_t fullResultUnavailable;
    // The upload host the real window shares through: calls, last service and path (a Linux
    // path, up to 4096 characters).
    int32_t uploads, lastUploadService;
    wchar_t lastUploadPath[4097];
    // While the real window runs: a render result of w x h (tag) put into the record's preview
    // (preview 1) or full-size slot and shown by the view; 0 without window or record.
    int32_t (*showRenderResult)(int32_t preview, int32_t width, int32_t height, int32_t tag);
    // While the real window runs: an edit-done of the channel with the result, as the engine
    // hands it over for the task `task` (report: the task asks for error reports).
    HRESULT (*renderDone)(int32_t task, int32_t channel, int32_t report, HRESULT result);
    // The busy panel was shown while the real window waited for the full-size result (the
    // test's wait, used unless the real engine runs).
    int32_t busySeenInWait;
    // While the real window runs: its view manager idle (no zoom gathering or running; -1
    // without window), the plug-in's assist-window timers (-1 without), the view's crop mode
    // and ShowView.
    int32_t (*viewIdle)();
    // While a session runs: whether its record holds the display copy (-1 without record).
    int32_t (*displayCopyHeld)();
    int32_t (*assistTimerCount)();
    void (*viewCropMode)(int32_t on);
    void (*showView)(int32_t visible);
    // While the real window runs: its view manager's crop mode set; whether the wheel would
    // zoom now; an edit of the brightness applied through the engine to both channels.
    int32_t (*setCropMode)(int32_t on);
    int32_t (*wheelZooms)();
    // While the real window runs: the element of that name becomes a hover element.
    int32_t (*addHoverElement)(const char* name);
    // While the real window runs: its busy indicator shown or hidden.
    int32_t (*showBusy)(int32_t on);
    // While the real window runs: the view manager's coordinate services. `out` receives
    // GetImageRectInView, ImageRectToView (image) and ViewRectToImage of that view rectangle,
    // four values each; 0 without window.
    int32_t (*viewRects)(const int32_t image[4], int32_t out[12]);
    int32_t (*applyBrightness)(int32_t brightness, int32_t wait);
    // The plug-in's own edit engine in place of the fake; the fake window then renders an edit
    // through it during its modal run and records what came of it.
    int32_t useRealEngine;
    struct {
        int32_t engineFound;       // GetEditProcessor answered the plug-in's engine
        int32_t threadsRunning;    // both channel threads ran
        int32_t applyResult;       // a waiting Apply on both channels
        int32_t fullIsCurrent;     // then the full-size result is that edit's render
        int32_t fullDiffers;       // and is not the unedited photo
        int32_t previewTag;        // the preview result's tag (the display copy's reduction)
        int32_t waitFullResult;    // WaitFullResult after a background Apply
        int32_t backgroundCurrent; // the full-size result is the background edit's render
    } engineSeen;

    // With the plug-in's own engine: calls of the library's picked-point measurement
    // (RegionWhiteBalance) by either channel.
    int32_t regionCalls;
    // While the real window runs: a block of its edit manager (0 current, 1 initial, 2 saved)
    // into 31 words, and the history's current index and count; 0 without edit manager.
    int32_t (*editBlock)(int32_t which, int32_t out[31]);
    int32_t (*editHistory)(int32_t* current, int32_t* count);
    // While the real window runs: the kind of its cursor (13 none; -1 without window).
    int32_t (*cursorKind)();
    // While a session runs: the library's render of the engine's current operation from the
    // session's full photo (the photo itself before any edit), written as a JPEG of quality 100
    // to `path`; 1 when written.
    int32_t (*renderCurrentToFile)(const wchar_t* path);
    // Web sharing's own upload host in place of the recording one; its upload dialog is a
    // recorder that notes its runs, the service, the entries (count and first path) and what
    // the host answered then: the text of "IDS_SELECTUPLOADWARN", whether both cursors came, the
    // handle of the main window it gave. It leaves the share picture behind (its path noted).
    int32_t realUploadHost;
    int32_t dialogRuns, dialogService, dialogEntries;
    wchar_t dialogPath[261];
    wchar_t dialogHostString[261];
    int32_t dialogHostCursors;
    HWND dialogHostWindow;
    wchar_t shareImagePath[261];
    // While the real window runs: the flags of the history's entries (at most `capacity`) and
    // its current index; the count of entries, -1 without window.
    int32_t (*historyFlags)(int32_t* flags, int32_t capacity, int32_t* current);
    // While the real window runs: the crop panel's state flags, the crop frame's rectangle
    // (picture pixels) and proportion; 0 without crop panel.
    int32_t (*cropState)(uint32_t* state, int32_t crop[4], int32_t proportion[2]);
};

typedef RetaskaTestControl* (*PFN_RetaskaTestHooks)();
