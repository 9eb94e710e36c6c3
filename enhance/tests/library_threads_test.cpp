// libumbrafix.so as its client sees it: opened with dlopen, the five functions found by name,
// an engine made, a burst enhanced and the engine destroyed through them alone.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "burst.h"
#include "umbrafix.h"

namespace {

// Holds the loaded library together with the function pointers looked up in it. The decltype
// members take their types from umbrafix.h, so a changed signature changes the pointer too, and
// being unevaluated they create no link-time need for the functions themselves.
struct SLibrary {
    void* handle = nullptr;
    decltype(&UFX_Init) init = nullptr;
    decltype(&UFX_Uninit) uninit = nullptr;
    decltype(&UFX_GetVersion) getVersion = nullptr;
    decltype(&UFX_GetDefaultParam) getDefaultParam = nullptr;
    decltype(&UFX_Enhancement) enhancement = nullptr;
    // A failed ASSERT returns from the test body at once, so closing here covers those exits as
    // well. The engine has to be destroyed before this runs, since its code may be unmapped.
    ~SLibrary()
    {
        if (handle)
            dlclose(handle);
    }
};

// F is deduced from the pointer passed in, which gives the untyped address its signature. A name
// that is not exported leaves null, so the caller checks before calling.
template <typename F> void Bind(void* handle, const char* name, F* out)
{
    *out = reinterpret_cast<F>(dlsym(handle, name));
}

TEST(Library, LoadsAndRunsThroughTheFiveExports)
{
    SLibrary lib;
    // RTLD_NOW resolves the library's function references during loading, so a missing dependency
    // shows up here and not at some later call.
    lib.handle = dlopen(UMBRAFIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    Bind(lib.handle, "UFX_Init", &lib.init);
    Bind(lib.handle, "UFX_Uninit", &lib.uninit);
    Bind(lib.handle, "UFX_GetVersion", &lib.getVersion);
    Bind(lib.handle, "UFX_GetDefaultParam", &lib.getDefaultParam);
    Bind(lib.handle, "UFX_Enhancement", &lib.enhancement);
    ASSERT_TRUE(lib.init && lib.uninit && lib.getVersion && lib.getDefaultParam && lib.enhancement);
    // Nothing else of the engine is reachable by name.
    EXPECT_EQ(dlsym(lib.handle, "ValidateFrames"), nullptr);
    EXPECT_EQ(dlsym(lib.handle, "UfxAlloc"), nullptr);

    UfxVersion v{};
    lib.getVersion(&v);
    EXPECT_STREQ(v.versionText, "1.0.0.66");

    UfxParam p;
    ASSERT_EQ(lib.getDefaultParam(&p), UFX_OK);
    UfxEngine* engine = nullptr;
    ASSERT_EQ(lib.init(nullptr, &engine), UFX_OK);

    ufxtest::SBurstSpec spec;
    spec.format = UFX_FMT_SEMI420;
    spec.count = 3;
    spec.noiseSigma = 3;
    auto frames = ufxtest::MakeBurst(spec);
    UfxFrameList list = ufxtest::FrameList(frames);
    // The output has the partner format of the frames, so even a plain copy must exchange the two
    // bytes of each chroma pair.
    ufxtest::CTestFrame out(UFX_FMT_SEMI420_SWAPPED, spec.width, spec.height, 8);
    p.level = 0;
    ASSERT_EQ(lib.enhancement(engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
    ASSERT_GE(p.referenceIndex, 0);
    const UfxImage* ref = frames[p.referenceIndex].Image();
    EXPECT_EQ(out.Image()->planes[1][0], ref->planes[1][1]);
    EXPECT_EQ(out.Image()->planes[1][1], ref->planes[1][0]);
    EXPECT_TRUE(out.PaddingIntact());

    p.level = 7;
    EXPECT_EQ(lib.enhancement(engine, &list, out.Image(), &p, nullptr, 0), UFX_OK);
    EXPECT_EQ(lib.enhancement(engine, nullptr, out.Image(), &p, nullptr, 0), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(lib.uninit(&engine), UFX_OK);
    EXPECT_EQ(engine, nullptr);
}

} // namespace
