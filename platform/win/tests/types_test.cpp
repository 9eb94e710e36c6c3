// The Windows types keep their Windows widths and signs on Linux.
#include <gtest/gtest.h>

#include "win/unknown.h"

// Pins type sizes at compile time, then checks HRESULT signs and GUID comparison at run time.
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(HRESULT) == 4);
static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16 && sizeof(RECT) == 16);

TEST(Types, FailureCodesAreNegative)
{
    for (HRESULT hr : {E_FAIL, E_NOTIMPL, E_ABORT, E_OUTOFMEMORY, E_INVALIDARG}) {
        EXPECT_LT(hr, 0);
        EXPECT_TRUE(FAILED(hr));
    }
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    // The cast compares the bit pattern; its set top bit makes the signed value negative.
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
}

TEST(Types, GuidEqualityIsBytewise)
{
    IID a = IID_IUnknown;
    EXPECT_TRUE(IsEqualGUID(a, IID_IUnknown));
    // Flips one bit in the last byte, which a shortened comparison would miss.
    a.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(a, IID_IUnknown));
}
