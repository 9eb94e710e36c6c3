// The compiled-in string table behind LoadStringW/LoadStringA. A program registers its table
// once at start-up; later registrations add to it (a repeated id takes the later text).
// Texts are not copied: they must live as long as the process (string literals).
#pragma once

#include <stddef.h>

#include "win/types.h"

struct NrStringEntry {
    UINT id;
    const wchar_t* text;
};

void NrRegisterStringTable(const NrStringEntry* entries, size_t count);

// The module handle is ignored: there is one table per process image. Copies at most
// cchBuf-1 characters and a terminator and answers the number copied; 0 (and an empty
// buffer) when the id is absent. With cchBuf == 0 the buffer receives a read-only pointer to
// the text and the answer is its length, as on Windows.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBuf);
// UTF-8; at most cchBuf-1 bytes, never cutting a character; answers the bytes copied.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int cchBuf);
