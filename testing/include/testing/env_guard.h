// Sets or unsets an environment variable for one scope and puts the old value back.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace nrtest {

class CEnvGuard {
public:
    // A null value unsets the variable.
    CEnvGuard(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    CEnvGuard(const char* name, const std::string& value) : CEnvGuard(name, value.c_str()) {}
    ~CEnvGuard()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    CEnvGuard(const CEnvGuard&) = delete;
    CEnvGuard& operator=(const CEnvGuard&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace nrtest
