// Launch parameters: what each hands out, references kept and given, and that neither passes
// for the other.
#include <gtest/gtest.h>

#include "core/gv_image.h"
#include "host_test_doubles.h"
#include "plugin_host/launch_params.h"

namespace {

// Gives the address of the caller's int as a non-null Element pointer, good for comparing identity
// and nothing else. No Element lives there, so no method may be called through it, and the int has
// to outlive its use.
PubLumora::Element* FakeElement(int& storage)
{
    return reinterpret_cast<PubLumora::Element*>(&storage);
}

} // namespace

TEST(LaunchParams, MediaSetIsReferencedForTheCallerWithOrWithoutIndex)
{
    // The reference count is the measure of ownership here: 1 for this smart pointer, 2 once the
    // parameter is built, 3 while `out` is held, and 1 again when the parameter has gone.
    CGVAutoPtr<CFakeMediaSet> set(new CFakeMediaSet({L"/p/a.jpg", L"/p/b.jpg"}));
    CGVAutoPtr<CPluginNocterraParam> param(new CPluginNocterraParam(set, 3));
    EXPECT_EQ(set->RefCount(), 2);

    IMediaInfoSet* out = nullptr;
    // The index is optional: a null pointer for it still succeeds, while a null pointer for the
    // set fails further down.
    ASSERT_EQ(param->GetMediaSet(&out, nullptr), S_OK);
    EXPECT_EQ(out, static_cast<IMediaInfoSet*>(set.Get()));
    EXPECT_EQ(set->RefCount(), 3);
    out->Release();

    // -7 is an index no parameter here holds, so reading 3 proves that the call wrote it.
    int index = -7;
    out = nullptr;
    ASSERT_EQ(param->GetMediaSet(&out, &index), S_OK);
    EXPECT_EQ(index, 3);
    out->Release();

    EXPECT_EQ(param->GetMediaSet(nullptr, &index), E_FAIL);
    CGVAutoPtr<CPluginNocterraParam> empty(new CPluginNocterraParam(nullptr, 0));
    out = nullptr;
    index = -7;
    // A parameter without a set fails and leaves both outputs as they were, so the null and the -7
    // set just before must still be there.
    EXPECT_EQ(empty->GetMediaSet(&out, &index), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(index, -7);

    param = nullptr;
    EXPECT_EQ(set->RefCount(), 1) << "the parameter's reference goes with it";
}

TEST(LaunchParams, ResultImageIsKeptOnceAndReplaced)
{
    CGVAutoPtr<CPluginNocterraParam> param(new CPluginNocterraParam(nullptr, 0));
    CGVAutoPtr<CGVImage> first(new CGVImage()), second(new CGVImage());
    EXPECT_EQ(param->SetResultImage(nullptr), E_FAIL);
    EXPECT_EQ(param->SetResultImage(first), S_OK);
    EXPECT_EQ(first->RefCount(), 2);
    // Setting the same picture again succeeds but must not count twice; at 3 references the
    // replacement below could not bring it back to 1.
    EXPECT_EQ(param->SetResultImage(first), S_OK) << "the picture it already holds";
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(param->SetResultImage(second), S_OK);
    // Replacing moves one reference: the first picture falls from 2 to 1 and the second rises from
    // 1 to 2.
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(second->RefCount(), 2);
    // The pointer is only lent. Nothing releases it here, and the count still falls to 1 once the
    // parameter goes.
    EXPECT_EQ(param->GetResultImage(), static_cast<IGVImage2*>(second.Get()));
    param = nullptr;
    EXPECT_EQ(second->RefCount(), 1);
}

TEST(LaunchParams, ParentWindowComesFromTheFrameOnlyForTheHostedPlugin)
{
    int storage = 0;
    // Declared before the parameter that keeps its address, so the frame is destroyed after it.
    CFakeHostFrame frame;
    frame.m_container = FakeElement(storage);
    CGVAutoPtr<CPluginNocterraParam> hosted(new CPluginNocterraParam(nullptr, 0, &frame));
    EXPECT_EQ(hosted->GetParentWindow(), frame.m_container);
    CGVAutoPtr<CPluginNocterraParam> frameless(new CPluginNocterraParam(nullptr, 0));
    EXPECT_EQ(frameless->GetParentWindow(), nullptr);

    CGVAutoPtr<CGVImage> image(new CGVImage());
    CGVAutoPtr<CPluginResultEditParam> edit(new CPluginResultEditParam(image, nullptr, 0));
    EXPECT_EQ(edit->GetParentWindow(), nullptr) << "the photo-edit plug-in runs its own window";
}

TEST(LaunchParams, EditParameterHandsOutItsPictureReferenced)
{
    CGVAutoPtr<CGVImage> image(new CGVImage());
    CGVAutoPtr<CFakeMediaSet> set(new CFakeMediaSet({L"/p/a.jpg"}));
    CGVAutoPtr<CPluginResultEditParam> edit(new CPluginResultEditParam(image, set, 0));
    // The edit parameter holds its own reference to the picture, and GetImage adds one more for
    // the caller, who has to release it.
    EXPECT_EQ(image->RefCount(), 2);
    IGVImage2* out = nullptr;
    ASSERT_EQ(edit->GetImage(&out), S_OK);
    EXPECT_EQ(out, static_cast<IGVImage2*>(image.Get()));
    EXPECT_EQ(image->RefCount(), 3);
    out->Release();
    EXPECT_EQ(edit->GetImage(nullptr), E_FAIL);
    IMediaInfoSet* outSet = nullptr;
    ASSERT_EQ(edit->GetMediaSet(&outSet, nullptr), S_OK);
    EXPECT_EQ(outSet->GetCount(), 1);
    outSet->Release();

    CGVAutoPtr<CPluginResultEditParam> none(new CPluginResultEditParam(nullptr, nullptr, 0));
    out = nullptr;
    EXPECT_EQ(none->GetImage(&out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // Dropping the parameter has to give back both the picture and the set; each count returns to
    // the test's own 1.
    edit = nullptr;
    EXPECT_EQ(image->RefCount(), 1);
    EXPECT_EQ(set->RefCount(), 1);
}

TEST(LaunchParams, EachAnswersItsOwnIdentifierAndIUnknownOnly)
{
    CGVAutoPtr<CPluginNocterraParam> hosted(new CPluginNocterraParam(nullptr, 0));
    CGVAutoPtr<CPluginResultEditParam> edit(new CPluginResultEditParam(nullptr, nullptr, 0));
    // One query per row: the object asked, the identifier, the result wanted and the pointer
    // expected back, which is null where the query is refused.
    struct Case {
        IUnknown* object;
        const IID& iid;
        HRESULT want;
        void* same;
    } cases[] = {
        {static_cast<IPluginNocterraLaunchParam*>(hosted), IID_IPluginNocterraLaunchParam, S_OK,
         static_cast<IPluginNocterraLaunchParam*>(hosted)},
        {static_cast<IPluginNocterraLaunchParam*>(hosted), IID_IUnknown, S_OK,
         static_cast<IPluginNocterraLaunchParam*>(hosted)},
        {static_cast<IPluginNocterraLaunchParam*>(hosted), IID_IRetaskaLaunchParam, E_FAIL, nullptr},
        {static_cast<IPluginNocterraLaunchParam*>(hosted), IID_IMediaInfoSet, E_FAIL, nullptr},
        {static_cast<IRetaskaLaunchParam*>(edit), IID_IRetaskaLaunchParam, S_OK,
         static_cast<IRetaskaLaunchParam*>(edit)},
        {static_cast<IRetaskaLaunchParam*>(edit), IID_IUnknown, S_OK,
         static_cast<IRetaskaLaunchParam*>(edit)},
        {static_cast<IRetaskaLaunchParam*>(edit), IID_IPluginNocterraLaunchParam, E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        // Starts null, so a refused query is also checked for leaving the output null.
        void* out = nullptr;
        EXPECT_EQ(c.object->QueryInterface(c.iid, &out), c.want);
        EXPECT_EQ(out, c.same);
        if (out)
            static_cast<IUnknown*>(out)->Release();
        // A null output pointer fails even for an identifier the object supports.
        EXPECT_EQ(c.object->QueryInterface(c.iid, nullptr), E_FAIL);
    }
    // Each successful query was released in the loop, so a count above 1 would mean a refused
    // query had kept a reference.
    EXPECT_EQ(hosted->RefCount(), 1);
    EXPECT_EQ(edit->RefCount(), 1);
}
