// main() of every test executable: runs the suite inside a private, temporary home folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

int main(int argc, char** argv)
{
    nrtest::MakePrivateHome("nocterra-test");
    ::testing::InitGoogleMock(&argc, argv);
    int rc = RUN_ALL_TESTS();
    nrtest::RemovePrivateHome();
    return rc;
}
