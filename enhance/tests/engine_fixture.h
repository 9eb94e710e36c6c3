// A fresh engine for every test, the failure hooks turned off after it, a progress log, and
// the check every stage test makes after a stage: no worker handle is left behind.
#pragma once

#include <gtest/gtest.h>

#include "engine.h"
#include "memory.h"
#include "stage_helpers.h"
#include "threads.h"

namespace ufxtest {

class CEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK);
        g_progressLog = &m_log;
    }
    void TearDown() override
    {
        g_progressLog = nullptr;
        UfxTestFailAllocation(0);
        UfxTestFailPrimitives(0, 0);
        EXPECT_EQ(UFX_Uninit(&m_engine), UFX_OK);
    }
    void ExpectHandlesClosed()
    {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(m_engine->workerThreads[i], nullptr);
            EXPECT_EQ(m_engine->workerEvents[i], nullptr);
        }
    }

    UfxEngine* m_engine = nullptr;
    SProgressLog m_log;
};

} // namespace ufxtest
