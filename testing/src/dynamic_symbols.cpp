// Reads a library's dynamic symbol table through nm.
#include "testing/dynamic_symbols.h"

#include <stdio.h>

namespace nrtest {

std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
    std::set<std::string> names;
    FILE* pipe = popen(("nm -D --defined-only '" + library + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        // "address type name"
        char address[64], kind[8], name[400];
        if (sscanf(line, "%63s %7s %399s", address, kind, name) == 3)
            names.insert(name);
    }
    if (pclose(pipe) != 0)
        names.clear();
    return names;
}

}  // namespace nrtest
