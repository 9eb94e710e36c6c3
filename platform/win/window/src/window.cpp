// Window creation and destruction, window data (Get/SetWindowLongPtr, titles), the parent and
// owner relations and FindWindowW.
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <type_traits>

#include "model.h"
#include "win/desktop.h"

namespace nrwin {
namespace {

// The list that holds `w` in z-order: its parent's children, or the global z-order when it has no
// parent or the parent is no longer in the table. The result is a reference into shared state, so
// it may be used only while the caller keeps the table lock.
std::vector<HWND>& SiblingsLocked(const CWindow& w)
{
    if (w.parent)
        if (auto p = FindLocked(w.parent))
            return p->children;
    return Model().zorder;
}

void EraseHandle(std::vector<HWND>& list, HWND hwnd)
{
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// Sends WM_DESTROY before the children go and WM_NCDESTROY after them, then drops the window.
// A child already being torn down (a handler destroyed it from inside WM_DESTROY) is left to
// the teardown that runs.
void DestroyTree(HWND hwnd, bool top)
{
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        auto w = FindLocked(hwnd);
        // DestroyWindow has already set `destroying` on the top window, so the flag stops only the
        // calls made for children.
        if (!w || (!top && w->destroying))
            return;
        w->destroying = true;
    }
    // Sent without the table lock, because the handler may call back into functions that take it
    // and the mutex is not recursive.
    Notify(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    std::shared_ptr<CWindow> w;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        // Looked up again because the WM_DESTROY handler may have changed the tree. The children
        // are copied only now, so those it destroyed are not in the list, and copied at all
        // because each child's teardown erases itself from the parent's list.
        w = FindLocked(hwnd);
        if (!w)
            return;
        children = w->children;
    }
    for (HWND child : children)
        DestroyTree(child, false);
    KillWindowTimers(w->queue, hwnd);
    Notify(hwnd, WM_NCDESTROY, 0, 0);

    bool lastOfClass = false;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        // The siblings are found through the parent's table entry, which still exists here because
        // a parent erases itself only after its children. The local `w` keeps the record alive
        // past the erase.
        EraseHandle(SiblingsLocked(*w), hwnd);
        m.windows.erase(hwnd);
        if (w->cls) {
            --w->cls->windows;
            // Only top-level windows keep a class reachable from other processes, so children do
            // not count. This window has already left the z-order, so one match in the scan means
            // another window still needs the listener.
            if (!w->parent) {
                lastOfClass = true;
                for (HWND h : m.zorder)
                    if (auto o = FindLocked(h); o && o->cls == w->cls)
                        lastOfClass = false;
            }
        }
    }
    // Done after the table lock is released, since the listener code takes a lock of its own and
    // touches the file system.
    if (lastOfClass)
        DetachClassListener(w->cls->name);
}

// Stores `value` in a window field and answers the old value as GetWindowLongPtrW would.
template <class T> LONG_PTR Exchange(T& field, LONG_PTR value)
{
    LONG_PTR old;
    if constexpr (std::is_pointer_v<T>) {
        old = reinterpret_cast<LONG_PTR>(field);
        field = reinterpret_cast<T>(value);
    } else if constexpr (std::is_same_v<T, DWORD>) {
        old = static_cast<LONG>(field); // styles read back sign-extended
        field = static_cast<DWORD>(value);
    } else {
        old = field;
        field = value;
    }
    return old;
}

// Reads the value at `index` of the extra window bytes into `old` and, with `write`, replaces
// it; the caller holds the table lock.
template <class T> bool AccessExtra(CWindow& w, int index, T* old, const T* write)
{
    // The sign is tested first, as a negative index would turn into a huge size_t. With 8 extra
    // bytes a LONG at index 4 ends at 8 and fits; at index 5 it would end at 9 and is refused.
    if (index < 0 || static_cast<size_t>(index) + sizeof(T) > w.extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    // Copied bytewise because the index need not be aligned for T.
    memcpy(old, w.extra.data() + index, sizeof(T));
    if (write)
        memcpy(w.extra.data() + index, write, sizeof(T));
    return true;
}

// The 32-bit value at `index` of the extra bytes, replaced by `*write` when given.
LONG ExtraLong(HWND hwnd, int index, const LONG* write)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    LONG old = 0;
    if (!w || w->remote)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    else if (!AccessExtra(*w, index, &old, write))
        old = 0;
    return old;
}

// Replaces CW_USEDEFAULT by real numbers before the window exists, so its rectangle and the
// CREATESTRUCTW never carry the marker in x or width.
void DefaultPlacement(DWORD style, int* x, int* y, int* cx, int* cy)
{
    NR_DESKTOP_FACTS facts;
    NrGetDesktopFacts(&facts);
    bool overlapped = !(style & (WS_POPUP | WS_CHILD));
    // The marker in x decides for y as well, and the one in cx for cy: whatever the caller passed
    // as the second value is then ignored.
    if (*x == CW_USEDEFAULT) {
        *x = overlapped ? facts.workArea.left : 0;
        *y = overlapped ? facts.workArea.top : 0;
    }
    // Multiplied before dividing, since 3 / 4 alone is 0 in integers: a work area 1920 wide gives
    // 5760 / 4 = 1440.
    if (*cx == CW_USEDEFAULT) {
        *cx = overlapped ? (facts.workArea.right - facts.workArea.left) * 3 / 4 : 0;
        *cy = overlapped ? (facts.workArea.bottom - facts.workArea.top) * 3 / 4 : 0;
    }
    *cx = std::max(*cx, 0);
    *cy = std::max(*cy, 0);
}

} // namespace
} // namespace nrwin

using namespace nrwin;

// Registers the window under the table lock, then runs the creation messages without it. Handlers
// can therefore use or even destroy the window, which is why it is checked again with IsWindow
// before its handle is returned.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    DefaultPlacement(style, &x, &y, &width, &height);
    auto w = std::make_shared<CWindow>();
    auto& m = Model();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        w->cls = FindClassLocked(className);
        if (!w->cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The desktop as parent means no parent, so WS_CHILD together with the desktop is refused
        // by the check below.
        if (parent == m.desktop)
            parent = nullptr;
        auto p = parent ? FindLocked(parent) : nullptr;
        // The last check that can fail under this lock. It precedes the new handle, the list
        // entries and the class count, so a refusal leaves nothing to undo.
        if ((parent && (!p || p->remote)) || ((style & WS_CHILD) && !parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        w->hwnd = NewHandleLocked();
        // A copy for this window: replacing it later through GWLP_WNDPROC leaves the class and its
        // other windows alone.
        w->proc = w->cls->wc.lpfnWndProc;
        // Shown (and maximised or minimised) only once WM_CREATE has been answered.
        w->style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
        w->exStyle = exStyle;
        w->rect = {x, y, x + width, y + height};
        w->normal = w->rect;
        // For a child the menu argument carries its id, and `p` is not null because WS_CHILD
        // without a parent was refused above. Any other window treats `parent` as its owner,
        // raised to the top-level window. New windows enter at the front, which is the top of the
        // z-order.
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
            p->children.insert(p->children.begin(), w->hwnd);
        } else {
            w->owner = parent ? TopLevelLocked(parent) : nullptr;
            m.zorder.insert(m.zorder.begin(), w->hwnd);
        }
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(w->cls->wc.cbWndExtra), 0);
        // A name that is really a small integer must not be read as a pointer, so it gives an
        // empty title.
        w->title = windowName && !IS_INTRESOURCE(windowName) ? windowName : L"";
        w->queue = CurrentQueue();
        ++w->cls->windows;
        // From here other threads can find the window, even though WM_CREATE has not been answered
        // yet.
        m.windows[w->hwnd] = w;
    }
    HWND hwnd = w->hwnd;
    if (!(style & WS_CHILD))
        AttachClassListener(w->cls->name);

    // CREATESTRUCTW lists height before width and y before x. Its style is the one the caller
    // asked for, including the show bits held back from `w->style`.
    CREATESTRUCTW cs = {param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                        windowName, className, exStyle};
    // Comes before WM_NCCREATE, as on Windows, so a window procedure must cope with it before it
    // has set up its own data.
    if (!(style & WS_CHILD)) {
        MINMAXINFO mmi = DefaultMinMaxInfo(hwnd);
        Notify(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    // The two refusals differ: WM_NCCREATE refuses with 0, WM_CREATE with -1.
    bool created = Notify(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0;
    if (created) {
        RECT client = w->rect;
        Notify(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
        created = Notify(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != -1;
    }
    // A handler may have destroyed the window already; otherwise it is torn down here. The error
    // is set last, so that nothing the teardown does replaces it.
    if (!created || !IsWindow(hwnd)) {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Notify(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    Notify(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
    // With both bits set, maximised wins.
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                         : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                                 : SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    auto w = LocalWindow(hwnd);
    if (!w)
        return FALSE;
    std::vector<HWND> owned;
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        if (hwnd == m.desktop || !OwnedByCaller(*w)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A repeated call, such as one from a WM_DESTROY handler, succeeds without starting a
        // second teardown. The flag is tested and set under one lock.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
        // Collected first and destroyed after the lock is released, because each destruction sends
        // messages and edits the z-order.
        for (HWND h : m.zorder)
            if (auto o = FindLocked(h); o && o->owner == hwnd)
                owned.push_back(h);
    }
    for (HWND h : owned)
        DestroyWindow(h);
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        w->style &= ~WS_VISIBLE;
    }
    ForgetWindow(hwnd);
    DestroyTree(hwnd, true);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    std::shared_ptr<CWindow> w;
    {
        std::lock_guard<std::mutex> guard(Model().lock);
        w = FindLocked(hwnd);
    }
    if (!w)
        return FALSE;
    // Asked outside the table lock, since it may have to reconnect to the other process. A local
    // window counts as existing until DestroyTree erases it, so also during WM_NCDESTROY.
    return w->remote ? RemoteWindowAlive(*w) : TRUE;
}

HWND GetDesktopWindow()
{
    std::lock_guard<std::mutex> guard(Model().lock);
    return DesktopLocked();
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    {
        auto& m = Model();
        std::lock_guard<std::mutex> guard(m.lock);
        auto cls = className ? FindClassLocked(className) : nullptr;
        // A class name unknown here must not be taken for "any class": the scan is skipped and
        // only the remote search is left.
        if (!className || cls) {
            for (HWND h : m.zorder) {
                auto w = FindLocked(h);
                if (!w || w->remote || w->destroying || (className && w->cls != cls))
                    continue;
                if (windowName && w->title != windowName)
                    continue;
                return h;
            }
        }
    }
    // The socket is named after the class and nothing in the exchange carries titles, so only a
    // search by class name alone can go to other processes. The table lock must be free by now,
    // because FindRemoteWindow takes it.
    if (className && !IS_INTRESOURCE(className) && !windowName)
        return FindRemoteWindow(className);
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    auto w = AnyWindow(hwnd);
    if (!w)
        return 0;
    if (w->remote) {
        if (processId)
            *processId = RemoteProcessId(*w);
        // The thread of a remote window is not known, so 0 here does not mean failure: the process
        // id has been filled in.
        return 0;
    }
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->queue ? w->queue->threadId : 0;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (!w || w->remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // A child answers its parent, a top-level window its owner.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    }
    LONG_PTR value = 0;
    // Indexes not handled above land here, and negative ones fail the range check. Success does
    // not clear the last error, so a caller that must tell a stored 0 from a failure clears it
    // beforehand.
    return AccessExtra<LONG_PTR>(*w, index, &value, nullptr) ? value : 0;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (!w || w->remote || hwnd == Model().desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC:
        return Exchange(w->proc, value);
    case GWLP_HINSTANCE:
        return Exchange(w->instance, value);
    case GWLP_HWNDPARENT:
        // For a top-level window this changes the owner, as on Windows.
        if (w->parent) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Owners are stored as top-level windows, which the GA_ROOTOWNER walk in GetAncestor
        // relies on. A value of 0 removes the owner.
        return Exchange(w->owner, reinterpret_cast<LONG_PTR>(
                                      value ? TopLevelLocked(reinterpret_cast<HWND>(value)) : nullptr));
    case GWLP_ID:
        return Exchange(w->id, value);
    case GWL_STYLE:
        return Exchange(w->style, value);
    case GWL_EXSTYLE:
        return Exchange(w->exStyle, value);
    case GWLP_USERDATA:
        return Exchange(w->userData, value);
    }
    LONG_PTR old = 0;
    return AccessExtra(*w, index, &old, &value) ? old : 0;
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    // Extra bytes are read as 4 bytes, not as a LONG_PTR: with cbWndExtra of 4, index 0 works
    // here, while the 8-byte read of a 64-bit build would be refused. Fields at negative indexes
    // are cut to 32 bits.
    return index >= 0 ? ExtraLong(hwnd, index, nullptr) : static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    return index >= 0 ? ExtraLong(hwnd, index, &value)
                      : static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    auto w = LocalWindow(hwnd);
    if (!w)
        return FALSE;
    // The caller's own window gets the message, so its procedure can handle the text itself. For
    // others the stored title is changed directly, without waiting for their thread.
    if (OwnedByCaller(*w))
        return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
    std::lock_guard<std::mutex> guard(Model().lock);
    w->title = text ? text : L"";
    return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int cchBuffer)
{
    if (!buffer || cchBuffer <= 0)
        return 0;
    // Emptied first, so the caller has a terminated string even when the window is not found.
    buffer[0] = L'\0';
    auto w = LocalWindow(hwnd);
    if (!w)
        return 0;
    if (OwnedByCaller(*w))
        return static_cast<int>(
            SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(cchBuffer), reinterpret_cast<LPARAM>(buffer)));
    std::lock_guard<std::mutex> guard(Model().lock);
    // One place is kept for the terminator, which copy() does not write: a 10-character title and
    // a buffer of 5 give 4 characters and the result 4.
    size_t n = std::min(w->title.size(), static_cast<size_t>(cchBuffer - 1));
    w->title.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd)
{
    auto w = LocalWindow(hwnd);
    if (!w)
        return 0;
    if (OwnedByCaller(*w))
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard<std::mutex> guard(Model().lock);
    return static_cast<int>(w->title.size());
}

HWND GetParent(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The current style bits decide, not the stored relations: a window with neither WS_CHILD nor
    // WS_POPUP answers null even if it has an owner.
    if (w->style & WS_CHILD)
        return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    auto w = FindLocked(hwnd);
    if (!w || w->remote) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_OWNER)
        return w->owner;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    // The list runs from top to bottom. For {A, B, C}, GW_HWNDNEXT of A is B and of C is null,
    // while GW_HWNDPREV of A is null.
    const auto& list = SiblingsLocked(*w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end())
        return nullptr;
    switch (cmd) {
    case GW_HWNDFIRST:
        return list.front();
    case GW_HWNDLAST:
        return list.back();
    case GW_HWNDNEXT:
        return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == list.begin() ? nullptr : *(it - 1);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    auto& m = Model();
    std::lock_guard<std::mutex> guard(m.lock);
    auto w = FindLocked(hwnd);
    if (!w || w->remote || hwnd == m.desktop)
        return nullptr;
    switch (flags) {
    case GA_PARENT:
        // Unlike GetParent this never answers the owner: a top-level window gets the desktop.
        return w->parent ? w->parent : DesktopLocked();
    case GA_ROOT:
        return TopLevelLocked(hwnd);
    case GA_ROOTOWNER: {
        auto root = FindLocked(TopLevelLocked(hwnd));
        // Follows owners upwards: for a window owned by P, which is owned by M, the answer is M.
        // An owner that has left the table ends the walk with null.
        while (root && root->owner)
            root = FindLocked(root->owner);
        return root ? root->hwnd : nullptr;
    }
    }
    return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    std::lock_guard<std::mutex> guard(Model().lock);
    return IsDescendantLocked(parent, hwnd) ? TRUE : FALSE;
}
