// Shared by the SQLite layer's tests: opening a database, reading one value, and asking the
// sqlite3 command-line tool about a file written here.
#pragma once

#include <stdio.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/gv_sqlite_command.h"
#include "core/gv_sqlite_connection.h"

namespace gvsqtest {

using namespace Galvane3;

inline CGVAutoPtr<IGVSQConnection> OpenDatabase(const std::filesystem::path& path, bool logicalNoCase = false)
{
    CGVAutoPtr<IGVSQConnection> connection(new CGVSQConnection());
    if (logicalNoCase) {
        EXPECT_EQ(connection->EnableLogicalNoCase(), S_OK);
    }
    EXPECT_EQ(connection->Open(path.wstring().c_str(), L"", L""), S_OK);
    return connection;
}

// The first column of the first row as an integer; `fallback` when there is none.
template <class Connection>
INT64 QueryInt64(Connection* connection, const wchar_t* sql, INT64 fallback = -999)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    INT64 value = fallback;
    if (SUCCEEDED(connection->ExecuteWithResult(sql, &rows)) && !rows->IsEOF())
        rows->GetInt64(0, &value);
    return value;
}

template <class Connection> std::wstring QueryText(Connection* connection, const wchar_t* sql)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    wchar_t buffer[512] = L"<none>";
    int size = 512;
    if (SUCCEEDED(connection->ExecuteWithResult(sql, &rows)) && !rows->IsEOF())
        rows->GetText(0, buffer, &size);
    return buffer;
}

// What the sqlite3 command-line tool prints for `sql` on the file; an independent reader.
inline std::string SqliteShell(const std::filesystem::path& path, const std::string& sql)
{
    std::string command = "sqlite3 '" + path.string() + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace gvsqtest
