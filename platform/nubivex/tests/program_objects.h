// The program's side of uploads and album listings, as the tests play it: the picture and album
// objects it hands to the library and the callbacks that record what the library reports.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "nubivex/nubivex.h"

namespace nbxtest {

// The program's text getters: capacity without the terminator, the length always written back.
inline int ProgramText(const std::wstring& text, wchar_t* buffer, int* capacity)
{
    // The count leaves the terminator out: a capacity of 3 takes a text of length 3 but writes 4
    // units, so the buffer must have one unit more than the caller states.
    int length = static_cast<int>(text.size());
    if (buffer && capacity && *capacity >= length) {
        text.copy(buffer, text.size());
        buffer[text.size()] = L'\0';
    }
    // The length goes back even when the text did not fit and the buffer was left alone, so a
    // caller can ask for the size first, with a null buffer, and call again.
    if (capacity)
        *capacity = length;
    return length;
}

// A text of a library object through its getter.
template <class F> std::wstring TextOf(F getter)
{
    // The zeroed buffer makes a getter that writes nothing come out as an empty text; the return
    // value and the length written back are not looked at.
    wchar_t buffer[NBX_LINK_CAPACITY] = {};
    // One unit is held back for a terminator that the getter may not count, as ProgramText does
    // not.
    int capacity = NBX_LINK_CAPACITY - 1;
    getter(buffer, &capacity);
    return buffer;
}

// One object stands behind three interfaces, with a single AddRef and Release overriding those of
// all three bases. Release never deletes: the object belongs to whoever declared it and must
// outlive the library's use of it.
class CPicture final : public IVtrNubivexMediaObject,
                       public IVtrNubivexPhotoObject,
                       public IVtrNubivexMessageObject {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown is answered through the media base because a plain cast would be ambiguous with
        // three bases, and because COM tells objects apart by this one pointer. Each other
        // interface needs its own cast, since the bases lie at different addresses.
        if (riid == IID_IUnknown || riid == IID_IVtrNubivexMediaObject)
            *ppv = static_cast<IVtrNubivexMediaObject*>(this);
        else if (riid == IID_IVtrNubivexPhotoObject)
            *ppv = static_cast<IVtrNubivexPhotoObject*>(this);
        else if (riid == IID_IVtrNubivexMessageObject)
            *ppv = static_cast<IVtrNubivexMessageObject*>(this);
        else
            return *ppv = nullptr, E_FAIL;
        // The reference is taken after a match; an unknown interface gets a null pointer and
        // leaves the count as it was.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // The id the library reads from a picture is the text of the album field, so a test picks the
    // album by setting that field.
    int GetId(wchar_t* b, int* c) override { return ProgramText(album, b, c); }
    int Kind() override { return NBX_MEDIA_KIND_PHOTO; }
    HRESULT MediaReserved5() override { return E_NOTIMPL; }
    int MediaReserved6() override { return 0; }
    int MediaReserved7() override { return 0; }
    int GetPath(wchar_t* b, int* c) override { return ProgramText(path, b, c); }
    // Neither buffer nor capacity is touched here, so a caller that did not preset them learns
    // nothing from this getter.
    int GetLink(wchar_t*, int*) override { return 0; }
    HRESULT MediaReserved10() override { return E_NOTIMPL; }
    int PhotoReserved3() override { return 0; }
    int GetTitle(wchar_t* b, int* c) override { return ProgramText(title, b, c); }
    int GetDescription(wchar_t* b, int* c) override { return ProgramText(description, b, c); }
    int GetTags(wchar_t* b, int* c) override { return ProgramText(tags, b, c); }
    int PhotoReserved7() override { return 0; }
    int PhotoReserved8() override { return 0; }
    int Privacy() override { return privacy; }
    int PhotoReserved10() override { return 0; }
    int MessageReserved3() override { return 0; }
    int MessageReserved4() override { return 0; }
    int GetMessage(wchar_t* b, int* c) override { return ProgramText(message, b, c); }
    int MessageReserved6() override { return 0; }

    std::wstring album, path, title, description, tags, message;
    int privacy = 0;
    // Starts at one for the test's own reference. When the library has given back all it took, the
    // count is one again, not zero.
    std::atomic<int> refs{1};
};

class CAlbum final : public IVtrNubivexAlbumObject {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // With a single interface base, IUnknown and the album interface are the same pointer, so
        // one cast serves both.
        if (riid != IID_IUnknown && riid != IID_IVtrNubivexAlbumObject)
            return *ppv = nullptr, E_FAIL;
        *ppv = static_cast<IVtrNubivexAlbumObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT AlbumReserved3() override { return E_NOTIMPL; }
    int GetName(wchar_t* b, int* c) override { return ProgramText(name, b, c); }
    int GetDescription(wchar_t* b, int* c) override { return ProgramText(description, b, c); }
    HRESULT AlbumReserved6() override { return E_NOTIMPL; }
    int Value() override { return value; }
    HRESULT AlbumReserved8() override { return E_NOTIMPL; }
    int AlbumReserved9() override { return 0; }

    std::wstring name, description;
    int value = 0;
    // As with the picture, the first reference is the test's, and balanced use by the library ends
    // at one.
    std::atomic<int> refs{1};
};

// Records an upload's course.
class CUploadSink final : public IVtrNubivexUploadCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    // Needs no lock: the count is atomic, and raising it can never make the condition in WaitDone
    // true, so there is nobody to wake.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The count drops under the lock although it is atomic. Without it, the last release could
        // fall between the waiter's check and its sleep, and the wake-up would be lost until the
        // timeout.
        std::lock_guard<std::mutex> guard(m_lock);
        ULONG left = --refs;
        // Notified while the lock is held: the waiter cannot return and destroy the sink before
        // this call has finished with the condition variable.
        m_changed.notify_all();
        return left;
    }
    int OnStart() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++starts;
        return 0;
    }
    int OnProgress(ULONG doneLow, ULONG doneHigh, ULONG totalLow, ULONG totalHigh) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
        // A high half of 1 with a low half of 5 gives 4294967301.
        progress.push_back({(uint64_t(doneHigh) << 32) | doneLow, (uint64_t(totalHigh) << 32) | totalLow});
        return 0;
    }
    int OnDone(HRESULT hr, IVtrNubivexMediaObject* item) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Counted rather than flagged, so that a second end of the same upload shows up in Dones.
        ++dones;
        result = hr;
        // The item may be null, and then id and link keep what they held, which is empty after a
        // first failure.
        if (item) {
            id = TextOf([&](wchar_t* b, int* c) { return item->GetId(b, c); });
            link = TextOf([&](wchar_t* b, int* c) { return item->GetLink(b, c); });
        }
        m_changed.notify_all();
        return 0;
    }
    // Returns false on timeout. The count alone would not do as a condition, because it is also
    // zero before the library has taken its first reference.
    bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The library lets its reference go just after OnDone: the sink may end only then.
        return m_changed.wait_for(guard, timeout, [&] { return dones > 0 && refs == 0; });
    }
    // Takes the lock, so it can be asked while the upload is still running, unlike the bare
    // fields.
    int Dones()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return dones;
    }

    struct Progress {
        uint64_t done, total;
    };
    // Starts at zero, unlike the picture and the album: the test holds no reference of its own, so
    // zero means that the library has let go.
    std::atomic<int> refs{0};
    // Guarded by m_lock; read once the upload ended.
    int starts = 0, dones = 0;
    // Also S_OK before anything has ended, so it says something only once dones is above zero.
    HRESULT result = S_OK;
    std::wstring id, link;
    std::vector<Progress> progress;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

// Records a listing: every album it was told, and how it ended.
class CAlbumSink final : public IVtrNubivexGetMediaCB {
public:
    struct Listed {
        std::wstring id, name;
        int value;
    };
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // Same reason as in the upload sink: the drop and the notice must not slip in between the
        // waiter's check and its sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        ULONG left = --refs;
        m_changed.notify_all();
        return left;
    }
    HRESULT OnAlbums(IVtrNubivexAlbumCollection* albums) override
    {
        // The walk fills a local list and the lock is taken afterwards, so no call into the
        // library's objects is made while m_lock is held.
        std::vector<Listed> walked;
        int count = albums->Count();
        for (albums->First(); !albums->IsDone(); albums->Next()) {
            IUnknown* item = nullptr;
            // A failing Current ends the walk early; the list is then shorter than the count taken
            // beforehand, which a test can see.
            if (albums->Current(&item) != S_OK)
                break;
            void* media = nullptr;
            void* album = nullptr;
            // An entry has to answer to both interfaces, since the id comes from the media side
            // and the name and value from the album side. One that lacks either is left out of the
            // list but stays in the count.
            item->QueryInterface(IID_IVtrNubivexMediaObject, &media);
            item->QueryInterface(IID_IVtrNubivexAlbumObject, &album);
            if (media && album) {
                auto* m = static_cast<IVtrNubivexMediaObject*>(media);
                auto* a = static_cast<IVtrNubivexAlbumObject*>(album);
                walked.push_back({TextOf([&](wchar_t* b, int* c) { return m->GetId(b, c); }),
                                  TextOf([&](wchar_t* b, int* c) { return a->GetName(b, c); }), a->Value()});
            }
            // Current gave one reference and each successful query another, so up to three are
            // given back per entry. The cast holds because every COM interface begins with the
            // IUnknown methods.
            if (media)
                static_cast<IUnknown*>(media)->Release();
            if (album)
                static_cast<IUnknown*>(album)->Release();
            item->Release();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        ++lists;
        // The initial -1 tells a listing that never came from one that came with no albums, which
        // leaves 0 here.
        counted = count;
        // Replaces the earlier list instead of adding to it; with several calls the last one
        // stands, and lists tells how many there were.
        listed = walked;
        return S_OK;
    }
    HRESULT OnDone(HRESULT hr) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++dones;
        result = hr;
        m_changed.notify_all();
        return S_OK;
    }
    // Needs both the end of the listing and the return of the last reference; gives false if
    // either is missing at the timeout.
    bool WaitDone(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The library lets its reference go just after OnDone: the sink may end only then.
        return m_changed.wait_for(guard, timeout, [&] { return dones > 0 && refs == 0; });
    }

    std::atomic<int> refs{0};
    // Guarded by m_lock; read once the listing ended.
    int lists = 0, dones = 0, counted = -1;
    HRESULT result = S_OK;
    std::vector<Listed> listed;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace nbxtest
