// Stand-ins for the plug-in host tests.
#include "host_test_doubles.h"

#include "lumora/application.h"

#include <wchar.h>

#include <string>

// Plays the host for plug-in tests: media items, a media set, the application framework, a photo
// browser, a host frame and a profile, answering from fixed texts or from values held in their
// members. Getters that hand out an item, a set or the application add a reference first, so the
// caller must release it. Message boxes, usage reports and profile writes are also recorded for a
// test to check afterwards. A request for an interface that a double does not serve answers
// E_FAIL.
HRESULT CFakeMediaInfo::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IMediaInfoBase)
        return Galvane3::GVAnswerInterface(static_cast<IMediaInfoBase*>(this), ppv);
    return E_FAIL;
}

HRESULT CFakeMediaInfo::GetFilePath(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    wcscpy(buffer, m_path.c_str());
    return S_OK;
}

CFakeMediaSet::CFakeMediaSet(const std::vector<std::wstring>& paths)
{
    for (const std::wstring& path : paths)
        m_items.emplace_back(new CFakeMediaInfo(path));
}

HRESULT CFakeMediaSet::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IMediaInfoSet)
        return Galvane3::GVAnswerInterface(static_cast<IMediaInfoSet*>(this), ppv);
    return E_FAIL;
}

int CFakeMediaSet::GetItem(UINT index, IMediaInfoBase** item)
{
    // A refused request returns 0 and leaves *item as it was. The index is unsigned, so one
    // comparison with the size covers every bad value, and an empty set refuses index 0.
    if (!item || index >= m_items.size())
        return 0;
    *item = m_items[index];
    (*item)->AddRef();
    return 1;
}

HRESULT CFakeAppFramework::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IAPPFramework || riid == IID_IQueryAppFrameworkStatus)
        return Galvane3::GVAnswerInterface(static_cast<IAPPFramework*>(this), ppv);
    return E_FAIL;
}

HRESULT CFakeAppFramework::GetAppTitle(wchar_t* buffer)
{
    if (!buffer)
        return E_FAIL;
    wcscpy(buffer, L"Host Title");
    return S_OK;
}

int CFakeAppFramework::MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                                  int buttons, int icon, int defaultButton)
{
    // The box is stored before the hook runs, so the hook can already see it, and m_boxAnswer is
    // read after the hook, so the hook may still choose the answer.
    m_boxes.push_back(Box{owner, text ? text : L"", caption ? caption : L"", buttons, icon, defaultButton});
    if (m_onBox)
        m_onBox();
    return m_boxAnswer;
}

HRESULT CFakePhotoBrowser::GetPhotoBinMediaSet(IMediaInfoSet** out)
{
    if (!out || !m_bin)
        return E_FAIL;
    *out = m_bin;
    (*out)->AddRef();
    return S_OK;
}

CZelStringW CFakeHostFrame::GetString(const char* key)
{
    auto it = m_strings.find(key ? key : "");
    return it == m_strings.end() ? CZelStringW() : CZelStringW(it->second.c_str());
}

namespace {

std::wstring Text(const wchar_t* text)
{
    // A std::wstring must not be built from null, so null sections, keys and values count as empty
    // text.
    return text ? text : L"";
}

// As the profile service answers: a value that does not fit empties the buffer and names the
// size it needs.
int CopyOut(const std::wstring& value, wchar_t* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // One place is needed for the terminator: Normal has 6 characters, so a size of 6 returns -7
    // and a size of 7 returns 6. An empty value returns 0, the same as a missing buffer.
    if (static_cast<int>(value.size()) >= size) {
        buffer[0] = 0;
        return -static_cast<int>(value.size() + 1);
    }
    wcscpy(buffer, value.c_str());
    return static_cast<int>(value.size());
}

} // namespace

HRESULT CFakeProfile::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IAPPProfile)
        return Galvane3::GVAnswerInterface(static_cast<IAPPProfile*>(this), ppv);
    return E_FAIL;
}

int CFakeProfile::GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue)
{
    auto it = m_app.find({Text(section), Text(key)});
    // std::stoi throws for text without a leading number, so a key read this way must hold one.
    return it == m_app.end() ? defaultValue : std::stoi(it->second);
}

int CFakeProfile::GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                               wchar_t* buffer, int size)
{
    auto it = m_app.find({Text(section), Text(key)});
    return CopyOut(it == m_app.end() ? Text(defaultValue) : it->second, buffer, size);
}

int CFakeProfile::GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue)
{
    auto it = m_user.find({Text(section), Text(key)});
    return it == m_user.end() ? defaultValue : std::stoi(it->second);
}

int CFakeProfile::GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                wchar_t* buffer, int size)
{
    auto it = m_user.find({Text(section), Text(key)});
    return CopyOut(it == m_user.end() ? Text(defaultValue) : it->second, buffer, size);
}

int CFakeProfile::SetUserInt(const wchar_t* section, const wchar_t* key, int value)
{
    return SetUserString(section, key, std::to_wstring(value).c_str());
}

int CFakeProfile::SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value)
{
    if (!section || !*section || !key || !*key)
        return 0;
    m_user[{section, key}] = Text(value);
    // Refused writes return above and are not counted; storing an unchanged value is.
    ++m_writes;
    return 1;
}

HRESULT CFakeAppFramework::GetApplication(PubLumora::Application** application)
{
    PubLumora::Application* app = m_application ? m_application() : nullptr;
    if (!application || !app)
        return E_FAIL;
    *application = app;
    app->AddRef();
    return S_OK;
}

HRESULT CFakeAppFramework::GetCurrentSkinName(wchar_t* buffer)
{
    // The caller's buffer must hold APP_TEXT_BUFFER_CHARS characters, because no size is passed
    // in. A null buffer makes CopyOut return 0 and so gives E_FAIL.
    return m_hasParsers && CopyOut(L"Normal", buffer, APP_TEXT_BUFFER_CHARS) ? S_OK : E_FAIL;
}

HRESULT CFakeAppFramework::GetCurrentLanguageName(wchar_t* buffer)
{
    return m_hasParsers && CopyOut(L"en", buffer, APP_TEXT_BUFFER_CHARS) ? S_OK : E_FAIL;
}

HRESULT CFakeAppFramework::GetProfile(IAPPProfile** profile)
{
    return Galvane3::GVAnswerInterface(static_cast<IAPPProfile*>(m_profile.Get()),
                                       reinterpret_cast<void**>(profile));
}

HRESULT CFakeAppFramework::ReportUsage(int code, int dataSize, const void* data)
{
    // This list keeps only the first byte, or -1 when there is no data. The whole block is copied
    // below, so it outlives the caller's pointer, and both lists grow together, so equal indexes
    // describe the same report.
    m_usage.emplace_back(code, dataSize > 0 && data ? *static_cast<const BYTE*>(data) : -1);
    const BYTE* bytes = static_cast<const BYTE*>(data);
    m_usageBlocks.emplace_back(dataSize, dataSize > 0 && data ? std::vector<BYTE>(bytes, bytes + dataSize)
                                                              : std::vector<BYTE>());
    return E_FAIL;
}
