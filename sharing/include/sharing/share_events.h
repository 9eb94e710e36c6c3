// The numbered events through which web sharing's threads and dialogs talk, the result code
// every sharing payload carries (ShareResult), and the two habits every sender and receiver
// follows: a payload is posted as a copy wrapped in a fresh CGVEventParam, and handlers are made
// fresh and registered or unregistered in pairs by a flag.
#pragma once

#include <new>

#include "core/gv_event_handler.h"
#include "core/gv_event_param.h"
#include "core/gv_event_serv.h"
#include "win/types.h"

// Results posted to the UI thread's event service (the upload manager's GetEventServ).
#define EVT_SHARE_MERGE_DONE 8211u    // PARAM_UPLOAD_MERGEIMGCALLBACK, twice per merge
#define EVT_SHARE_SIGNIN_RESULT 8212u // no payload; second argument the ShareResult
#define EVT_SHARE_FILE_DONE 8213u     // PARAM_UPLOAD_CALLBACK
#define EVT_SHARE_NICKNAME 8214u      // PARAM_UPLOAD_GETNICKNAMECALLBACK
#define EVT_SHARE_ALBUMS 8215u        // PARAM_UPLOAD_ALBUMCALLBACK
#define EVT_SHARE_PROGRESS 8216u      // PARAM_UPLOAD_ONEFILE_CALLBACK
#define EVT_SHARE_THUMB_QUEUE 8217u   // no payload; at most one pending
#define EVT_SHARE_THUMB_READY 8218u   // CZelStringW, the file's path
#define EVT_SHARE_SIGNIN_PAGE 8219u   // CZelStringW, the address the browser was sent back to

// Work posted to a worker's own queue.
#define EVT_MERGE_RUN 30761u       // merge thread, no payload
#define EVT_SIGNIN_RUN 37986u      // sign-in thread, sign-in step
#define EVT_NICKNAME_RUN 99426u    // sign-in thread, user-name step
#define EVT_WORKER_RUN 0xFFF00001u // upload thread (UploadFileInfo) and thumbnail reader (none)

// ShareResult values.
#define SHARE_RESULT_FAILED 0
#define SHARE_RESULT_OK 1
#define SHARE_RESULT_SERVICE_ERROR 2 // the library's 0x809E0001
#define SHARE_RESULT_NETWORK_ERROR 4 // the library's 0x809E0003
#define SHARE_RESULT_CANCELLED 16    // E_ABORT

// The web-sharing library's two service codes that keep their own ShareResult.
#define SHARE_HR_SERVICE_ERROR NR_HRESULT(0x809E0001u)
#define SHARE_HR_NETWORK_ERROR NR_HRESULT(0x809E0003u)

// S_OK exactly is success; a positive code other than S_OK is not (it is no answer the library
// gives, so it counts as a failure), every unknown failure is 0.
LONG MapShareResult(HRESULT hr);

// Wraps a copy of `record` in a new CGVEventParam and posts it with both arguments 0. The
// sender keeps nothing the receiver holds. E_FAIL without service or when out of memory,
// otherwise the service's answer.
template <class T> HRESULT PostSharePayload(Galvane3::IGVEventServ* serv, UINT eventType, const T& record)
{
    if (!serv)
        return E_FAIL;
    Galvane3::CGVEventParam* param = new (std::nothrow) Galvane3::CGVEventParam(record);
    if (!param)
        return E_FAIL;
    param->AddRef();
    // A box whose content could not be allocated holds nothing: post no empty payload.
    HRESULT hr = param->GetData() ? serv->PostEvent(eventType, 0, 0, param) : E_FAIL;
    param->Release();
    return hr;
}

// Posts `eventType` (no payload) after dropping the pending ones of that type, so that a burst
// of posts from the service's own thread leaves one event pending.
HRESULT PostShareEventOnce(Galvane3::IGVEventServ* serv, UINT eventType);

// Makes a fresh handler of `owner` for `eventType` and registers it (flag 1) or unregisters the
// registered handler of the same owner (flag 0). E_FAIL without service or memory.
template <class C>
HRESULT RegisterShareHandler(Galvane3::IGVEventServ* serv, C* owner,
                             LONG (C::*method)(UINT, LONG, Galvane3::IGVEventParam*), UINT eventType,
                             int flag)
{
    if (!serv || !owner)
        return E_FAIL;
    Galvane3::CGVEvetnHandler* handler =
        new (std::nothrow) Galvane3::CGVEvetnHandler(owner, method, eventType);
    if (!handler)
        return E_FAIL;
    handler->AddRef();
    BOOL valid = 0;
    HRESULT hr = E_FAIL;
    if (handler->IsValid(&valid) == S_OK && valid)
        hr = flag ? serv->RegisterObserver(handler) : serv->UnregisterObserver(handler);
    handler->Release();
    return hr;
}
