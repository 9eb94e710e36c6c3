// Command-line classification. The tests run in a fixed order and the first match decides, so
// a text naming an existing file answers LAUNCH_KIND_FILE even when it also holds a switch.
#include "shell/command_line.h"

#include <wchar.h>

#include "core/gv_strfunc.h"
#include "core/zel_string.h"
#include "win/text.h"
#include "zel/zel_path.h"

namespace {

// Sorts a command line into one launch kind and, for some kinds, extracts an argument such as a
// device or a path. ClassifyCommandLine asks the Classify helpers in turn; each searches the text
// itself and writes the argument only once it has decided to answer true, so a failed test leaves
// the buffer untouched for the next. The setup and silent kinds write no argument, so a caller has
// to initialise the buffer before the call.
const wchar_t kStillImageEvent[] = L"A8C9F671-AB38-4c61-AB3A-96E3CC21D519";

// Copies `count` characters of `text` when they fit with the terminator; a null buffer or a
// count of 0 or less copies nothing.
void CopyArgument(wchar_t* argument, const wchar_t* text, int count)
{
    // Text that does not fit is skipped, not cut, and the kind is still reported. With a limit of
    // N characters, N - 1 is the longest text copied.
    if (!argument || count <= 0 || count >= LAUNCH_ARGUMENT_CHARS)
        return;
    wmemcpy(argument, text, static_cast<size_t>(count));
    argument[count] = L'\0';
}

void CopyArgument(wchar_t* argument, const CZelStringW& text)
{
    CopyArgument(argument, text.GetString(), text.GetLength());
}

// The text between the start and the first `close` after it; false when there is no `close`.
bool TextBefore(const wchar_t* start, const wchar_t* close, CZelStringW& value, const wchar_t** end = nullptr)
{
    const wchar_t* found = GVStrFindString(start, close);
    if (!found)
        return false;
    value = CZelStringW(start, static_cast<int>(found - start));
    if (end)
        *end = found;
    return true;
}

bool PathExists(const CZelStringW& path)
{
    return !path.IsEmpty() && ZelPathFileExists(path);
}

bool ClassifyStillImageEvent(const wchar_t* text, wchar_t* argument)
{
    if (!GVStrFindString(text, kStillImageEvent))
        return false;
    if (!argument)
        return true;
    const wchar_t* device = GVStrFindString(text, L"StiDevice:");
    if (!device)
        return true;
    // For "StiDevice:abc /StiEvent:" the span is 5 characters, and dropping 2 leaves "abc". A span
    // of 2 or less copies nothing, yet the event still counts as a match.
    device += wcslen(L"StiDevice:");
    // The two characters before "StiEvent:" separate it from the device and are dropped.
    if (const wchar_t* event = GVStrFindString(device, L"StiEvent:"))
        CopyArgument(argument, device, static_cast<int>(event - device) - 2);
    return true;
}

bool ClassifyMediaImport(const wchar_t* text, wchar_t* argument)
{
    const wchar_t* runType = GVStrFindString(text, L"-runtype {");
    if (!runType)
        return false;
    runType += wcslen(L"-runtype {");
    CZelStringW value;
    if (!TextBefore(runType, L"}", value))
        return false;
    value.Trim();
    // _wtoi reads leading digits only, so "1" and "1x" pass while text without a number gives 0
    // and fails.
    if (_wtoi(value) != 1)
        return false;
    // The search goes on from the run type, so "-cmd {" has to come after "-runtype {"; "-param {"
    // is in turn looked for after the command.
    const wchar_t* cmd = GVStrFindString(runType, L"-cmd {");
    if (!cmd)
        return false;
    cmd += wcslen(L"-cmd {");
    if (!TextBefore(cmd, L"}", value))
        return false;
    value.Trim();
    if (value.CompareNoCase(L"MediaImport") != 0)
        return false;
    if (!argument)
        return true;
    if (const wchar_t* param = GVStrFindString(cmd, L"-param {")) {
        // A missing, unclosed or empty parameter leaves the argument as it was without undoing the
        // match. Unlike the two values before it, this one is not trimmed.
        if (TextBefore(param + wcslen(L"-param {"), L"}", value) && !value.IsEmpty())
            CopyArgument(argument, value);
    }
    return true;
}

bool ClassifyPreview(const wchar_t* text, wchar_t* argument)
{
    const wchar_t* preview = GVStrFindString(text, L"-preview_ptp");
    if (!preview)
        return false;
    // Everything behind the switch becomes the argument, further switches included.
    CZelStringW rest(preview + wcslen(L"-preview_ptp"));
    rest.Trim();
    CopyArgument(argument, rest);
    return true;
}

bool ClassifyAssetFile(const wchar_t* text, wchar_t* argument)
{
    const wchar_t* asset = GVStrFindString(text, L"-AssetFilePath");
    if (!asset)
        return false;
    const wchar_t* open = wcschr(asset, L'"');
    CZelStringW path;
    // The switch alone is not enough: without a quoted path that exists the answer is false and
    // the later tests still get their turn.
    if (!open || !TextBefore(open + 1, L"\"", path) || !PathExists(path))
        return false;
    CopyArgument(argument, path);
    return true;
}

bool ClassifyFile(const wchar_t* text, wchar_t* argument)
{
    CZelStringW path;
    // With a quote present only the first quoted piece is tried; without one the whole text must
    // be a path. An unclosed quote leaves the path empty, which PathExists refuses.
    if (const wchar_t* open = wcschr(text, L'"')) {
        if (!TextBefore(open + 1, L"\"", path))
            path.Empty();
    } else {
        path = text;
    }
    if (!PathExists(path))
        return false;
    CopyArgument(argument, path);
    return true;
}

} // namespace

int ClassifyCommandLine(const wchar_t* text, wchar_t* argument)
{
    if (!text || !*text)
        return LAUNCH_KIND_NONE;
    if (ClassifyStillImageEvent(text, argument))
        return LAUNCH_KIND_DEVICE_EVENT;
    if (ClassifyMediaImport(text, argument))
        return LAUNCH_KIND_DEVICE_EVENT;
    if (ClassifyPreview(text, argument))
        return LAUNCH_KIND_PREVIEW_PTP;
    if (ClassifyAssetFile(text, argument))
        return LAUNCH_KIND_ASSET_FILE;
    if (GVStrFindString(text, L"-SetupLaunch"))
        return LAUNCH_KIND_SETUP;
    if (ClassifyFile(text, argument))
        return LAUNCH_KIND_FILE;
    // Has to come before "-Silence", which is also found inside "-SilenceTrans".
    if (GVStrFindString(text, L"-SilenceTrans"))
        return LAUNCH_KIND_SILENT_TRANS;
    if (GVStrFindString(text, L"-Silence"))
        return LAUNCH_KIND_SILENT;
    return LAUNCH_KIND_NONE;
}
