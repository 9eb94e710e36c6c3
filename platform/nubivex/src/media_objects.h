// What the library hands to the program: an uploaded item or a listed album (one media object
// that also answers the album part), and the collection of a listing.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "nubivex/nubivex.h"

namespace nubivex {

// Copies `text` the way every text getter of these objects does (capacity without the terminator).
int GetterText(const std::wstring& text, wchar_t* buffer, int* capacity);

// Reads a text through a program-side getter: asks the length first, then the text. False when
// the getter fails or the text is longer than `limit`.
bool ReadGetter(const std::function<int(wchar_t*, int*)>& getter, std::wstring* text, int limit = 65536);

class CNubivexMediaItem final : public IVtrNubivexMediaObject, public IVtrNubivexAlbumObject {
public:
    CNubivexMediaItem(std::wstring id, std::wstring link, std::wstring name, int value, bool album)
        : m_id(std::move(id)), m_link(std::move(link)), m_name(std::move(name)), m_value(value),
          m_album(album)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;

    // media
    int GetId(wchar_t* buffer, int* capacity) override { return GetterText(m_id, buffer, capacity); }
    int Kind() override { return NBX_MEDIA_KIND_PHOTO; }
    HRESULT MediaReserved5() override { return E_NOTIMPL; }
    int MediaReserved6() override { return 0; }
    int MediaReserved7() override { return 0; }
    int GetPath(wchar_t* buffer, int* capacity) override { return GetterText(L"", buffer, capacity); }
    int GetLink(wchar_t* buffer, int* capacity) override { return GetterText(m_link, buffer, capacity); }
    HRESULT MediaReserved10() override { return E_NOTIMPL; }

    // album
    HRESULT AlbumReserved3() override { return E_NOTIMPL; }
    int GetName(wchar_t* buffer, int* capacity) override { return GetterText(m_name, buffer, capacity); }
    int GetDescription(wchar_t* buffer, int* capacity) override { return GetterText(L"", buffer, capacity); }
    HRESULT AlbumReserved6() override { return E_NOTIMPL; }
    int Value() override { return m_value; }
    HRESULT AlbumReserved8() override { return E_NOTIMPL; }
    int AlbumReserved9() override { return 0; }

private:
    ~CNubivexMediaItem() = default;
    std::atomic<ULONG> m_ref{1};
    const std::wstring m_id, m_link, m_name;
    const int m_value;
    const bool m_album;
};

class CNubivexAlbumCollection final : public IVtrNubivexAlbumCollection {
public:
    // Takes one reference of each item.
    explicit CNubivexAlbumCollection(std::vector<CNubivexMediaItem*> items) : m_items(std::move(items)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    HRESULT First() override;
    HRESULT Next() override;
    int IsDone() override;
    HRESULT Current(IUnknown** out) override;
    int Count() override { return static_cast<int>(m_items.size()); }

private:
    ~CNubivexAlbumCollection();
    std::atomic<ULONG> m_ref{1};
    std::vector<CNubivexMediaItem*> m_items;
    size_t m_at = 0;
};

} // namespace nubivex
