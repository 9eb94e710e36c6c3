// Upload size rules and the album listing filter.
#include "sharing/share_request_rules.h"

#include <string.h>
#include <wchar.h>

#include <initializer_list>

#include "core/gv_object.h"
#include "win/unknown.h"

namespace {

bool StartsWithAny(const wchar_t* extension, std::initializer_list<const wchar_t*> listed)
{
    if (!extension)
        return false;
    for (const wchar_t* text : listed)
        if (wcsncmp(extension, text, wcslen(text)) == 0)
            return true;
    return false;
}

// (w, h) when both are below the limit, else the longer side at the limit and the other scaled
// (the height counts as the longer side of a square).
SIZE FitUnder(LONG w, LONG h, LONG limit)
{
    if (w < limit && h < limit)
        return SIZE{w, h};
    if (w > h)
        return SIZE{limit, LONG(int64_t(h) * limit / w)};
    return SIZE{LONG(int64_t(w) * limit / h), limit};
}

// A library object's text through its getter, read into a buffer one larger than the capacity
// passed: the getters count capacity without the terminator.
template <class Getter> CZelStringW ReadObjectText(Getter getter)
{
    wchar_t buffer[NBX_ID_CAPACITY + 1] = {0};
    int capacity = NBX_ID_CAPACITY;
    int length = getter(buffer, &capacity);
    if (length <= 0 || length > NBX_ID_CAPACITY)
        return CZelStringW();
    buffer[NBX_ID_CAPACITY] = 0;
    return CZelStringW(buffer);
}

} // namespace

UploadTargetKind GetUploadTarget(int service, const wchar_t* extension, LONG w, LONG h, SIZE* target)
{
    if (!target || w < 0 || h < 0)
        return UPLOAD_TARGET_REFUSED;
    switch (service) {
    case 1:
        if (StartsWithAny(extension, {L".jpg", L".jpeg", L".bmp", L".png", L".gif"}) && w < 2048 && h < 2048)
            return UPLOAD_TARGET_AS_IS;
        *target = FitUnder(w, h, 2048);
        break;
    case 3:
        if (StartsWithAny(extension, {L".jpg", L".jpeg", L".png"}) && w < 1024 && h < 1024)
            return UPLOAD_TARGET_AS_IS;
        *target = FitUnder(w, h, 1024);
        break;
    case 4:
        if (StartsWithAny(extension, {L".jpg", L".png"}))
            return UPLOAD_TARGET_AS_IS;
        *target = SIZE{w, h};
        break;
    default:
        return UPLOAD_TARGET_REFUSED;
    }
    if (target->cx <= 0 || target->cy <= 0)
        return UPLOAD_TARGET_REFUSED;
    return UPLOAD_TARGET_CONVERT;
}

HRESULT CollectShareAlbums(int service, IVtrNubivexAlbumCollection* collection,
                           std::vector<ShareAlbumInfo>* albums)
{
    if (!collection || !albums)
        return E_FAIL;
    const size_t kept = albums->size();
    // Albums of this listing given before, the wall not among them.
    size_t listed = kept;
    if (kept && wcscmp((*albums)[0].id, SHARE_WALL_ALBUM_ID) == 0)
        --listed;
    if (service == 1 && albums->empty())
        albums->push_back(
            ShareAlbumInfo(CZelStringW(SHARE_WALL_ALBUM_ID), CZelStringW(), SHARE_WALL_ALBUM_VALUE));
    collection->Count();
    collection->First();
    for (; !collection->IsDone(); collection->Next()) {
        // Each album becomes an entry the dialog fills on the UI thread: a listing longer than
        // any real account's, whichever library gave it, is refused whole rather than copied.
        if (++listed > NBX_ALBUM_LIMIT) {
            albums->erase(albums->begin() + static_cast<ptrdiff_t>(kept), albums->end());
            return E_FAIL;
        }
        IUnknown* item = nullptr;
        if (FAILED(collection->Current(&item)) || !item)
            continue;
        if (service == 1 || service == 3 || service == 4) {
            IVtrNubivexAlbumObject* album = nullptr;
            IVtrNubivexMediaObject* media = nullptr;
            if (SUCCEEDED(
                    item->QueryInterface(IID_IVtrNubivexAlbumObject, reinterpret_cast<void**>(&album))) &&
                album &&
                SUCCEEDED(
                    item->QueryInterface(IID_IVtrNubivexMediaObject, reinterpret_cast<void**>(&media))) &&
                media) {
                CZelStringW name =
                    ReadObjectText([album](wchar_t* b, int* c) { return album->GetName(b, c); });
                CZelStringW id = ReadObjectText([media](wchar_t* b, int* c) { return media->GetId(b, c); });
                if (!name.IsEmpty() && wcscmp(name, SHARE_PROFILE_ALBUM_NAME) != 0 && !id.IsEmpty())
                    albums->push_back(ShareAlbumInfo(id, name, album->Value()));
            }
            if (album)
                album->Release();
            if (media)
                media->Release();
        }
        item->Release();
    }
    return S_OK;
}
