// A small program of the presenter's own for the real-window smoke test: one frameless window
// with a caption band, a button that counts its clicks into the title, a button whose popup menu
// names the chosen row in the title, an edit whose text goes into the title, a combo box whose
// chosen row goes into the title, Escape to quit. Like the program's windows, the window lets go
// of its focused element while it does not have the keyboard. It needs nothing of the shell, so
// the presenter is checked on a display whatever state the program's own windows are in.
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
    <StackPanel Orientation="Horizontal" Margin="0,16,0,0">
      <Button Name="Btn_count" Text="Count" Width="120" Height="32" Background="#3574F0" Foreground="#FFFFFF"/>
      <Button Name="Btn_menu" Text="Menu" Width="100" Height="32" Margin="16,0,0,0" Background="#3574F0"
              Foreground="#FFFFFF"/>
    </StackPanel>
    <Edit Name="Edt_text" Width="240" Height="26" Margin="0,16,0,0" Background="#2B2D31"
          Foreground="#E6E6E6" FontSize="13"/>
    <ComboBox Name="Cmb_pick" Items="Dusk;Night;Dawn" SelectedIndex="0" Width="160" Height="26"
              Margin="0,12,0,0" FontSize="13"/>
  </StackPanel>
</DockPanel>)";

const char* kMenu = R"(<Menu Name="Mnu_sample" Background="#FFFFFF" BorderBrush="#7A7A7A" BorderThickness="1">
  <StackPanel>
    <MenuItem Name="Itm_dusk" Text="Dusk" Height="24" Padding="10,4,24,4"/>
    <MenuItem Name="Itm_night" Text="Night" Height="24" Padding="10,4,24,4"/>
    <MenuItem Name="Itm_dawn" Text="Dawn" Height="24" Padding="10,4,24,4"/>
  </StackPanel>
</Menu>)";

struct CSample {
    Application* app = nullptr;
    Window* window = nullptr;
    Element* menu = nullptr;  // held
    Element* saved = nullptr; // the focused element while the window does not have the keyboard (held)
    int clicks = 0;

    void Title(const std::wstring& title) { SetWindowTextW(window->GetHandle(), title.c_str()); }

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
    int OnMenuButton(Element* sender, EventArgs*)
    {
        LumRect r = sender->GetActualRect();
        LumPoint a = sender->PointToWindow({r.x, r.y});
        LumPoint b = sender->PointToWindow({r.x + r.width, r.y + r.height});
        POINT corner{static_cast<LONG>(a.x), static_cast<LONG>(a.y)};
        POINT far{static_cast<LONG>(b.x), static_cast<LONG>(b.y)};
        ClientToScreen(window->GetHandle(), &corner);
        ClientToScreen(window->GetHandle(), &far);
        LumShowPopupMenuBeside(menu, window, RECT{corner.x, corner.y, far.x, far.y});
        return 0;
    }
    int OnMenuItem(Element* sender, EventArgs*)
    {
        Title(std::wstring(L"Menu ") + sender->GetText());
        return 0;
    }
    int OnPicked(Element* sender, EventArgs*)
    {
        auto* combo = static_cast<ComboBox*>(sender);
        const wchar_t* text = combo->GetItemText(combo->GetSelectedIndex());
        Title(std::wstring(L"Picked ") + (text ? text : L""));
        return 0;
    }
    int OnKey(Element*, EventArgs* args)
    {
        if (args->routedId == LUM_ROUTED_KEY_DOWN && args->message.wParam == VK_ESCAPE)
            app->Quit(0);
        return 0;
    }
};

CSample* g_sample = nullptr;

LRESULT SampleProc(Window* window, UINT message, WPARAM, LPARAM lParam, BOOL* handled)
{
    // The keyboard's element goes with the keyboard, as in the program's windows: a drop-down
    // list closes when its box loses the focus.
    if (message == WM_KILLFOCUS && g_sample->app->GetFocusedElement()) {
        if (g_sample->saved)
            g_sample->saved->Release();
        g_sample->saved = g_sample->app->GetFocusedElement();
        g_sample->saved->AddRef();
        g_sample->app->SetFocusedElement(nullptr);
        return 0;
    }
    if (message == WM_SETFOCUS && g_sample->saved) {
        g_sample->app->SetFocusedElement(g_sample->saved);
        g_sample->saved->Release();
        g_sample->saved = nullptr;
        return 0;
    }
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
    g_sample = &sample;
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
    Element* combo = nullptr;
    if (root->FindName("Cmb_pick", &combo)) {
        combo->AddHandler(LUM_EVT_COMBO_SELECTION_CHANGED, &sample, &CSample::OnPicked);
        combo->Release();
    }
    if (!sample.app->LoadLayoutText(kMenu, L"/", &sample.menu, nullptr)) {
        fprintf(stderr, "%s\n", LumGetLastErrorText());
        return 1;
    }
    for (const char* name : {"Itm_dusk", "Itm_night", "Itm_dawn"}) {
        Element* item = nullptr;
        if (sample.menu->FindName(name, &item)) {
            item->AddHandler(LUM_EVT_MENU_ITEM_CLICK, &sample, &CSample::OnMenuItem);
            item->Release();
        }
    }
    Element* menuButton = nullptr;
    if (root->FindName("Btn_menu", &menuButton)) {
        menuButton->AddHandler(LUM_EVT_CLICK, &sample, &CSample::OnMenuButton);
        menuButton->Release();
    }
    root->Release();
    sample.app->AddKeyHandler(&sample, &CSample::OnKey);
    SetWindowTextW(sample.window->GetHandle(), L"Presenter Sample");
    sample.window->Show(SW_SHOW);
    SetActiveWindow(sample.window->GetHandle());
    int code = sample.app->Run();
    LumClosePopupMenu();
    if (sample.saved)
        sample.saved->Release();
    sample.menu->Release();
    sample.window->Destroy();
    sample.window->Release();
    sample.app->Destroy();
    sample.app->Release();
    NrStopPresenter();
    return code;
}
