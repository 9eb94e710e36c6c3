// Temporary folders for tests, and the private home folder every test process runs in.
#pragma once

#include <filesystem>
#include <string>

namespace nrtest {

// A fresh folder under the process's temporary home, removed with everything in it on
// destruction (RemoveTree).
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Path of a child entry (not created).
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // Writes a file below the folder (creating parent folders) and answers its path.
    std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path m_path;
};

// Removes `root` and everything in it, making each folder in it writable first. Nothing is
// done through a link: links are removed as links, and what they lead to (a file outside,
// a device) is left exactly as it was.
void RemoveTree(const std::filesystem::path& root);

// The home folder the test process runs in: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR, TMPDIR and NOCTERRA_HKLM_ROOT all point
// inside it, so no test touches the real home folder.
const std::filesystem::path& TestHome();
// Makes that folder ("<prefix>-XXXXXX" in the temporary folder) and points the variables into
// it; the test main does this, a benchmark's main too. NOCTERRA_KEEP_TEST_HOME keeps it.
void MakePrivateHome(const char* prefix);
void RemovePrivateHome();

// A file of the source tree, for fixtures kept beside the tests.
std::filesystem::path SourcePath(const std::string& relative);

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Leaves a Unix socket file at `path` (bound, then closed); false when it cannot.
bool MakeSocketFile(const std::filesystem::path& path);

} // namespace nrtest
