// Stand-ins for the plug-in host tests.
#include "host_test_doubles.h"

#include <wchar.h>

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
    m_boxes.push_back(Box{owner, text ? text : L"", caption ? caption : L"", buttons, icon, defaultButton});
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
