// The optional UI test hook the program loads at start ("LumAutoTest.dll", here
// LumAutoTest.so). When LUMAUTOTEST_SCRIPT names a script file, the script runs on the UI
// thread from a thread timer while the program goes about its loops; the report goes to the
// file LUMAUTOTEST_REPORT names, else to standard error. Without the variable it does nothing.
// A run without a display lays the program's windows out with the font its snapshots draw in.
// LUMAUTOTEST_TICK_MS (10 to 1000, else 50; a timer runs at most every 10 ms) sets the timer's
// period: how late a wait may see its condition, for benchmarks that time one.
// LUMAUTOTEST_FOLLOW=1: the script file is read on as a harness appends whole lines to it, each
// run as it comes, until the program ends; a failing line is reported and the next one runs.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "lumora/render.h"
#include "lumora/script_runner.h"
#include "win/file_read.h"
#include "win/timers.h"

namespace {

std::unique_ptr<PubLumora::CLumScriptRunner> g_runner;
UINT_PTR g_timer = 0;
size_t g_reported = 0;
bool g_follow = false;
std::string g_scriptPath;
std::streamoff g_readUpTo = 0;                  // the whole lines of a followed script taken so far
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

// The whole lines appended to a followed script since the last look.
std::string NewLines()
{
    std::ifstream in(g_scriptPath, std::ios::binary);
    in.seekg(g_readUpTo);
    std::stringstream text;
    text << in.rdbuf();
    std::string lines = text.str();
    lines.resize(lines.rfind('\n') == std::string::npos ? 0 : lines.rfind('\n') + 1);
    g_readUpTo += static_cast<std::streamoff>(lines.size());
    return lines;
}

void ReportFailure(const std::string& why)
{
    const char* path = getenv("LUMAUTOTEST_REPORT");
    FILE* f = (path && *path) ? fopen(path, "a") : nullptr;
    fprintf(f ? f : stderr, "%sFAIL 0: %s\nfailed\n", f ? "" : "LumAutoTest: ", why.c_str());
    if (f)
        fclose(f);
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_runner)
        return;
    MeasureAsDrawn();
    if (g_follow) {
        std::string error;
        std::string lines = NewLines();
        if (!lines.empty() && !g_runner->Append(lines, &error)) {
            Flush();
            ReportFailure(error);
            Stop();
            return;
        }
    }
    bool going = g_runner->Step();
    Flush();
    if (!going && !g_follow)
        Stop();
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Zel0InitTestZelWin()
{
    const char* script = getenv("LUMAUTOTEST_SCRIPT");
    if (!script || !*script || g_runner)
        return;
    g_runner = std::make_unique<PubLumora::CLumScriptRunner>();
    g_reported = 0;
    const char* follow = getenv("LUMAUTOTEST_FOLLOW");
    g_follow = follow && std::string(follow) == "1";
    g_runner->SetFollow(g_follow);
    g_scriptPath = script;
    g_readUpTo = 0;
    // A followed script grows while the program runs; a whole one is read once, bounded.
    std::string text, error;
    const bool read = g_follow ? std::ifstream(script).good()
                               : NrReadFileBounded(script, kNrUiResourceBound, text) == NrFileRead::Read;
    if (read && g_follow)
        text = NewLines();
    if (!read || !g_runner->Load(text, &error)) {
        ReportFailure(read ? error : std::string("cannot read the script ") + script);
        g_runner.reset();
        return;
    }
    g_timer = SetTimer(nullptr, 0, TickMs(), OnTimer);
}

extern "C" __attribute__((visibility("default"))) void Zel0UninitTestZelWin()
{
    Stop();
    if (g_runner && !g_runner->Finished()) {
        Flush();
        ReportFailure("the program ended before the script did");
    } else {
        Flush();
    }
    g_runner.reset();
    ForgetMeasurer();
}
