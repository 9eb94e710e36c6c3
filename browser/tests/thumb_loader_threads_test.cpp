// The thumbnail decoder and the thumbnail loader over real folders: the order photos are read
// in, what is released far from the visible range, a scroll while the reader drains, a folder
// change during a decode, and the metadata cache on a second browse (rows accepted, replaced
// or left alone).
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "browser/db_file_op.h"
#include "browser/image_load_tools.h"
#include "browser/my_db_mgr.h"
#include "browser/thumb_decoders.h"
#include "browser/thumb_loader.h"
#include "db_cache_fixtures.h"
#include "media_set_test_host.h"

namespace fs = std::filesystem;
using namespace msettest;
using namespace Galvane3;

namespace {

// A gradient JPEG of the size, made once per size and process.
const fs::path& Picture(int width, int height)
{
    static nrtest::CTempDir store;
    static std::map<std::pair<int, int>, fs::path> made;
    auto key = std::make_pair(width, height);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    fs::path file = store / ("g" + std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    Run("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
        " gradient:red-blue -quality 92 " + Quote(file));
    return made[key] = file;
}

// `count` hard links of the picture named p0000.jpg, p0001.jpg, ...
void FillFolder(const fs::path& folder, int count, const fs::path& picture)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "p%04d.jpg", i);
        fs::create_hard_link(picture, folder / name);
    }
}

// The current set's photos in set order, each referenced.
struct CSnapshot {
    explicit CSnapshot(CMediaSetMgr* manager) { manager->GetCurrentSet()->AppendTo(items); }
    ~CSnapshot() { ReleaseMediaInfoArray(items); }
    int IndexOf(const std::wstring& path) const
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (path == items[i]->GetPath().GetString())
                return static_cast<int>(i);
        return -1;
    }
    CMediaInfoArray items;
};

// The order the reader is to take the photos of a range in: the range, up to 512 below it,
// then up to 512 above it, nearest first.
std::vector<int> ExpectedOrder(int first, int last, int n)
{
    std::vector<int> order;
    for (int i = std::max(first, 0); i <= std::min(last, n - 1); ++i)
        order.push_back(i);
    for (int i = last + 1; i <= std::min(last + THUMB_PREFETCH_SPAN, n - 1); ++i)
        order.push_back(i);
    for (int i = first - 1; i >= std::max(first - THUMB_PREFETCH_SPAN, 0); --i)
        order.push_back(i);
    return order;
}

// The set indexes of the photos announced ready, in order of announcement.
std::vector<int> Announced(const CRecordingObserver& observer, const CSnapshot& set, size_t from = 0)
{
    std::vector<int> order;
    for (size_t i = from; i < observer.m_heard.size(); ++i)
        if (observer.m_heard[i].code == MEDIASET_NOTIFY_THUMB_READY)
            order.push_back(set.IndexOf(observer.m_heard[i].file));
    return order;
}

// Thousands of decodes: long enough for a build under ThreadSanitizer.
const std::chrono::seconds kLongWait(500);

// The second browse's folder: 2,000 photos; under ThreadSanitizer, whose decodes are some
// hundred times slower, fewer, so that the suite stays within its time limit.
#if defined(__SANITIZE_THREAD__)
const int kBrowsePhotos = 200;
#else
const int kBrowsePhotos = 2000;
#endif

// The number of photos announced ready since entry `from`.
size_t ReadyCount(const CRecordingObserver& observer, size_t from)
{
    size_t count = 0;
    for (size_t i = from; i < observer.m_heard.size(); ++i)
        count += observer.m_heard[i].code == MEDIASET_NOTIFY_THUMB_READY;
    return count;
}

class ThumbLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Picture(400, 300).empty()) << "ImageMagick's convert is needed"; }
};

// A JPEG's embedded thumbnail of the frame's shape stands in for the picture (its own size
// shows it was taken: a fit would give 160 x 120); a wide frame's letterboxed 160 x 120 does not.
TEST_F(ThumbLoaderTest, AnEmbeddedThumbnailOfTheFramesShapeIsTaken)
{
    nrtest::CTempDir dir;
    struct Case {
        const char* name;
        int width, height, thumbWidth, thumbHeight;
        LONG expectedWidth, expectedHeight;
    } cases[] = {
        {"same shape", 800, 600, 150, 112, 150, 112},
        {"letterboxed into another shape", 800, 450, 160, 120, 160, 90},
        {"too small to stand in", 800, 600, 100, 75, 160, 120},
    };
    CImageLoadTools tools;
    SIZE wanted{THUMB_WIDTH, THUMB_HEIGHT};
    for (const Case& c : cases) {
        fs::path photo = dir / (std::string(c.name) + ".jpg"), thumb = dir / "thumb.jpg";
        ASSERT_EQ(std::system(("convert -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                               " xc:'#305070' '" + photo.string() + "' && convert -size " +
                               std::to_string(c.thumbWidth) + "x" + std::to_string(c.thumbHeight) +
                               " xc:'#C04020' '" + thumb.string() +
                               "' && exiftool -q -overwrite_original -Make=Vantor '-ThumbnailImage<=" +
                               thumb.string() + "' '" + photo.string() + "'")
                                  .c_str()),
                  0)
            << "ImageMagick and exiftool are needed";
        CGVAutoPtr<IGVImage2> image;
        ASSERT_EQ(tools.LoadThumbnail(photo.wstring().c_str(), &image, nullptr, nullptr, &wanted), S_OK)
            << c.name;
        LONG size[2] = {};
        image->GetSize(size);
        EXPECT_EQ(size[0], c.expectedWidth) << c.name;
        EXPECT_EQ(size[1], c.expectedHeight) << c.name;
    }
}

TEST_F(ThumbLoaderTest, LoadThumbnailRefusesBadArgumentsAndFitsThePicture)
{
    nrtest::CTempDir dir;
    fs::path broken = dir.WriteFile("broken.jpg", "not a picture");
    CImageLoadTools tools;
    SIZE wanted{THUMB_WIDTH, THUMB_HEIGHT};
    CGVAutoPtr<IGVImage2> held = dbtest::Thumb("x");

    struct Case {
        const char* name;
        std::wstring path;
        bool nullOut;
        bool outHeld;
    } refused[] = {
        {"null path", L"", false, false},
        {"empty path", L"", false, false},
        {"null out", Picture(400, 300).wstring(), true, false},
        {"out already holds an image", Picture(400, 300).wstring(), false, true},
        {"missing file", (dir / "absent.jpg").wstring(), false, false},
        {"corrupt file", broken.wstring(), false, false},
    };
    for (const Case& c : refused) {
        IGVImage2* out = c.outHeld ? held.Get() : nullptr;
        const wchar_t* path = std::string(c.name) == "null path" ? nullptr : c.path.c_str();
        HRESULT hr = tools.LoadThumbnail(path, c.nullOut ? nullptr : &out, nullptr, nullptr, &wanted);
        EXPECT_TRUE(FAILED(hr)) << c.name;
        if (!c.outHeld) {
            EXPECT_EQ(out, nullptr) << c.name;
        }
    }

    struct Fit {
        int width, height;
        LONG thumbWidth, thumbHeight;
    } fits[] = {{400, 300, 160, 120}, {300, 400, 90, 120}, {800, 200, 160, 40}};
    for (const Fit& f : fits) {
        CGVAutoPtr<IGVImage2> image;
        ASSERT_EQ(tools.LoadThumbnail(Picture(f.width, f.height).wstring().c_str(), &image, nullptr, nullptr,
                                      &wanted),
                  S_OK);
        ASSERT_TRUE(image);
        LONG size[2] = {};
        image->GetSize(size);
        EXPECT_EQ(image->GetType(), GVIMAGE_TYPE_FILE);
        EXPECT_EQ(size[0], f.thumbWidth) << f.width << " x " << f.height;
        EXPECT_EQ(size[1], f.thumbHeight) << f.width << " x " << f.height;
        EXPECT_GT(image->GetDataSize(), 0u);
    }

    // A decode its callback cancels answers E_ABORT and gives no image.
    CGVAutoPtr<IGVImage2> image;
    auto cancel = [](LONG, void*) -> LONG { return E_ABORT; };
    EXPECT_EQ(tools.LoadThumbnail(Picture(400, 300).wstring().c_str(), &image, cancel, nullptr, &wanted),
              E_ABORT);
    EXPECT_FALSE(image);
}

// An empty folder posts nothing; otherwise photos are read in the order of the range asked
// for: with first 0 nothing above it, with last n - 1 nothing below it.
TEST_F(ThumbLoaderTest, RangesAreReadInOrderAndAnEmptyFolderPostsNothing)
{
    nrtest::CTempDir dir;
    fs::path empty = dir / "empty";
    fs::create_directories(empty);
    fs::path folder = dir / "thirty";
    FillFolder(folder, 30, Picture(160, 120));

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
    CThumbLoader* loader = rig.Manager()->GetThumbLoader();
    ASSERT_NE(loader, nullptr);

    ASSERT_TRUE(rig.ShowFolders({empty}, observer));
    loader->PrepareVisibleThumbs(0, 10);
    rig.PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(loader->GetCurrentList(), -1);
    EXPECT_EQ(observer->CountOf(MEDIASET_NOTIFY_THUMB_READY), 0);

    struct Case {
        int first, last;
    } cases[] = {{10, 14}, {0, 29}, {25, 29}, {0, 3}, {-5, 40}};
    for (const Case& c : cases) {
        // Another folder and back: fresh records without thumbnails.
        ASSERT_TRUE(rig.ShowFolders({dir / "absent"}, observer));
        ASSERT_TRUE(rig.ShowFolders({folder}, observer));
        CSnapshot set(rig.Manager());
        ASSERT_EQ(set.items.size(), 30u);
        size_t from = observer->m_heard.size();
        std::vector<int> expected = ExpectedOrder(c.first, c.last, 30);
        loader->PrepareVisibleThumbs(c.first, c.last);
        ASSERT_TRUE(rig.PumpUntil([&] { return ReadyCount(*observer, from) >= expected.size(); }));
        rig.PumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(Announced(*observer, set, from), expected) << c.first << ".." << c.last;
        for (int i : expected)
            EXPECT_EQ(set.items[i]->GetThumbState(), STATE_READY) << i;

        // Everything asked for is there: the same range again finds nothing to do.
        size_t again = observer->m_heard.size();
        LONG current = loader->GetCurrentList();
        loader->PrepareVisibleThumbs(c.first, c.last);
        rig.PumpFor(std::chrono::milliseconds(50));
        EXPECT_EQ(Announced(*observer, set, again).size(), 0u);
        EXPECT_EQ(loader->GetCurrentList(), current);
    }
}

// The decoders behind the reader: every picture comes back to the path it was asked for,
// whatever order the threads finish in (large and small pictures mixed); a cancelled decode
// answers E_ABORT; decoders that go with jobs still queued leave none of them unanswered.
TEST_F(ThumbLoaderTest, DecodersAnswerEachJobWithItsOwnPicture)
{
    const fs::path& wide = Picture(2400, 800);
    const fs::path& small = Picture(400, 300);
    ASSERT_FALSE(wide.empty());
    CImageLoadTools tools;
    {
        CThumbDecoders decoders(&tools, nullptr, nullptr, 4);
        ASSERT_EQ(decoders.GetThreadCount(), 4);
        std::vector<std::shared_ptr<CThumbDecoders::CJob>> jobs;
        for (int i = 0; i < 24; ++i)
            jobs.push_back(decoders.Submit((i % 3 ? small : wide).wstring().c_str()));
        for (int i = 0; i < 24; ++i) {
            ASSERT_TRUE(jobs[i]);
            CGVAutoPtr<IGVImage2> image;
            ASSERT_EQ(decoders.Wait(*jobs[i], &image), S_OK) << i;
            ASSERT_TRUE(image) << i;
            LONG size[2] = {};
            image->GetSize(size);
            EXPECT_EQ(size[0], 160) << i;
            EXPECT_EQ(size[1], i % 3 ? 120 : 53) << i;
        }
    }
    {
        CThumbDecoders decoders(
            &tools, [](LONG, void*) -> LONG { return E_ABORT; }, nullptr, 2);
        auto job = decoders.Submit(Picture(8000, 6000).wstring().c_str());
        ASSERT_TRUE(job);
        CGVAutoPtr<IGVImage2> image;
        EXPECT_EQ(decoders.Wait(*job, &image), E_ABORT);
        EXPECT_FALSE(image);
    }
    std::vector<std::shared_ptr<CThumbDecoders::CJob>> left;
    {
        CThumbDecoders decoders(&tools, nullptr, nullptr, 1);
        for (int i = 0; i < 6; ++i)
            left.push_back(decoders.Submit(wide.wstring().c_str()));
    }
    for (const auto& job : left) {
        ASSERT_TRUE(job);
        EXPECT_TRUE(job->finished);
        EXPECT_TRUE(job->result == S_OK || job->result == E_ABORT) << std::hex << job->result;
    }
    // Without a count, one decoder per usable core.
    CThumbDecoders machine(&tools, nullptr, nullptr);
    EXPECT_EQ(machine.GetThreadCount(), CThumbDecoders::UsableCores());
    EXPECT_GE(machine.GetThreadCount(), 1);
}

// Thumbnails more than 512 places from the visible range are released, the rest kept.
TEST_F(ThumbLoaderTest, ThumbnailsBeyond512EachSideAreReleased)
{
    const int n = 1200;
    nrtest::CTempDir dir;
    fs::path folder = dir / "many";
    FillFolder(folder, n, Picture(160, 120));
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
    CThumbLoader* loader = rig.Manager()->GetThumbLoader();
    CGVAutoPtr<IGVImage2> thumb = dbtest::Thumb("thumb");

    struct Case {
        int first, last;
        int keptFrom, keptTo; // inclusive
    } cases[] = {
        {600, 610, 88, 1122}, // released: 0..87 and 1123..1199
        {0, 20, 0, 532},      {1100, 1199, 588, 1199}, {0, n - 1, 0, n - 1},
        {512, 687, 0, 1199},  {513, 687, 1, 1199},     {514, 686, 2, 1198},
    };
    for (const Case& c : cases) {
        for (CMediaInfo* photo : set.items) {
            photo->SetThumbnail(thumb);
            photo->SetThumbState(STATE_READY);
        }
        loader->RemoveUselessThumbs(c.first, c.last);
        for (int i = 0; i < n; ++i) {
            bool kept = i >= c.keptFrom && i <= c.keptTo;
            CGVAutoPtr<IGVImage2> held;
            EXPECT_EQ(set.items[i]->GetThumbState(), kept ? STATE_READY : STATE_NONE)
                << c.first << ".." << c.last << " photo " << i;
            EXPECT_EQ(set.items[i]->GetThumbnail(&held), kept ? 1 : 0)
                << c.first << ".." << c.last << " photo " << i;
        }
    }
}

// A scroll while the reader drains: the older list stops after its current photo and the
// new range is read in its own order, at most 512 below and above it.
TEST_F(ThumbLoaderTest, ScrollingMidDrainSwitchesLists)
{
    const int n = 1400;
    nrtest::CTempDir dir;
    fs::path folder = dir / "many";
    FillFolder(folder, n, Picture(160, 120));
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
    CThumbLoader* loader = rig.Manager()->GetThumbLoader();

    loader->PrepareVisibleThumbs(0, 9); // 0..521
    ASSERT_TRUE(rig.PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_THUMB_READY) >= 5; }));
    loader->PrepareVisibleThumbs(800, 809); // 800..1321, then 799..288
    std::vector<int> expected = ExpectedOrder(800, 809, n);
    auto allRead = [&] {
        for (int i : expected)
            if (set.items[i]->GetThumbState() != STATE_READY)
                return false;
        return true;
    };
    ASSERT_TRUE(rig.PumpUntil(allRead, kLongWait));
    rig.PumpFor(std::chrono::milliseconds(100));

    // Photos the older list never had come exactly in the new order.
    std::vector<int> newOnly;
    for (int i : Announced(*observer, set))
        if (i > 521)
            newOnly.push_back(i);
    std::vector<int> expectedNewOnly;
    for (int i : expected)
        if (i > 521)
            expectedNewOnly.push_back(i);
    EXPECT_EQ(newOnly, expectedNewOnly);

    // The older drain stopped: photos above the new range's reach stayed unread.
    int readAbove = 0;
    for (int i = 0; i < 288; ++i)
        readAbove += set.items[i]->GetThumbState() == STATE_READY;
    EXPECT_LT(readAbove, 288);
    for (int i = 1322; i < n; ++i)
        EXPECT_EQ(set.items[i]->GetThumbState(), STATE_NONE) << i;
    EXPECT_EQ(loader->GetTaskCount(0) + loader->GetTaskCount(1), 0);
}

// A folder change during a decode cancels it: the photo ends without thumbnail and is still
// announced.
TEST_F(ThumbLoaderTest, AFolderChangeMidDecodeCancelsIt)
{
    nrtest::CTempDir dir;
    fs::path folder = dir / "big";
    fs::create_directories(folder);
    const fs::path& big = Picture(8000, 6000);
    ASSERT_FALSE(big.empty());
    fs::create_hard_link(big, folder / "big.jpg");
    fs::path other = dir / "other";
    fs::create_directories(other);

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), 1u);
    CMediaInfo* photo = set.items[0];

    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, 0);
    ASSERT_TRUE(rig.PumpUntil([&] { return photo->GetThumbState() == STATE_BUSY; }));
    rig.Manager()->ChangeFolder(Folders({other}));
    ASSERT_TRUE(rig.PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_THUMB_READY) == 1; }));
    // The new folder's GROUPED may come in the same pump, before or after it.
    auto ready = std::find_if(observer->m_heard.begin(), observer->m_heard.end(),
                              [](const Heard& h) { return h.code == MEDIASET_NOTIFY_THUMB_READY; });
    ASSERT_NE(ready, observer->m_heard.end());
    EXPECT_EQ(ready->file, (folder / "big.jpg").wstring());
    EXPECT_EQ(photo->GetThumbState(), STATE_NONE);
    CGVAutoPtr<IGVImage2> held;
    EXPECT_EQ(photo->GetThumbnail(&held), 0);
}

std::string Count(const fs::path& db, const std::string& where = "")
{
    return dbtest::Sqlite3(db,
                           "SELECT count(*) FROM tblFile" + (where.empty() ? "" : " WHERE " + where) + ";");
}

std::string PathIs(const fs::path& file)
{
    return "FilePath='" + file.string() + "'";
}

// The photo's frame as its information holds it.
std::pair<int, int> FrameOf(CMediaInfo* photo)
{
    tagPHOTO_INFO info;
    photo->GetPhotoInfo(&info);
    return {info.nWidth, info.nHeight};
}

// Asks for the thumbnails of the first `n` photos and waits until they are announced.
bool ReadThumbs(CBrowserRig& rig, const CRecordingObserver& observer, int n)
{
    size_t from = observer.m_heard.size();
    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, n - 1);
    return rig.PumpUntil([&] { return ReadyCount(observer, from) == static_cast<size_t>(n); });
}

// The second browse of 2,000 photos takes every thumbnail from the cache: the files are
// replaced by bytes that cannot be decoded (same size and time) and still every photo shows.
// A row whose frame is 0 or whose size column lies is deleted and the photo decoded again; a
// row without thumbnail is decoded but kept; a 100-character model is read back whole. The
// UI thread releases thumbnails all through the first browse: every decoded photo still
// reaches the cache.
TEST_F(ThumbLoaderTest, ASecondBrowseDecodesNothing)
{
    const int n = kBrowsePhotos;
    nrtest::CTempDir dir;
    fs::path data = dir / "data";
    fs::create_directories(data);
    fs::path db = data / "NocterraNR_1_2.db";
    fs::path folder = dir / "photos";
    fs::path source = dir / "source.jpg";
    fs::copy_file(Picture(160, 120), source);
    FillFolder(folder, n, source);
    fs::path empty = dir / "empty";
    fs::create_directories(empty);

    CBrowserRig rig;
    rig.m_host->m_userDataRoot = data.wstring();
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CThumbLoader* loader = rig.Manager()->GetThumbLoader();
    {
        CSnapshot set(rig.Manager());
        ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
        loader->PrepareVisibleThumbs(0, n - 1);
        ASSERT_TRUE(rig.PumpUntil(
            [&] {
                rig.Manager()->GetCurrentSet()->ReleaseThumbsInRange(n - 1, 0);
                return observer->CountOf(MEDIASET_NOTIFY_THUMB_READY) >= n;
            },
            kLongWait));
    }
    ASSERT_EQ(rig.View()->IsDBMgrCreated(), 1);
    ASSERT_NE(rig.View()->GetDBMgr()->GetConnection(), nullptr);

    // Leaving the folder writes what is queued.
    ASSERT_TRUE(rig.ShowFolders({empty}, observer));
    ASSERT_TRUE(rig.PumpUntil([&] { return Count(db) == std::to_string(n); }, kLongWait)) << Count(db);
    EXPECT_EQ(Count(db, "FrameWidth=160 AND FrameHeight=120 AND ThumbImageWidth=160 AND ThumbImageHeight=120 "
                        "AND ThumbDataSize>0 AND ThumbDataSize=length(ThumbData)"),
              std::to_string(n));

    // Same size and time, bytes that cannot be decoded.
    auto time = fs::last_write_time(source);
    auto size = fs::file_size(source);
    {
        std::fstream out(source, std::ios::in | std::ios::out | std::ios::binary);
        out << std::string(size, 'x');
    }
    fs::last_write_time(source, time);
    ASSERT_EQ(fs::file_size(source), size);
    CImageLoadTools tools;
    CGVAutoPtr<IGVImage2> probe;
    SIZE wanted{THUMB_WIDTH, THUMB_HEIGHT};
    ASSERT_TRUE(FAILED(tools.LoadThumbnail(source.wstring().c_str(), &probe, nullptr, nullptr, &wanted)));

    fs::path zeroFrame = folder / "p0005.jpg", noThumb = folder / "p0006.jpg",
             longModel = folder / "p0007.jpg", badSize = folder / "p0008.jpg";
    std::string sql = "UPDATE tblFile SET FrameWidth=0 WHERE " + PathIs(zeroFrame) +
                      "; UPDATE tblFile SET ThumbData=NULL, ThumbDataSize=0, ThumbMaskData=NULL, "
                      "ThumbMaskDataSize=0 WHERE " +
                      PathIs(noThumb) + "; UPDATE tblFile SET CameraModel='" + std::string(100, 'M') +
                      "' WHERE " + PathIs(longModel) +
                      "; UPDATE tblFile SET ThumbDataSize=ThumbDataSize+1 WHERE " + PathIs(badSize) + ";";
    ASSERT_TRUE(msettest::Run("sqlite3 " + Quote(db) + " \"" + sql + "\""));

    size_t from = observer->m_heard.size();
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
    loader->PrepareVisibleThumbs(0, n - 1);
    ASSERT_TRUE(
        rig.PumpUntil([&] { return ReadyCount(*observer, from) >= static_cast<size_t>(n); }, kLongWait));

    std::set<std::wstring> decodedAgain = {zeroFrame.wstring(), noThumb.wstring(), badSize.wstring()};
    for (CMediaInfo* photo : set.items) {
        bool again = decodedAgain.count(photo->GetPath().GetString()) > 0;
        ASSERT_EQ(photo->GetThumbState(), again ? STATE_NONE : STATE_READY) << photo->GetPath().GetString();
        if (again)
            continue;
        CGVAutoPtr<IGVImage2> thumb;
        ASSERT_EQ(photo->GetThumbnail(&thumb), 1);
        LONG thumbSize[2] = {};
        thumb->GetSize(thumbSize);
        EXPECT_EQ(thumbSize[0], 160);
        EXPECT_EQ(thumbSize[1], 120);
    }
    EXPECT_EQ(Count(db, PathIs(zeroFrame)), "0");
    EXPECT_EQ(Count(db, PathIs(badSize)), "0");
    EXPECT_EQ(Count(db, PathIs(noThumb)), "1");
    EXPECT_EQ(Count(db, PathIs(longModel)), "1");
    EXPECT_EQ(Count(db), std::to_string(n - 2));
}

// A row the case-blind key finds for a path that differs in case belongs to another file:
// the photo is decoded and the row stays as it was.
TEST_F(ThumbLoaderTest, ARowOfAnotherCaseIsNeitherUsedNorDeleted)
{
    nrtest::CTempDir dir;
    fs::path data = dir / "data";
    fs::create_directories(data);
    fs::path db = data / "NocterraNR_1_2.db";
    fs::path folder = dir / "photos";
    fs::create_directories(folder);
    fs::copy_file(Picture(400, 300), folder / "Shot.jpg");
    fs::path empty = dir / "empty";
    fs::create_directories(empty);

    CBrowserRig rig;
    rig.m_host->m_userDataRoot = data.wstring();
    CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
    observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, 0);
    ASSERT_TRUE(rig.PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_THUMB_READY) == 1; }));
    ASSERT_TRUE(rig.ShowFolders({empty}, observer));
    ASSERT_TRUE(rig.PumpUntil([&] { return Count(db) == "1"; }));

    // Another file under the name in other letters, of the row's size and time, whose bytes
    // cannot be decoded: only the row could give it a thumbnail.
    auto time = fs::last_write_time(folder / "Shot.jpg");
    auto size = fs::file_size(folder / "Shot.jpg");
    fs::remove(folder / "Shot.jpg");
    std::ofstream(folder / "shot.jpg", std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(folder / "shot.jpg", time);
    std::string before = dbtest::Sqlite3(db, "SELECT FilePath, hex(ThumbData) FROM tblFile;");

    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), 1u);
    size_t from = observer->m_heard.size();
    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, 0);
    ASSERT_TRUE(rig.PumpUntil([&] { return ReadyCount(*observer, from) == 1; }));
    EXPECT_EQ(set.items[0]->GetThumbState(), STATE_NONE);
    EXPECT_EQ(dbtest::Sqlite3(db, "SELECT FilePath, hex(ThumbData) FROM tblFile;"), before);
    EXPECT_EQ(Count(db, PathIs(folder / "Shot.jpg")), "1");
}

// A photo folder, the data root of its metadata cache and an empty folder to leave to (leaving
// writes what is queued).
struct CCachedFolder {
    CCachedFolder()
    {
        fs::create_directories(data);
        fs::create_directories(empty);
    }
    // The rig's cache in the data root; the observer hears grouping and thumbnails.
    CGVAutoPtr<CRecordingObserver> Attach(CBrowserRig& rig) const
    {
        rig.m_host->m_userDataRoot = data.wstring();
        CGVAutoPtr<CRecordingObserver> observer = new CRecordingObserver();
        observer->Listen(rig.Manager(), {MEDIASET_NOTIFY_GROUPED, MEDIASET_NOTIFY_THUMB_READY});
        return observer;
    }
    // Reads the shown folder's `n` thumbnails, leaves the folder and waits for its `n` rows.
    ::testing::AssertionResult ReadAndLeave(CBrowserRig& rig, CRecordingObserver* observer, int n) const
    {
        size_t from = observer->m_heard.size();
        rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, n - 1);
        if (!rig.PumpUntil([&] { return ReadyCount(*observer, from) == static_cast<size_t>(n); }))
            return ::testing::AssertionFailure() << "thumbnails not read";
        if (!rig.ShowFolders({empty}, observer) ||
            !rig.PumpUntil([&] { return Count(db) == std::to_string(n); }))
            return ::testing::AssertionFailure() << "rows not written: " << Count(db);
        return ::testing::AssertionSuccess();
    }
    // A start that reads the folder's `n` thumbnails into the cache and ends.
    ::testing::AssertionResult CacheFolder(int n) const
    {
        CBrowserRig rig;
        CGVAutoPtr<CRecordingObserver> observer = Attach(rig);
        if (!rig.ShowFolders({folder}, observer))
            return ::testing::AssertionFailure() << "folder not shown";
        return ReadAndLeave(rig, observer, n);
    }
    // A next start on the folder, shown and parsed; the grid has asked for no thumbnail yet.
    CGVAutoPtr<CRecordingObserver> StartAgain(CBrowserRig& rig) const
    {
        CGVAutoPtr<CRecordingObserver> observer = Attach(rig);
        EXPECT_TRUE(rig.ShowFolders({folder}, observer));
        return observer;
    }
    nrtest::CTempDir dir;
    fs::path data = dir / "data";
    fs::path db = data / "NocterraNR_1_2.db";
    fs::path folder = dir / "photos";
    fs::path empty = dir / "empty";
};

// The next start on a cached folder of one photo, parsed.
struct COnePhotoStart {
    explicit COnePhotoStart(const CCachedFolder& f) : observer(f.StartAgain(rig)), set(rig.Manager()) {}
    CMediaInfo* Photo() const { return set.items.size() == 1 ? set.items[0] : nullptr; }
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer;
    CSnapshot set;
};

// A cached thumbnail whose bytes were damaged while its size columns still agree is no hit:
// the row is dropped and the photo decoded again (and cached afresh), never left a blank tile.
TEST_F(ThumbLoaderTest, ACachedThumbnailThatDoesNotDecodeIsDecodedAgain)
{
    CCachedFolder f;
    const fs::path &db = f.db, &folder = f.folder, &empty = f.empty;
    FillFolder(folder, 3, Picture(400, 300));
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = f.Attach(rig);
    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    ASSERT_TRUE(f.ReadAndLeave(rig, observer, 3));

    fs::path damaged = folder / "p0001.jpg";
    std::string good =
        dbtest::Sqlite3(db, "SELECT hex(ThumbData) FROM tblFile WHERE " + PathIs(damaged) + ";");
    ASSERT_TRUE(msettest::Run("sqlite3 " + Quote(db) +
                              " \"UPDATE tblFile SET ThumbData=zeroblob(ThumbDataSize) WHERE " +
                              PathIs(damaged) + ";\""));
    ASSERT_EQ(Count(db, PathIs(damaged) + " AND ThumbDataSize=length(ThumbData)"), "1");

    ASSERT_TRUE(rig.ShowFolders({folder}, observer));
    CSnapshot set(rig.Manager());
    size_t from = observer->m_heard.size();
    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, 2);
    ASSERT_TRUE(rig.PumpUntil([&] { return ReadyCount(*observer, from) == 3; }));
    CMediaInfo* photo = set.items[set.IndexOf(damaged.wstring())];
    ASSERT_EQ(photo->GetThumbState(), STATE_READY);
    CGVAutoPtr<IGVImage2> thumb;
    ASSERT_EQ(photo->GetThumbnail(&thumb), 1);
    EXPECT_TRUE(CImageLoadTools::ThumbnailDecodes(thumb.Get()));

    // Leaving the folder writes the fresh row.
    ASSERT_TRUE(rig.ShowFolders({empty}, observer));
    ASSERT_TRUE(rig.PumpUntil([&] { return Count(db, PathIs(damaged)) == "1"; }));
    EXPECT_EQ(dbtest::Sqlite3(db, "SELECT hex(ThumbData) FROM tblFile WHERE " + PathIs(damaged) + ";"), good);
}

// A photo decoded while the parse thread still holds its information (its info state busy):
// the copy handed to the cache must still carry the frame size, else its row is refused on
// the next browse and the photo decoded again.
TEST_F(ThumbLoaderTest, APhotoDecodedWhileItIsParsedIsCachedWithItsFrame)
{
    CCachedFolder f;
    FillFolder(f.folder, 4, Picture(400, 300));
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = f.Attach(rig);
    ASSERT_TRUE(rig.ShowFolders({f.folder}, observer));
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), 4u);
    // The parse thread's hold, as it is between taking a photo and storing its information.
    for (int i : {1, 2})
        ASSERT_EQ(set.items[i]->CompareExchangeInfoState(STATE_BUSY, STATE_READY), STATE_READY);
    ASSERT_TRUE(f.ReadAndLeave(rig, observer, 4));
    EXPECT_EQ(Count(f.db, "FrameWidth=400 AND FrameHeight=300"), "4");
}

// A second start takes a photo's frame, shooting time and EXIF summary from its cache row when
// the row was written for the file as it is: the files' bytes are replaced (same size and
// time) by bytes nothing can parse, and still every photo has its information.
TEST_F(ThumbLoaderTest, ASecondStartTakesThePhotoInformationFromTheCache)
{
    CCachedFolder f;
    fs::path source = f.dir / "source.jpg";
    fs::copy_file(Picture(160, 120), source);
    ASSERT_TRUE(msettest::Run("exiftool -q -overwrite_original -Make=Vantor -Model=NightCam -ISO=3200 "
                              "-FNumber=2.8 -ExposureTime=1/30 '-DateTimeOriginal=2024:05:06 07:08:09' " +
                              Quote(source)));
    FillFolder(f.folder, 3, source);
    ASSERT_TRUE(f.CacheFolder(3));
    ASSERT_EQ(Count(f.db, "ISOSpeedRat=3200 AND FrameWidth=160"), "3");
    auto time = fs::last_write_time(source);
    auto size = fs::file_size(source);
    std::ofstream(source, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    fs::last_write_time(source, time);

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = f.StartAgain(rig);
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), 3u);
    for (CMediaInfo* photo : set.items) {
        tagPHOTO_INFO info;
        photo->GetPhotoInfo(&info);
        EXPECT_EQ(info.nWidth, 160);
        EXPECT_EQ(info.nHeight, 120);
        EXPECT_EQ(info.bHasShootingTime, 1);
        ASSERT_NE(info.pExifInfo, nullptr);
        EXPECT_EQ(info.pExifInfo->nISOSpeed, 3200u);
        EXPECT_STREQ(info.pExifInfo->strModel, L"NightCam");
        EXPECT_EQ(info.pExifInfo->FNumber[0] * 10, info.pExifInfo->FNumber[1] * 28);
    }
}

// The files of a folder opened by any code of this process, as the kernel reports them
// (consecutive opens of one file may come as one report).
class COpenedFiles {
public:
    explicit COpenedFiles(const fs::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) >= 0;
    }
    ~COpenedFiles()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Watching() const { return m_watching; }
    // The names opened since the watch began or the last call.
    std::set<std::string> Take()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[16384];
        ssize_t got;
        while ((got = read(m_fd, buffer, sizeof(buffer))) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
    bool m_watching = false;
};

// A second start over a cached folder opens no photo file up to its first screen: parsing
// takes every photo's information from the rows, and the reader every thumbnail, though the
// grid asks for thumbnails only after the parse.
TEST_F(ThumbLoaderTest, ASecondStartOverACachedFolderOpensNoPhotoFile)
{
    CCachedFolder f;
    const int n = 20;
    FillFolder(f.folder, n, Picture(400, 300));
    ASSERT_TRUE(f.CacheFolder(n));

    COpenedFiles opened(f.folder);
    ASSERT_TRUE(opened.Watching()) << "inotify: " << strerror(errno);
    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = f.StartAgain(rig);
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
    EXPECT_EQ(opened.Take(), std::set<std::string>{}) << "opened while parsing";
    size_t from = observer->m_heard.size();
    rig.Manager()->GetThumbLoader()->PrepareVisibleThumbs(0, n - 1);
    ASSERT_TRUE(rig.PumpUntil([&] { return ReadyCount(*observer, from) == static_cast<size_t>(n); }));
    EXPECT_EQ(opened.Take(), std::set<std::string>{}) << "opened while reading thumbnails";
    for (CMediaInfo* photo : set.items)
        EXPECT_EQ(FrameOf(photo), std::make_pair(400, 300));
}

// The frame a row holds is the photo's frame: a row whose frame no picture reader would give
// (negative, a side beyond 65535, more than 2^28 pixels, beyond 32 bits) is not the file's; the
// photo is read and its row replaced. A frame within the limits is taken as it is, which shows
// the rows are read at all.
TEST_F(ThumbLoaderTest, ARowsFrameIsHeldToTheReadersLimits)
{
    CCachedFolder f;
    struct Case {
        const char* frame;
        int width, height; // the photo's frame at the next start
    } cases[] = {
        {"FrameWidth=-5, FrameHeight=-7", 400, 300},
        {"FrameWidth=2147483647, FrameHeight=2147483647", 400, 300},
        {"FrameWidth=65536, FrameHeight=1", 400, 300},
        {"FrameWidth=65535, FrameHeight=65535", 400, 300},
        {"FrameWidth=4294967936, FrameHeight=4294967697", 400, 300}, // 2^32 + 640 x 2^32 + 401
        {"FrameWidth=200, FrameHeight=100", 200, 100},
    };
    const int n = static_cast<int>(std::size(cases));
    FillFolder(f.folder, n, Picture(400, 300));
    ASSERT_TRUE(f.CacheFolder(n));
    std::string sql;
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "p%04d.jpg", i);
        sql +=
            "UPDATE tblFile SET " + std::string(cases[i].frame) + " WHERE " + PathIs(f.folder / name) + "; ";
    }
    ASSERT_TRUE(msettest::Run("sqlite3 " + Quote(f.db) + " \"" + sql + "\""));

    CBrowserRig rig;
    CGVAutoPtr<CRecordingObserver> observer = f.StartAgain(rig);
    CSnapshot set(rig.Manager());
    ASSERT_EQ(set.items.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(FrameOf(set.items[i]), std::make_pair(cases[i].width, cases[i].height)) << cases[i].frame;
    // The thumbnail reader holds rows to the same rule: the five are replaced by the file's.
    ASSERT_TRUE(ReadThumbs(rig, *observer, n));
    ASSERT_TRUE(rig.ShowFolders({f.empty}, observer));
    EXPECT_TRUE(rig.PumpUntil([&] { return Count(f.db, "FrameWidth=400 AND FrameHeight=300") == "5"; }))
        << dbtest::Sqlite3(f.db, "SELECT FrameWidth, FrameHeight FROM tblFile;");
    EXPECT_EQ(Count(f.db, "FrameWidth=200 AND FrameHeight=100"), "1");
}

// A file rewritten at the same size a second later is another file: its row is not used, the
// file is read again (here bytes nothing can parse or decode) and the row goes.
TEST_F(ThumbLoaderTest, AFileRewrittenAtTheSameSizeASecondLaterIsReadAgain)
{
    CCachedFolder f;
    fs::create_directories(f.folder);
    fs::path shot = f.folder / "shot.jpg";
    fs::copy_file(Picture(400, 300), shot);
    ASSERT_TRUE(f.CacheFolder(1));
    auto time = fs::last_write_time(shot);
    auto size = fs::file_size(shot);
    std::ofstream(shot, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    fs::last_write_time(shot, time + std::chrono::seconds(1));

    COnePhotoStart next(f);
    ASSERT_NE(next.Photo(), nullptr);
    EXPECT_EQ(FrameOf(next.Photo()), std::make_pair(0, 0));
    ASSERT_TRUE(ReadThumbs(next.rig, *next.observer, 1));
    EXPECT_EQ(next.Photo()->GetThumbState(), STATE_NONE);
    EXPECT_EQ(Count(f.db, PathIs(shot)), "0");
}

// A photo reached through a link is described by what the link points at: its target replaced
// by a picture of another frame and colour, the next start shows the new one, never the row of
// the old one (the link's own size and time never change).
TEST_F(ThumbLoaderTest, ALinkedPhotoFollowsItsReplacedTarget)
{
    CCachedFolder f;
    fs::create_directories(f.folder);
    fs::path target = f.dir / "target.jpg";
    ASSERT_TRUE(msettest::Run("convert -size 640x480 xc:red " + Quote(target)));
    fs::create_symlink(target, f.folder / "link.jpg");
    ASSERT_TRUE(f.CacheFolder(1));
    ASSERT_EQ(Count(f.db, "FrameWidth=640 AND FrameHeight=480"), "1");
    fs::path made = f.dir / "made.jpg";
    ASSERT_TRUE(msettest::Run("convert -size 300x900 xc:blue " + Quote(made)));
    fs::rename(made, target);

    COnePhotoStart next(f);
    ASSERT_NE(next.Photo(), nullptr);
    EXPECT_EQ(FrameOf(next.Photo()), std::make_pair(300, 900));
    ASSERT_TRUE(ReadThumbs(next.rig, *next.observer, 1));
    CGVAutoPtr<IGVImage2> thumb;
    ASSERT_EQ(next.Photo()->GetThumbnail(&thumb), 1);
    LONG size[2] = {};
    thumb->GetSize(size);
    EXPECT_EQ(size[0], 40);
    EXPECT_EQ(size[1], 120);
}

// A FIFO where the cache file or its journal belongs is never opened for reading (that open
// waits for a writer for ever, and the reader thread with it): it is kept aside with the cache
// beside it as a damaged cache, a fresh cache is made, the thumbnails come and the browser
// closes.
TEST_F(ThumbLoaderTest, AFifoWhereTheCacheOrItsJournalBelongsIsKeptAside)
{
    for (const std::string place : {"", "-journal"}) {
        SCOPED_TRACE("FIFO at NocterraNR_1_2.db" + place);
        CCachedFolder f;
        FillFolder(f.folder, 2, Picture(400, 300));
        if (!place.empty()) {
            ASSERT_TRUE(f.CacheFolder(2));
        }
        const std::string fifo = f.db.string() + place;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        CBrowserRig rig;
        CGVAutoPtr<CRecordingObserver> observer = f.Attach(rig);
        ASSERT_TRUE(rig.ShowFolders({f.folder}, observer));
        const bool shown = ReadThumbs(rig, *observer, 2);
        if (!shown) {
            // A reader held in its open is let go, so that the failure ends the test.
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
        }
        ASSERT_TRUE(shown);
        struct stat st;
        ASSERT_EQ(lstat((f.db.string() + ".damaged" + place).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (!place.empty()) {
            // Read from a copy: beside the kept FIFO the sqlite3 tool would wait in open() too.
            fs::path kept = f.dir / "kept.db";
            fs::copy_file(f.db.string() + ".damaged", kept);
            EXPECT_EQ(Count(kept), "2") << "the cache beside it is kept";
            EXPECT_FALSE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
                << "still beside the fresh cache";
        }
        ASSERT_EQ(lstat(f.db.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_TRUE(rig.ShowFolders({f.empty}, observer));
        EXPECT_TRUE(rig.PumpUntil([&] { return Count(f.db) == "2"; })) << Count(f.db);
    }
}

} // namespace
