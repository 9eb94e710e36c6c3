// The hand-over of a second start's command line: UTF-16 text in a named 4 KB mapping of its
// own, handed to the running instance's process.
#include "shell/single_instance.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include <string>

#include "win/text_convert.h"
#include "win/window.h"

// Passes one command line between processes, with the mapping's name as the link. WriteCmdline
// stores its process id and a fresh serial in m_sender and m_serial and builds the name from that
// pair; ReadCmdline must be given the same pair to arrive at the same name. The serial is cut to
// 32 bits before printing, so both sides format it alike. Reading ends by removing the name, so a
// hand-over is read once.
CZelStringW CCmdlineMapping::MappingName(WPARAM sender, LPARAM serial)
{
    CZelStringW name;
    name.Format(L"%s-%lu-%lu", CMDLINE_MAPPING_NAME, static_cast<unsigned long>(sender),
                static_cast<unsigned long>(static_cast<DWORD>(serial)));
    return name;
}

size_t CCmdlineMapping::UnitsOf(const wchar_t* text)
{
    return text ? NrWideToUtf16(text).size() : 0;
}

int CCmdlineMapping::WriteCmdline(HWND firstInstance, const wchar_t* text)
{
    if (!firstInstance || !text || !*text)
        return 0;
    std::u16string units = NrWideToUtf16(text);
    // The copy below also writes a terminator, so this limit must stay at least one unit under the
    // mapping's size. A longer text is refused whole, not cut.
    if (units.size() > CMDLINE_MAPPING_MAX_UNITS)
        return 0;
    DWORD processId = 0;
    GetWindowThreadProcessId(firstInstance, &processId);
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId);
    if (!process)
        return 0;
    int answer = 0;
    // The serial tells apart the hand-overs of one process (and of a reused process id).
    static std::atomic<DWORD> counter{0};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    m_sender = static_cast<WPARAM>(getpid());
    // The sum may wrap at 32 bits; the counter separates two calls that read the same clock value.
    m_serial = static_cast<LPARAM>(static_cast<DWORD>(now.tv_nsec ^ (now.tv_sec << 20)) + counter++);
    CZelStringW name = MappingName(m_sender, m_serial);
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CMDLINE_MAPPING_BYTES, name);
    if (mapping) {
        if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, CMDLINE_MAPPING_BYTES)) {
            memcpy(view, units.c_str(), (units.size() + 1) * sizeof(char16_t));
            UnmapViewOfFile(view);
            // The duplicate keeps the mapping alive after this process closes its own handle or
            // exits. Its value is not passed on, since the receiver opens the mapping by name.
            if (DuplicateHandle(NR_CURRENT_PROCESS, mapping, process, nullptr, 0, FALSE,
                                DUPLICATE_SAME_ACCESS)) {
                printf("mapping cmdline created\n");
                fflush(stdout);
                answer = 1;
            }
        }
        CloseHandle(mapping);
    }
    CloseHandle(process);
    return answer;
}

CZelStringW CCmdlineMapping::ReadCmdline(WPARAM sender, LPARAM serial)
{
    CZelStringW name = MappingName(sender, serial);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping) {
        printf("mapping error=0x%x\n", static_cast<unsigned>(GetLastError()));
        fflush(stdout);
        return CZelStringW();
    }
    CZelStringW text;
    if (const auto* view = static_cast<const char16_t*>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, CMDLINE_MAPPING_BYTES))) {
        size_t count = 0;
        // Without a terminator the count stops at 2048 units, the end of the 4 KB view.
        while (count < CMDLINE_MAPPING_BYTES / sizeof(char16_t) && view[count])
            ++count;
        std::wstring wide = NrUtf16ToWide(std::u16string_view(view, count));
        text = wide.c_str();
        printf("mapping cmdline=%s\n", NrWideToUtf8(wide).c_str());
        fflush(stdout);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    NrRemoveNamedMapping(name);
    return text;
}
