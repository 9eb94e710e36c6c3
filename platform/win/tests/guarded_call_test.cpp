// What leaves a guarded call: the body's own result, or a failure code in place of an exception.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "win/guarded_call.h"

TEST(GuardedCall, AnswersTheBodysResult)
{
    EXPECT_EQ(NrGuardedCall([] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(NrGuardedCall([] { return E_INVALIDARG; }), E_INVALIDARG);
}

TEST(GuardedCall, ExceptionsBecomeFailureCodes)
{
    EXPECT_EQ(NrGuardedCall([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(NrGuardedCall([]() -> HRESULT { throw std::runtime_error("x"); }), E_FAIL);
    EXPECT_EQ(NrGuardedCall([]() -> HRESULT { throw 7; }), E_FAIL);
}
