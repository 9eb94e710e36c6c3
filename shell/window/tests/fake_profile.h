// An in-memory IAPPProfile for the tests: two maps of "section/key" -> text.
#pragma once

#include <map>
#include <string>

#include "core/gv_object.h"
#include "plugin/app_framework.h"

namespace shelltest {

// Stands in for the profile service with two maps, which tests fill and inspect directly. Reads
// look in the application or the user map and fall back to the caller's default, while writes go
// to the user map alone. Both string getters share Copy, and SetUserInt goes through
// SetUserString, so the write counter and the failure switch cover both setters.
class CFakeProfile : public IAPPProfile, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()

    std::map<std::wstring, std::wstring> app;
    std::map<std::wstring, std::wstring> user;
    // Counts writes that were stored; one refused through failWrites is not included.
    int writes = 0;
    bool failWrites = false;

    // Joins the two parts with a slash, so tests address an entry as "MainFrame/StyleName".
    static std::wstring Key(const wchar_t* section, const wchar_t* key)
    {
        return std::wstring(section) + L"/" + key;
    }

    int GetAppInt(const wchar_t* section, const wchar_t* key, int defaultValue) override
    {
        auto it = app.find(Key(section, key));
        // A stored value must begin with a number, because std::stoi throws on other text.
        return it == app.end() ? defaultValue : std::stoi(it->second);
    }
    int GetAppString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                     int size) override
    {
        return Copy(app, section, key, defaultValue, buffer, size);
    }
    int GetUserInt(const wchar_t* section, const wchar_t* key, int defaultValue) override
    {
        auto it = user.find(Key(section, key));
        return it == user.end() ? defaultValue : std::stoi(it->second);
    }
    int GetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                      wchar_t* buffer, int size) override
    {
        return Copy(user, section, key, defaultValue, buffer, size);
    }
    int SetUserInt(const wchar_t* section, const wchar_t* key, int value) override
    {
        return SetUserString(section, key, std::to_wstring(value).c_str());
    }
    int SetUserString(const wchar_t* section, const wchar_t* key, const wchar_t* value) override
    {
        if (failWrites)
            return 0;
        ++writes;
        user[Key(section, key)] = value;
        return 1;
    }

private:
    static int Copy(const std::map<std::wstring, std::wstring>& m, const wchar_t* section, const wchar_t* key,
                    const wchar_t* defaultValue, wchar_t* buffer, int size)
    {
        auto it = m.find(Key(section, key));
        std::wstring v = it == m.end() ? (defaultValue ? defaultValue : L"") : it->second;
        // As the profile service answers: a value that does not fit empties the buffer and names
        // the size it needs.
        if (!buffer || size <= 0)
            return 0;
        // The terminator needs a place too: "Blue" fits a buffer of 5 and returns 4, while a size
        // of 4 empties the buffer and returns -5.
        if (static_cast<int>(v.size()) + 1 > size) {
            buffer[0] = 0;
            return -static_cast<int>(v.size() + 1);
        }
        wcscpy(buffer, v.c_str());
        return static_cast<int>(v.size());
    }
};

} // namespace shelltest
