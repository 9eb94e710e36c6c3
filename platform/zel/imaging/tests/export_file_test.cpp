// The file an export writes beside its target: names of the longest legal length, for the
// unnamed file and for the named one of file systems without unnamed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "file_stream.h"
#include "test_support.h"
#include "testing/temp_dir.h"

using namespace zeltest;

namespace {

std::set<std::string> Names(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

ZELPICTURE* SmallPicture()
{
    return Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_FIT, 32, 32));
}

// Writes `bytes` through a sibling file of `path` and commits it.
bool WriteSibling(const std::string& path, const std::string& bytes, bool unnamed)
{
    zel::CSiblingFile file;
    ZELSTREAM* stream = zel::CreateSiblingWriteStream(path, file, unnamed);
    if (!stream)
        return false;
    bool ok = stream->write(stream, bytes.data(), LONG(bytes.size())) == LONG(bytes.size());
    ok = zel::CloseFileStream(stream) && ok;
    ok = ok && zel::CommitSiblingFile(file);
    zel::DiscardSiblingFile(file);
    return ok;
}

TEST(ExportFile, NamesOfUpTo255BytesAreSavedAndReplaced)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = SmallPicture();
    ASSERT_NE(picture, nullptr);
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    for (size_t length : {size_t(200), size_t(248), size_t(251), size_t(255)}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const std::filesystem::path path = dir / name;
        for (int time = 0; time < 2; ++time) { // a new file, then one replaced
            ASSERT_EQ(zelExportImage(nullptr, WidePath(path).c_str(), picture, &options), ZEL_OK)
                << length << " bytes, time " << time;
            ZELPICTURE* back = Import(path, Request(ZEL_IMPORT_HEADER));
            EXPECT_NE(back, nullptr);
            zelDestroyPicture(back);
        }
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
        std::filesystem::remove(path);

        // The short named temporary of file systems without unnamed files.
        for (const char* bytes : {"first", "second"}) {
            ASSERT_TRUE(WriteSibling(path.string(), bytes, false)) << length;
            std::vector<BYTE> now = ReadBytes(path);
            EXPECT_EQ(std::string(now.begin(), now.end()), bytes);
        }
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
        std::filesystem::remove(path);
    }
    zelDestroyPicture(picture);
}

} // namespace
