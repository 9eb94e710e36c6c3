// The picture tests register the photo-edit plug-in's routines as the plug-in does at start.
#include <gtest/gtest.h>

#include "photoedit/dib_funcs.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/picture_export.h"
#include "sharing/share_picture_funcs.h"

namespace {

class CRegisterPictureFuncs : public ::testing::Environment {
public:
    void SetUp() override
    {
        SharePictureFuncs funcs = {LoadPictureFitScreen, ExportPictureToFile, DestroyPicture, FreeDib};
        SharingSetPictureFuncs(&funcs);
    }
    void TearDown() override { SharingSetPictureFuncs(nullptr); }
};

const ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new CRegisterPictureFuncs);

} // namespace
