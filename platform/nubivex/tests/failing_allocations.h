// While one of these lives, every allocation through operator new of at least `from` bytes, on
// any thread of the test process, throws std::bad_alloc.
#pragma once

#include <cstddef>

namespace nbxtest {

class CFailingAllocations {
public:
    explicit CFailingAllocations(size_t from);
    ~CFailingAllocations();
    CFailingAllocations(const CFailingAllocations&) = delete;
    CFailingAllocations& operator=(const CFailingAllocations&) = delete;
};

} // namespace nbxtest
