// The optional UI test hook the program loads at start ("LumAutoTest.dll", here
// LumAutoTest.so). When LUMAUTOTEST_SCRIPT names a script file, the script runs on the UI
// thread from a thread timer while the program goes about its loops; the report goes to the
// file LUMAUTOTEST_REPORT names, else to standard error. Without the variable it does nothing.
// A run without a display lays the program's windows out with the font its snapshots draw in.
// LUMAUTOTEST_TICK_MS (10 to 1000, else 50; a timer runs at most every 10 ms) sets the timer's
// period: how late a wait may see its condition, for benchmarks that time one.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

#include "lumora/render.h"
#include "lumora/script_runner.h"
#include "win/file_read.h"
#include "win/timers.h"

namespace {

std::unique_ptr<PubLumora::CLumScriptRunner> g_runner;
UINT_PTR g_timer = 0;
size_t g_reported = 0;
PubLumora::ITextMeasurer* g_measurer = nullptr; // set on the application while it has none

void Flush()
{
    if (!g_runner)
        return;
    const auto& lines = g_runner->Report();
    const char* path = getenv("LUMAUTOTEST_REPORT");
    std::ofstream file;
    if (path && *path)
        file.open(path, std::ios::app);
    for (; g_reported < lines.size(); ++g_reported) {
        if (file.is_open())
            file << lines[g_reported] << "\n";
        else
            fprintf(stderr, "LumAutoTest: %s\n", lines[g_reported].c_str());
    }
}

UINT TickMs()
{
    const char* text = getenv("LUMAUTOTEST_TICK_MS");
    char* end = nullptr;
    long ms = text ? strtol(text, &end, 10) : 0;
    return (text && *text && !*end && ms >= 10 && ms <= 1000) ? static_cast<UINT>(ms) : 50;
}

void Stop()
{
    if (g_timer) {
        KillTimer(nullptr, g_timer);
        g_timer = 0;
    }
}

// Without a display nothing installs a measurer, so the layouts were measured with fixed
// metrics while the snapshots draw with pango: a wrapped text came out taller than its box and
// lost its last line. A presenter's measurer is left alone (it measures as drawn already).
void MeasureAsDrawn()
{
    PubLumora::Application* app = PubLumora::Application::GetCurrent();
    if (!app || app->HasTextMeasurer())
        return;
    if (!g_measurer)
        g_measurer = LumCreatePangoMeasurer();
    app->SetTextMeasurer(g_measurer);
}

void ForgetMeasurer()
{
    PubLumora::Application* app = PubLumora::Application::GetCurrent();
    if (app && app->GetTextMeasurer() == g_measurer)
        app->SetTextMeasurer(nullptr);
    delete g_measurer;
    g_measurer = nullptr;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_runner)
        return;
    MeasureAsDrawn();
    bool going = g_runner->Step();
    Flush();
    if (!going)
        Stop();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Zel0InitTestZelWin()
{
    const char* script = getenv("LUMAUTOTEST_SCRIPT");
    if (!script || !*script || g_runner)
        return;
    g_runner = std::make_unique<PubLumora::CLumScriptRunner>();
    g_reported = 0;
    std::string text, error;
    const bool read = NrReadFileBounded(script, kNrUiResourceBound, text) == NrFileRead::Read;
    if (!read || !g_runner->Load(text, &error)) {
        std::string why = read ? error : std::string("cannot read the script ") + script;
        const char* path = getenv("LUMAUTOTEST_REPORT");
        FILE* f = (path && *path) ? fopen(path, "a") : nullptr;
        fprintf(f ? f : stderr, "%sFAIL 0: %s\nfailed\n", f ? "" : "LumAutoTest: ", why.c_str());
        if (f)
            fclose(f);
        g_runner.reset();
        return;
    }
    g_timer = SetTimer(nullptr, 0, TickMs(), OnTimer);
}

extern "C" __attribute__((visibility("default"))) void Zel0UninitTestZelWin()
{
    Stop();
    if (g_runner && !g_runner->Finished()) {
        const char* path = getenv("LUMAUTOTEST_REPORT");
        FILE* f = (path && *path) ? fopen(path, "a") : nullptr;
        Flush();
        fprintf(f ? f : stderr, "%sFAIL 0: the program ended before the script did\nfailed\n", f ? "" : "LumAutoTest: ");
        if (f)
            fclose(f);
    } else {
        Flush();
    }
    g_runner.reset();
    ForgetMeasurer();
}
