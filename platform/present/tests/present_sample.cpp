// A small program of the presenter's own for the real-window smoke test: one frameless window
// with a caption band, a button that counts its clicks into the title, an edit whose text goes
// into the title, a combo box whose list opens, Escape to quit. It
// needs nothing of the shell, so the presenter is checked on a display whatever state the
// program's own windows are in.
#include <cstdio>
#include <string>

#include "lumora/lumora.h"
#include "present/presenter.h"
#include "win/desktop.h"
#include "win/window.h"

namespace {

using namespace PubLumora;

const char* kLayout = R"(<DockPanel Background="#1E1F22">
  <Border Dock="Top" Name="Pan_caption" Height="32" Background="#2B2D31">
    <Text Name="Txt_title" Text="Presenter Sample" Foreground="#E6E6E6" FontSize="14" Margin="10,7,0,0"/>
  </Border>
  <StackPanel Orientation="Vertical" Margin="24">
    <Text Text="Press the button, or Escape to quit." Foreground="#C8C8C8" FontSize="14"/>
    <Button Name="Btn_count" Text="Count" Width="120" Height="32" Margin="0,16,0,0"
            Background="#3574F0" Foreground="#FFFFFF"/>
    <Edit Name="Edt_text" Width="240" Height="26" Margin="0,16,0,0" Background="#2B2D31"
          Foreground="#E6E6E6" FontSize="13"/>
    <ComboBox Name="Cmb_pick" Items="Dusk;Night;Dawn" SelectedIndex="0" Width="160" Height="26"
              Margin="0,12,0,0" FontSize="13"/>
  </StackPanel>
</DockPanel>)";

struct CSample {
    Application* app = nullptr;
    Window* window = nullptr;
    int clicks = 0;

    int OnClick(Element*, EventArgs*)
    {
        ++clicks;
        std::wstring title = L"Presenter Sample " + std::to_wstring(clicks);
        SetWindowTextW(window->GetHandle(), title.c_str());
        return 0;
    }
    int OnText(Element* sender, EventArgs*)
    {
        std::wstring title = std::wstring(L"Typed ") + sender->GetText();
        SetWindowTextW(window->GetHandle(), title.c_str());
        return 0;
    }
    int OnKey(Element*, EventArgs* args)
    {
        if (args->routedId == LUM_ROUTED_KEY_DOWN && args->message.wParam == VK_ESCAPE)
            app->Quit(0);
        return 0;
    }
};

LRESULT SampleProc(Window* window, UINT message, WPARAM, LPARAM lParam, BOOL* handled)
{
    if (message != WM_NCHITTEST)
        return 0;
    RECT r{};
    GetWindowRect(window->GetHandle(), &r);
    int x = GET_X_LPARAM(lParam) - r.left, y = GET_Y_LPARAM(lParam) - r.top;
    *handled = TRUE;
    if (x >= r.right - r.left - 8 && y >= r.bottom - r.top - 8)
        return HTBOTTOMRIGHT;
    return y < 32 ? HTCAPTION : HTCLIENT;
}

} // namespace

int main()
{
    NR_PRESENTER_KIND kind = NrStartPresenter();
    printf("presenter: %s\n", kind == NR_PRESENTER_SDL ? "sdl" : "headless");
    fflush(stdout);
    CSample sample;
    sample.app = Application::Create(nullptr, 0, SW_SHOW, nullptr);
    if (!sample.app)
        return 1;
    Element* root = nullptr;
    if (!sample.app->LoadLayoutText(kLayout, L"/", &root, nullptr)) {
        fprintf(stderr, "%s\n", LumGetLastErrorText());
        return 1;
    }
    sample.window = sample.app->CreateWindow(0, WS_POPUP, L"PresentSample", 80, 60, 420, 260, nullptr);
    if (!sample.window)
        return 1;
    sample.window->SetWindowProc(SampleProc);
    sample.window->SetContent(root, 1);
    Element* button = nullptr;
    if (root->FindName("Btn_count", &button)) {
        button->AddHandler(LUM_EVT_CLICK, &sample, &CSample::OnClick);
        button->Release();
    }
    Element* edit = nullptr;
    if (root->FindName("Edt_text", &edit)) {
        edit->AddHandler(LUM_EVT_TEXT_CHANGED, &sample, &CSample::OnText);
        edit->Release();
    }
    root->Release();
    sample.app->AddKeyHandler(&sample, &CSample::OnKey);
    SetWindowTextW(sample.window->GetHandle(), L"Presenter Sample");
    sample.window->Show(SW_SHOW);
    SetActiveWindow(sample.window->GetHandle());
    int code = sample.app->Run();
    sample.window->Destroy();
    sample.window->Release();
    sample.app->Destroy();
    sample.app->Release();
    NrStopPresenter();
    return code;
}
