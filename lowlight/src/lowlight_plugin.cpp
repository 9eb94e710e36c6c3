// The plug-in object: protocol, session and the hand-over of the merged picture.
#include "lowlight_plugin.h"

#include <wchar.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>

#include "core/gv_tracklog.h"

namespace {

constexpr UINT kPollTimerId = 1;
constexpr UINT kPollIntervalMs = 100;

// The panel's texts name their blanks ("{count}"): the translator may reorder them, and no
// printf format ever sees a text from a file.
std::wstring Fill(std::wstring text, std::initializer_list<std::pair<const wchar_t*, std::wstring>> values)
{
    for (const auto& [name, value] : values) {
        const std::wstring blank = std::wstring(L"{") + name + L"}";
        for (size_t at = text.find(blank); at != std::wstring::npos; at = text.find(blank, at + value.size()))
            text.replace(at, blank.size(), value);
    }
    return text;
}

// Registers (or unregisters) the plug-in's handler of the merge's end on the host's service.
HRESULT RegisterMergeEndHandler(Galvane3::IGVEventServ* events, CLowLightPlugin* owner, bool on)
{
    CGVAutoPtr<Galvane3::CGVEvetnHandler> handler(new (std::nothrow) Galvane3::CGVEvetnHandler(
        owner, &CLowLightPlugin::OnMergeEndEvent, EVT_LOWLIGHT_MERGE_END));
    BOOL valid = 0;
    if (!handler || handler->IsValid(&valid) != S_OK || !valid)
        return E_FAIL;
    return on ? events->RegisterObserver(handler) : events->UnregisterObserver(handler);
}

} // namespace

CLowLightPlugin::CLowLightPlugin(std::wstring folder, std::wstring engineFolder)
    : m_folder(std::move(folder)), m_engineFolder(std::move(engineFolder)),
      m_timerKey(MakeAppTimerInfo(this, &CLowLightPlugin::OnPollTimer, kPollTimerId))
{
    // This library's switches are its own: they come from the host program's folder, as the
    // host's do.
    GVReadTrackLogSwitches();
}

CLowLightPlugin::~CLowLightPlugin()
{
    // At exit the host only releases: stop the worker, but leave the window tree, which may be
    // gone already, alone.
    m_job.reset();
}

HRESULT CLowLightPlugin::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IUnknown || riid == IID_IAPPPluginBase || riid == IID_IPluginNocterra)
        return Galvane3::GVAnswerInterface(static_cast<IPluginNocterra*>(this), ppv);
    return E_FAIL;
}

HRESULT CLowLightPlugin::Initialize(IAPPFramework* host)
{
    if (!host)
        return E_FAIL;
    m_host = host;
    return S_OK;
}

HRESULT CLowLightPlugin::Uninitialize()
{
    EndSession();
    m_param = nullptr;
    m_host = nullptr;
    return S_OK;
}

HRESULT CLowLightPlugin::SetLaunchParam(IPluginNocterraLaunchParam* param)
{
    if (!param)
        return E_FAIL;
    CGVAutoPtr<IMediaInfoSet> set;
    if (FAILED(param->GetMediaSet(&set, nullptr)) || !set)
        return E_FAIL;
    const int count = set->GetCount();
    if (count < 2)
        return E_FAIL;
    std::vector<std::wstring> paths;
    std::vector<CGVAutoPtr<IGVImage2>> thumbs;
    for (int i = 0; i < count; ++i) {
        CGVAutoPtr<IMediaInfoBase> item;
        wchar_t path[MAX_PATH + 1] = {};
        if (!set->GetItem(static_cast<UINT>(i), &item) || !item || FAILED(item->GetFilePath(path)) || !*path)
            return E_FAIL;
        paths.emplace_back(path);
        // The browser's thumbnail: the panel shows the shots without reading them again.
        CGVAutoPtr<IGVImage2> thumb;
        if (!item->GetThumbnail(&thumb))
            thumb = nullptr;
        thumbs.push_back(thumb);
    }
    m_param = param;
    m_paths = std::move(paths);
    m_thumbs = std::move(thumbs);
    return S_OK;
}

HRESULT CLowLightPlugin::Launch(IUnknown* launchParam)
{
    CGVAutoPtr<IPluginNocterraLaunchParam> param;
    if (!launchParam || !m_host ||
        FAILED(
            launchParam->QueryInterface(IID_IPluginNocterraLaunchParam, reinterpret_cast<void**>(&param))) ||
        !param || param.Get() != m_param.Get())
        return E_FAIL;
    PubLumora::Element* parent = param->GetParentWindow();
    CGVAutoPtr<PubLumora::Application> app;
    if (!parent || FAILED(m_host->GetApplication(&app)) || !app)
        return E_FAIL;
    // A second launch replaces the panel and the merge of the first.
    EndSession();
    if (!m_panel.Create(app, parent, m_folder)) {
        GV_TRACE_LOG(L"---->CLowLightPlugin::Launch cannot load the panel from %s\n", m_folder.c_str());
        return E_FAIL;
    }
    if (PubLumora::Element* e = m_panel.Find("Btn_LLMerge")) {
        e->AddHandler(LUM_EVT_CLICK, this, &CLowLightPlugin::OnMergeClick);
        // The keys start at Merge, the panel's default button: its focus shows, Tab moves on.
        app->SetFocusedElement(e);
    }
    if (PubLumora::Element* e = m_panel.Find("Btn_LLCancel"))
        e->AddHandler(LUM_EVT_CLICK, this, &CLowLightPlugin::OnCancelClick);
    if (PubLumora::Element* e = m_panel.Find("Btn_LLBack"))
        e->AddHandler(LUM_EVT_CLICK, this, &CLowLightPlugin::OnBackClick);

    std::wstring names;
    std::vector<std::wstring> shotNames;
    for (size_t i = 0; i < m_paths.size(); ++i) {
        shotNames.push_back(PhotoName(static_cast<int>(i)));
        names += (i ? L", " : L"") + shotNames.back();
    }
    m_panel.SetShots(shotNames, m_thumbs);
    m_panel.SetText("Txt_LLPhotos", Fill(m_panel.GetString("IDS_LL_PHOTOS"),
                                         {{L"count", std::to_wstring(m_paths.size())}, {L"names", names}}));
    m_panel.SetStatus(m_panel.GetString("IDS_LL_READY"));
    return S_OK;
}

HRESULT CLowLightPlugin::Close()
{
    EndSession();
    return S_OK;
}

int CLowLightPlugin::GetCloseRefusalText(wchar_t* buffer)
{
    if (!IsMerging())
        return 0;
    if (buffer) {
        const std::wstring text = m_panel.GetString("IDS_LL_BUSY");
        const size_t n = std::min<size_t>(text.size(), PLUGIN_REFUSAL_TEXT_CHARS - 1);
        wmemcpy(buffer, text.c_str(), n);
        buffer[n] = 0;
    }
    return 1;
}

bool CLowLightPlugin::IsMerging() const
{
    return m_job && m_job->GetState() == MergeState::Running;
}

int CLowLightPlugin::OnMergeClick(PubLumora::Element*, PubLumora::EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    StartMerge();
    return 1;
}

int CLowLightPlugin::OnCancelClick(PubLumora::Element*, PubLumora::EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    if (IsMerging()) {
        m_job->Cancel();
        m_panel.SetStatus(m_panel.GetString("IDS_LL_CANCELLING"));
    }
    return 1;
}

int CLowLightPlugin::OnBackClick(PubLumora::Element*, PubLumora::EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    if (m_host && !IsMerging())
        m_host->ClosePlugin(PLUGIN_TYPE_NOCTERRA);
    return 1;
}

void CLowLightPlugin::StartMerge()
{
    if (!m_panel.IsCreated() || IsMerging() || !m_host)
        return;
    m_job = std::make_unique<CMergeJob>(m_paths, m_engineFolder);
    if (FAILED(m_host->AddTimer(&m_timerKey, kPollIntervalMs))) {
        m_job.reset();
        m_panel.SetStatus(m_panel.GetString("IDS_LL_ERR_ENGINE"));
        return;
    }
    m_polling = true;
    // The timer shows the progress; the end wakes the UI thread at once through the host's
    // event service, so the editor does not wait up to a tick for it.
    CGVAutoPtr<Galvane3::IGVEventServ> events;
    if (SUCCEEDED(m_host->GetEventServ(&events)) && events &&
        SUCCEEDED(RegisterMergeEndHandler(events, this, true))) {
        m_events = events;
        m_job->SetEndReport([events] { events->PostEvent(EVT_LOWLIGHT_MERGE_END, 0, 0, nullptr); });
    }
    if (!m_job->Start()) {
        ShowMergeEnd();
        return;
    }
    m_panel.SetBusy(true);
    m_panel.SetProgress(0);
    m_panel.MarkReference(-1);
    m_panel.SetStatus(m_panel.GetString("IDS_LL_READING"));
}

void CLowLightPlugin::StopPolling()
{
    if (m_polling && m_host)
        m_host->RemoveTimer(&m_timerKey);
    m_polling = false;
    if (m_events) {
        RegisterMergeEndHandler(m_events, this, false);
        m_events = nullptr;
    }
}

void CLowLightPlugin::OnPollTimer(UINT timerId, int* handled)
{
    if (timerId != kPollTimerId)
        return;
    if (handled)
        *handled = 1;
    WatchMerge();
}

LONG CLowLightPlugin::OnMergeEndEvent(UINT, LONG, Galvane3::IGVEventParam*)
{
    // The timer may have taken the end first; an end of a merge replaced since finds the new
    // one running.
    if (m_polling)
        WatchMerge();
    return GV_S_EVENT_HANDLED;
}

void CLowLightPlugin::WatchMerge()
{
    if (!m_job) {
        StopPolling();
        return;
    }
    const int progress = m_job->GetProgress();
    m_panel.SetProgress(progress);
    if (m_job->GetState() == MergeState::Running) {
        if (!m_job->IsCancelRequested())
            m_panel.SetStatus(m_panel.GetString(progress < 40 ? "IDS_LL_READING" : "IDS_LL_MERGING"));
        return;
    }
    ShowMergeEnd();
}

void CLowLightPlugin::ShowMergeEnd()
{
    // The editor's session runs a modal loop inside RunPlugin: the timer goes first so it
    // cannot fire into this call again.
    StopPolling();
    m_job->Join();
    // The worker is done with its report: the service's reference goes with it.
    m_job->SetEndReport(nullptr);
    m_panel.SetBusy(false);
    const MergeState state = m_job->GetState();
    if (state == MergeState::Cancelled) {
        m_panel.SetProgress(0);
        m_panel.SetStatus(m_panel.GetString("IDS_LL_CANCELLED"));
        return;
    }
    if (state != MergeState::Done) {
        m_panel.SetProgress(0);
        m_panel.SetStatus(ErrorText());
        return;
    }
    CGVAutoPtr<IGVImage2> result;
    if (FAILED(m_job->GetResult(&result)) || !result || !m_param) {
        m_panel.SetStatus(m_panel.GetString("IDS_LL_ERR_MEMORY"));
        return;
    }
    m_param->SetResultImage(result);
    m_panel.MarkReference(m_job->GetReferenceIndex());
    m_panel.SetStatus(
        Fill(m_panel.GetString("IDS_LL_DONE"), {{L"width", std::to_wstring(m_job->GetFrameWidth())},
                                                {L"height", std::to_wstring(m_job->GetFrameHeight())}}));
    CGVAutoPtr<IAPPFramework> host = m_host;
    const HRESULT hr = host->RunPlugin(PLUGIN_TYPE_RETASKA, result);
    // The session may have been closed while the editor ran.
    if (!m_panel.IsCreated())
        return;
    m_panel.SetStatus(m_panel.GetString(FAILED(hr) ? "IDS_LL_EDITOR_MISSING" : "IDS_LL_EDITED"));
}

std::wstring CLowLightPlugin::PhotoName(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_paths.size()))
        return std::wstring();
    const std::wstring& path = m_paths[static_cast<size_t>(index)];
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring CLowLightPlugin::ErrorText() const
{
    switch (m_job->GetError()) {
    case MergeError::TooFewPhotos:
        return m_panel.GetString("IDS_LL_ERR_COUNT");
    case MergeError::Unreadable:
        return Fill(m_panel.GetString("IDS_LL_ERR_READ"), {{L"name", PhotoName(m_job->GetErrorPhoto())}});
    case MergeError::UnequalSizes:
        return Fill(m_panel.GetString("IDS_LL_ERR_SIZE"), {{L"name", PhotoName(m_job->GetErrorPhoto())}});
    case MergeError::TooSmall:
        return m_panel.GetString("IDS_LL_ERR_SMALL");
    case MergeError::EngineMissing:
        return m_panel.GetString("IDS_LL_ERR_ENGINE_MISSING");
    case MergeError::OutOfMemory:
        return m_panel.GetString("IDS_LL_ERR_MEMORY");
    case MergeError::EngineFailed:
    case MergeError::None:
        break;
    }
    return m_panel.GetString("IDS_LL_ERR_ENGINE");
}

void CLowLightPlugin::EndSession()
{
    StopPolling();
    if (m_job) {
        m_job->Cancel();
        m_job->Join();
        m_job->SetEndReport(nullptr);
    }
    m_panel.Remove();
}
