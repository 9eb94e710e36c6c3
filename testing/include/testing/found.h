// Found: what a test looked up (an element, a window, a record) and goes on to use. A lookup
// that found nothing fails the test at the caller's line and throws, so that nothing uses the
// null pointer: the test framework takes the exception as that test's end and runs the next
// test, where the dereference would end the whole test program and hide every test after it.
// The failure is recorded before the throw because window procedures and event handlers catch
// what their callbacks throw.
#pragma once

#include <gtest/gtest.h>

#include <source_location>
#include <stdexcept>
#include <string>

namespace nrtest {

template <class T>
T* Found(T* found, const std::string& what = "",
         const std::source_location& where = std::source_location::current())
{
    if (!found) {
        const std::string text = "nothing found" + (what.empty() ? std::string() : " for " + what);
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text;
        throw std::runtime_error(text);
    }
    return found;
}

} // namespace nrtest
