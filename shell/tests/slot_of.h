// The slot of a virtual member function, read from a pointer to it: on this ABI such a pointer
// holds 1 + the byte offset of the slot in its first word and the this adjustment in its
// second (0 for a primary base). -1 for anything else.
#pragma once

#include <stdint.h>
#include <string.h>

template <class M> long SlotOf(M member)
{
    static_assert(sizeof(M) == 2 * sizeof(void*), "a member-function pointer is two words here");
    uintptr_t words[2];
    memcpy(words, &member, sizeof words);
    if (words[1] != 0 || (words[0] & 1) == 0)
        return -1;
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}
