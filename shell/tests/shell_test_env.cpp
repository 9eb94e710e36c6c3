// What every shell test process needs before its tests: the program's version identity, as
// the program registers it at start, so that the user data folder has its product levels.
#include <gtest/gtest.h>

#include "shell/win_main.h"

namespace {

class CShellTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RegisterProgramIdentity(); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CShellTestEnvironment());

} // namespace
