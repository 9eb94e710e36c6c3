// Libraries loaded by their Windows names through the imaging platform library.
#include <gtest/gtest.h>

#include "zel/zel_module.h"

namespace {

// The loader answers an untyped entry pointer, so the test calls it through this signature: no
// arguments, an int back.
typedef int (*AnswerProc)();

TEST(ZelModule, LoadsADllNamedLibraryFromTheProgramFolder)
{
    HMODULE module = ZelLoadLibrary(L"ZelTestModule.dll");
    ASSERT_NE(module, nullptr) << "the test library beside the test program";
    // The extra step through void* avoids the warning compilers can give for a direct cast between
    // unlike function types.
    auto answer = reinterpret_cast<AnswerProc>(
        reinterpret_cast<void*>(ZelGetProcAddress(module, "ZelTestModuleAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 7);
    EXPECT_EQ(ZelGetProcAddress(module, "NoSuchEntry"), nullptr);
    // A null or empty name is turned away by the wrapper itself; only the unknown name above
    // reaches the platform's lookup.
    EXPECT_EQ(ZelGetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(ZelGetProcAddress(module, ""), nullptr);
    EXPECT_TRUE(ZelFreeLibrary(module));
}

TEST(ZelModule, MissingLibrariesAndNullArguments)
{
    EXPECT_EQ(ZelLoadLibrary(L"LumAutoTest.dll"), nullptr) << "an optional hook that is not installed";
    EXPECT_EQ(ZelLoadLibrary(L"Plugins\\Nothing\\Nothing.dll"), nullptr);
    EXPECT_EQ(ZelLoadLibrary(nullptr), nullptr);
    EXPECT_EQ(ZelLoadLibrary(L""), nullptr);
    EXPECT_EQ(ZelGetProcAddress(nullptr, "ZelTestModuleAnswer"), nullptr);
    EXPECT_FALSE(ZelFreeLibrary(nullptr));
}

} // namespace
