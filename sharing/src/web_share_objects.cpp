// The album and picture objects handed to the web-sharing library.
#include "sharing/web_share_objects.h"

#include <string.h>

#include "sharing/share_payloads.h"
#include "win/unknown.h"

using namespace Galvane3;

// Gives the library the texts of an album or a picture through buffers that the library supplies.
// The getters here all go through this function, which copies only a text that fits whole and
// reports the full length both as its result and in *capacity. A text of 5 characters with a
// capacity of 5 is copied as 6, terminator included; with a capacity of 4 the buffer stays
// untouched and *capacity becomes 5, so the caller can ask again with more room.
int CopyShareObjectText(const CZelStringW& text, wchar_t* buffer, int* capacity)
{
    int length = text.GetLength();
    // The library's buffer holds *capacity characters and one more for the terminator.
    if (buffer && capacity && *capacity >= length)
        memcpy(buffer, text.GetString(), sizeof(wchar_t) * size_t(length + 1));
    if (capacity)
        *capacity = length;
    return length;
}

CWebShareAlbumObject::CWebShareAlbumObject(const wchar_t* slot4Text, const wchar_t* slot5Text, int value)
    : m_slot4(slot4Text), m_slot5(slot5Text), m_value(value)
{
}

HRESULT CWebShareAlbumObject::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (IsEqualGUID(riid, IID_IVtrNubivexAlbumObject) || IsEqualGUID(riid, IID_IUnknown))
        return GVAnswerInterface(static_cast<IVtrNubivexAlbumObject*>(this), ppv);
    return E_FAIL;
}

// Answers with the constructor's first text, which CreateAlbum fills from its second argument.
int CWebShareAlbumObject::GetName(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_slot4, buffer, capacity);
}

int CWebShareAlbumObject::GetDescription(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_slot5, buffer, capacity);
}

CWebSharePicObject::CWebSharePicObject(const WebSharePicTexts& texts)
{
    // Texts of its own: the library reads them on its threads.
    m_texts.privacy = texts.privacy;
    m_texts.title = ShareTextCopy(texts.title);
    m_texts.description = ShareTextCopy(texts.description);
    m_texts.extraText = ShareTextCopy(texts.extraText);
    m_texts.path = ShareTextCopy(texts.path);
    m_texts.albumId = ShareTextCopy(texts.albumId);
    m_texts.message = ShareTextCopy(texts.message);
}

HRESULT CWebSharePicObject::InternalQueryInterface(REFIID riid, void** ppv)
{
    // IUnknown goes through the media base, the same one each time, so that comparing two IUnknown
    // pointers tells whether they are one object.
    if (IsEqualGUID(riid, IID_IVtrNubivexMediaObject) || IsEqualGUID(riid, IID_IUnknown))
        return GVAnswerInterface(static_cast<IVtrNubivexMediaObject*>(this), ppv);
    if (IsEqualGUID(riid, IID_IVtrNubivexPhotoObject))
        return GVAnswerInterface(static_cast<IVtrNubivexPhotoObject*>(this), ppv);
    if (IsEqualGUID(riid, IID_IVtrNubivexMessageObject))
        return GVAnswerInterface(static_cast<IVtrNubivexMessageObject*>(this), ppv);
    return E_FAIL;
}

// The id given here is that of the album the picture goes into, for example "me" when UploadFile
// sends to the wall of service 1.
int CWebSharePicObject::GetId(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.albumId, buffer, capacity);
}

int CWebSharePicObject::GetPath(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.path, buffer, capacity);
}

int CWebSharePicObject::GetTitle(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.title, buffer, capacity);
}

int CWebSharePicObject::GetDescription(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.description, buffer, capacity);
}

// The tags are the extra text that UploadFile was called with.
int CWebSharePicObject::GetTags(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.extraText, buffer, capacity);
}

int CWebSharePicObject::GetMessage(wchar_t* buffer, int* capacity)
{
    return CopyShareObjectText(m_texts.message, buffer, capacity);
}
