// Shared heap blocks and picture buffers: blocks are shared by count between buffers, so
// copying a buffer, cloning an image or converting it never copies pixel bytes. Pointer
// changes of a holder happen under the holder's lock, count changes under the count's lock.
#include <new>

#include "core/gv_image.h"

namespace {

// Holds a critical section for a scope and leaves it on every way out. Copying is forbidden
// because each copy would leave the section once more than it was entered.
class CSectionGuard {
public:
    explicit CSectionGuard(ZEL_CRITICAL_SECTION& cs) : m_cs(cs) { ZelEnterCriticalSection(&m_cs); }
    ~CSectionGuard() { ZelLeaveCriticalSection(&m_cs); }
    CSectionGuard(const CSectionGuard&) = delete;
    CSectionGuard& operator=(const CSectionGuard&) = delete;

private:
    ZEL_CRITICAL_SECTION& m_cs;
};

} // namespace

// Null means either a size of 0 or no memory. The array form of new matches the delete[] in
// GVSharedBlockRelease.
BYTE* GVSharedBlockAllocate(size_t size)
{
    return size ? new (std::nothrow) BYTE[size] : nullptr;
}

// Adds one count for this holder; an empty holder has nothing to count. The first owner of a block
// creates the record at 0 and raises it to 1.
void GVSharedBlockAddRef(tagGVSHARED_BLOCK& block)
{
    if (!block.data)
        return;
    if (!block.ref) {
        block.ref = new tagGVSHARED_REF;
        block.ref->count = 0;
    }
    CGVAutoLock_<CGVLock> guard(block.ref->lock);
    ++block.ref->count;
}

void GVSharedBlockRelease(tagGVSHARED_BLOCK& block)
{
    if (block.data && block.ref) {
        bool last;
        {
            // The count's lock lives inside the record that may be deleted, so the result is kept
            // in `last` and the lock is left before the deletion.
            CGVAutoLock_<CGVLock> guard(block.ref->lock);
            last = --block.ref->count == 0;
        }
        if (last) {
            delete[] block.data;
            delete block.ref;
        }
    }
    // The holder is emptied even when others keep the block, so releasing it a second time does
    // nothing.
    block.data = nullptr;
    block.ref = nullptr;
}

// Takes over `data`, which must come from new[] and have no other holder: a new count starts here,
// and two separate counts would free the block twice. Null just empties the holder.
void GVSharedBlockReset(tagGVSHARED_BLOCK& block, BYTE* data)
{
    if (data == block.data)
        return;
    CSectionGuard guard(block.lock);
    GVSharedBlockRelease(block);
    block.data = data;
    block.ref = nullptr;
    GVSharedBlockAddRef(block);
}

void GVSharedBlockShare(tagGVSHARED_BLOCK& source, tagGVSHARED_BLOCK& target)
{
    if (&source == &target || source.data == target.data)
        return;
    // Source first, then target: every sharer takes the two locks in this order.
    CSectionGuard sourceGuard(source.lock);
    CSectionGuard targetGuard(target.lock);
    GVSharedBlockRelease(target);
    target.data = source.data;
    target.ref = source.ref;
    GVSharedBlockAddRef(target);
}

// For a target that is still raw memory: its lock is created here and its old fields are
// overwritten without a release. The target comes first, the reverse of GVSharedBlockShare.
void GVSharedBlockCopy(tagGVSHARED_BLOCK& target, tagGVSHARED_BLOCK& source)
{
    ZelInitCriticalSection(&target.lock);
    CSectionGuard guard(source.lock);
    target.data = source.data;
    target.ref = source.ref;
    GVSharedBlockAddRef(target);
}

void GVSharedBlockDestroy(tagGVSHARED_BLOCK& block)
{
    {
        // The inner scope makes the guard leave the lock before the lock is deleted.
        CSectionGuard guard(block.lock);
        GVSharedBlockRelease(block);
    }
    ZelDeleteCriticalSection(&block.lock);
}

void GVImageBufferInit(tagGVIMAGE_BUFFER& b)
{
    b.width = b.height = 0;
    b.dataSize = b.maskSize = 0;
    b.reserved = 0;
    b.pixels.data = b.mask.data = nullptr;
    b.pixels.ref = b.mask.ref = nullptr;
    ZelInitCriticalSection(&b.pixels.lock);
    ZelInitCriticalSection(&b.mask.lock);
}

// The locks survive, so a cleared buffer can be filled again; after GVImageBufferDestroy it would
// need GVImageBufferInit first.
void GVImageBufferClear(tagGVIMAGE_BUFFER& b)
{
    b.width = b.height = 0;
    b.dataSize = 0;
    {
        CSectionGuard guard(b.pixels.lock);
        GVSharedBlockRelease(b.pixels);
    }
    b.maskSize = 0;
    {
        CSectionGuard guard(b.mask.lock);
        GVSharedBlockRelease(b.mask);
    }
    b.reserved = 0;
}

void GVImageBufferDestroy(tagGVIMAGE_BUFFER& b)
{
    GVSharedBlockDestroy(b.mask);
    GVSharedBlockDestroy(b.pixels);
}

void GVImageBufferCopy(tagGVIMAGE_BUFFER& target, tagGVIMAGE_BUFFER& source)
{
    target.width = source.width;
    target.height = source.height;
    target.dataSize = source.dataSize;
    GVSharedBlockCopy(target.pixels, source.pixels);
    target.maskSize = source.maskSize;
    GVSharedBlockCopy(target.mask, source.mask);
    target.reserved = source.reserved;
}

// Needs a target that has been initialised, since sharing enters its locks and releases its old
// blocks. GVImageBufferCopy is the one for raw memory.
void GVImageBufferAssign(tagGVIMAGE_BUFFER& target, tagGVIMAGE_BUFFER& source)
{
    if (&target == &source)
        return;
    target.width = source.width;
    target.height = source.height;
    target.dataSize = source.dataSize;
    GVSharedBlockShare(source.pixels, target.pixels);
    target.maskSize = source.maskSize;
    GVSharedBlockShare(source.mask, target.mask);
    target.reserved = source.reserved;
}

// The mask is optional: a maskSize of 0 passes whatever the mask pointer is, but a non-zero one
// needs data.
bool GVImageBufferIsComplete(const tagGVIMAGE_BUFFER& b)
{
    return b.width && b.height && b.dataSize && b.pixels.data && (!b.maskSize || b.mask.data);
}
