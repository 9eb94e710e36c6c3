// The library's media objects and album collection.
#include "media_objects.h"

namespace nubivex {

// Serves the objects handed to the program. Texts leave through a getter that tells the length and
// copies when there is room, and ReadGetter runs the same two-step protocol from the calling side.
// Reference counts decide how long items and collections live: the collection owns one reference
// of each item and gives it back when it is destroyed. Its First, Next, IsDone and Current share
// one position, so two walks of the same collection disturb each other.
int GetterText(const std::wstring& text, wchar_t* buffer, int* capacity)
{
    int length = static_cast<int>(text.size());
    if (!capacity)
        return length;
    if (buffer && *capacity >= length) {
        text.copy(buffer, text.size());
        buffer[text.size()] = L'\0';
    }
    *capacity = length;
    return length;
}

bool ReadGetter(const std::function<int(wchar_t*, int*)>& getter, std::wstring* text, int limit)
{
    int capacity = 0;
    int length = getter(nullptr, &capacity);
    if (length < 0 || length > limit)
        return false;
    // One place more than the length, since the getter's capacity leaves out the terminator it
    // writes: a length of 3 goes with capacity 3 and 4 places.
    std::wstring value(static_cast<size_t>(length) + 1, L'\0');
    capacity = length;
    // A text whose length changed between the two calls is refused rather than cut.
    if (getter(value.data(), &capacity) != length)
        return false;
    value.resize(static_cast<size_t>(length));
    // A getter that wrote less than it claimed leaves zeros: the text ends at the first one.
    value.resize(wcsnlen(value.c_str(), value.size()));
    *text = std::move(value);
    return true;
}

HRESULT CNubivexMediaItem::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    void* part = nullptr;
    if (riid == IID_IUnknown || riid == IID_IVtrNubivexMediaObject)
        part = static_cast<IVtrNubivexMediaObject*>(this);
    else if (riid == IID_IVtrNubivexAlbumObject && m_album)
        part = static_cast<IVtrNubivexAlbumObject*>(this);
    *ppv = part;
    if (!part)
        return E_FAIL;
    AddRef();
    return S_OK;
}

ULONG CNubivexMediaItem::Release()
{
    ULONG left = --m_ref;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CNubivexAlbumCollection::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_FAIL;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IVtrNubivexAlbumCollection)
        return E_FAIL;
    *ppv = static_cast<IVtrNubivexAlbumCollection*>(this);
    AddRef();
    return S_OK;
}

ULONG CNubivexAlbumCollection::Release()
{
    ULONG left = --m_ref;
    if (left == 0)
        delete this;
    return left;
}

CNubivexAlbumCollection::~CNubivexAlbumCollection()
{
    for (CNubivexMediaItem* item : m_items)
        item->Release();
}

HRESULT CNubivexAlbumCollection::First()
{
    m_at = 0;
    return S_OK;
}

HRESULT CNubivexAlbumCollection::Next()
{
    // The position may reach the size but not pass it: with 2 items, two steps succeed and a third
    // fails.
    if (m_at >= m_items.size())
        return E_FAIL;
    ++m_at;
    return S_OK;
}

int CNubivexAlbumCollection::IsDone()
{
    return m_at >= m_items.size() ? 1 : 0;
}

HRESULT CNubivexAlbumCollection::Current(IUnknown** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    if (m_at >= m_items.size())
        return E_FAIL;
    // The caller gets a reference of its own, so the item outlives the collection if need be.
    m_items[m_at]->AddRef();
    *out = static_cast<IVtrNubivexMediaObject*>(m_items[m_at]);
    return S_OK;
}

} // namespace nubivex
