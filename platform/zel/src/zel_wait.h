// The timed wait shared by events and threads: a negative time-out waits without limit.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

template <class Predicate>
bool ZelWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& guard, int32_t timeoutMs,
                  Predicate done)
{
    if (timeoutMs < 0) {
        cv.wait(guard, done);
        return true;
    }
    return cv.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
}
