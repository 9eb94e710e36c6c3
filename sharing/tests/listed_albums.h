// A listing as a web-sharing library hands it to the program: album objects in a collection.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "nubivex/nubivex.h"
#include "sharing/web_share_objects.h"
#include "win/unknown.h"

namespace sharetest {

using Galvane3::CGVUnknown;
using Galvane3::GVAnswerInterface;

// A listed album as the library hands it: a media object (id) with the album part (name, value).
class CListedAlbum : public IVtrNubivexMediaObject, public IVtrNubivexAlbumObject, public CGVUnknown {
public:
    // Passing false for albumPart makes an item that answers as a media object only, for trying a
    // listing with an entry that is no album.
    CListedAlbum(const wchar_t* id, const wchar_t* name, int value, bool albumPart = true)
        : m_id(id), m_name(name), m_value(value), m_albumPart(albumPart)
    {
    }
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered through the media object base, the same one CAlbumList::Current
        // hands out, so both give the same pointer.
        if (IsEqualGUID(riid, IID_IVtrNubivexMediaObject) || IsEqualGUID(riid, IID_IUnknown))
            return GVAnswerInterface(static_cast<IVtrNubivexMediaObject*>(this), ppv);
        if (m_albumPart && IsEqualGUID(riid, IID_IVtrNubivexAlbumObject))
            return GVAnswerInterface(static_cast<IVtrNubivexAlbumObject*>(this), ppv);
        return E_FAIL;
    }
    int GetId(wchar_t* b, int* c) override { return CopyShareObjectText(m_id, b, c); }
    int Kind() override { return 2; }
    HRESULT MediaReserved5() override { return E_NOTIMPL; }
    int MediaReserved6() override { return 0; }
    int MediaReserved7() override { return 0; }
    int GetPath(wchar_t*, int*) override { return 0; }
    int GetLink(wchar_t*, int*) override { return 0; }
    HRESULT MediaReserved10() override { return E_NOTIMPL; }
    HRESULT AlbumReserved3() override { return E_NOTIMPL; }
    int GetName(wchar_t* b, int* c) override { return CopyShareObjectText(m_name, b, c); }
    int GetDescription(wchar_t*, int*) override { return 0; }
    HRESULT AlbumReserved6() override { return E_NOTIMPL; }
    int Value() override { return m_value; }
    HRESULT AlbumReserved8() override { return E_NOTIMPL; }
    int AlbumReserved9() override { return 0; }

private:
    CZelStringW m_id, m_name;
    int m_value;
    bool m_albumPart;
};

class CAlbumList : public IVtrNubivexAlbumCollection, public CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    ~CAlbumList() override
    {
        // Gives back the references taken in Add.
        for (CListedAlbum* item : items)
            item->Release();
    }
    void Add(CListedAlbum* item)
    {
        // The list takes a reference of its own; whatever reference the caller holds stays the
        // caller's to release.
        item->AddRef();
        items.push_back(item);
    }
    HRESULT First() override
    {
        at = 0;
        return S_OK;
    }
    HRESULT Next() override
    {
        // Needs no bound, since IsDone and Current compare the position with the size.
        ++at;
        return S_OK;
    }
    // An empty list is done right after First, as 0 >= 0.
    int IsDone() override { return at >= items.size(); }
    // On success the caller owns a reference and must release it; the album part has to be asked
    // for with QueryInterface. Past the end, *out is left as it was.
    HRESULT Current(IUnknown** out) override
    {
        if (at >= items.size())
            return E_FAIL;
        *out = static_cast<IVtrNubivexMediaObject*>(items[at]);
        (*out)->AddRef();
        return S_OK;
    }
    int Count() override { return int(items.size()); }

    // Fill it through Add: an item pushed directly would be released by the destructor without a
    // matching AddRef.
    std::vector<CListedAlbum*> items;
    // Starts past the end of any list of up to 99 items, so a reader that forgets First finds
    // IsDone true and Current failing instead of the first album.
    size_t at = 99;
};

} // namespace sharetest
