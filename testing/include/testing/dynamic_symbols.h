// The names a shared library exports, as `nm -D --defined-only` lists them: libraries and
// plug-ins must export exactly their entry functions.
#pragma once

#include <set>
#include <string>

namespace nrtest {

// Empty when nm cannot read the library.
std::set<std::string> DefinedDynamicSymbols(const std::string& library);

}  // namespace nrtest
