// The two objects the program hands to the web-sharing library: CWebShareAlbumObject, an album
// to create, and CWebSharePicObject, one picture to upload with its texts. Their text getters
// count capacity without the terminator (the library passes its buffer size - 1).
#pragma once

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "nubivex/nubivex.h"
#include "win/types.h"

// The getter rule of both objects: answers the text's length and writes it to *capacity; the
// text and its terminator are copied only when `buffer` is given and *capacity holds the text.
int CopyShareObjectText(const CZelStringW& text, wchar_t* buffer, int* capacity);

class CWebShareAlbumObject : public IVtrNubivexAlbumObject, public Galvane3::CGVUnknown {
public:
    CWebShareAlbumObject(const wchar_t* slot4Text, const wchar_t* slot5Text, int value);

    GV_IMPLEMENT_IUNKNOWN()
    // The album part for its IID and IUnknown, else E_FAIL.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT AlbumReserved3() override { return E_NOTIMPL; }
    int GetName(wchar_t* buffer, int* capacity) override;        // slot 4
    int GetDescription(wchar_t* buffer, int* capacity) override; // slot 5
    HRESULT AlbumReserved6() override { return E_NOTIMPL; }
    int Value() override { return m_value; }
    HRESULT AlbumReserved8() override { return E_NOTIMPL; }
    int AlbumReserved9() override { return 0; }

private:
    CZelStringW m_slot4;
    CZelStringW m_slot5;
    int m_value;
};

struct WebSharePicTexts {
    int privacy = 0;
    CZelStringW title;
    CZelStringW description;
    CZelStringW extraText;
    CZelStringW path;
    CZelStringW albumId;
    CZelStringW message;
};

class CWebSharePicObject : public IVtrNubivexMediaObject,
                           public IVtrNubivexPhotoObject,
                           public IVtrNubivexMessageObject,
                           public Galvane3::CGVUnknown {
public:
    explicit CWebSharePicObject(const WebSharePicTexts& texts);

    GV_IMPLEMENT_IUNKNOWN()
    // Media part for its IID and IUnknown, photo and message parts for theirs, else E_FAIL.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // Media part.
    int GetId(wchar_t* buffer, int* capacity) override; // the album id
    int Kind() override { return NBX_MEDIA_KIND_PHOTO; }
    HRESULT MediaReserved5() override { return E_NOTIMPL; }
    int MediaReserved6() override { return 0; }
    int MediaReserved7() override { return 0; }
    int GetPath(wchar_t* buffer, int* capacity) override;
    int GetLink(wchar_t*, int*) override { return E_NOTIMPL; }
    HRESULT MediaReserved10() override { return E_NOTIMPL; }

    // Photo part.
    int PhotoReserved3() override { return 0; }
    int GetTitle(wchar_t* buffer, int* capacity) override;
    int GetDescription(wchar_t* buffer, int* capacity) override;
    int GetTags(wchar_t* buffer, int* capacity) override; // the extra text
    int PhotoReserved7() override { return 0; }
    int PhotoReserved8() override { return 0; }
    int Privacy() override { return m_texts.privacy; }
    int PhotoReserved10() override { return 0; }

    // Message part.
    int MessageReserved3() override { return 0; }
    int MessageReserved4() override { return 0; }
    int GetMessage(wchar_t* buffer, int* capacity) override;
    int MessageReserved6() override { return 0; }

private:
    WebSharePicTexts m_texts;
};
