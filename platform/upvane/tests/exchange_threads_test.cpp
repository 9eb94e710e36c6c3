// The exchange library as the update check uses it, against a feed and a package served on
// 127.0.0.1: "not ready" until the feed is read, the download on the library's thread with its
// notification, failures answered with codes, and installers started without a shell.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "testing/loopback_server.h"
#include "testing/machine_setting.h"
#include "testing/temp_dir.h"
#include "upvane/upvane.h"
#include "win/text_convert.h"

namespace {

// Drives the built library through its two exported functions, the way a client program does. The
// fixture loads it and makes a client and an info object; each test then points the machine's feed
// setting at a loopback server or a file and polls with Ask, or sends a download command and waits
// on a future that the notify callback fulfils. The feed setting is shared by all tests, so
// TearDown empties it. Interface objects have to be released before the Library that holds their
// code is destroyed.
const std::string kDigest(64, 'b');

void SetFeed(const std::wstring& feed)
{
    nrtest::SetMachineText(nrtest::kProgramSettingsKey, L"UpdateFeed", feed);
}

// Widens byte by byte, which is right only for ASCII; the addresses, paths and digests here are
// expected to be that.
std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Fills all count units, with zeros after the text. Text of count units or more is cut and gets no
// terminator.
void FillUtf16(uint16_t* out, size_t count, const std::wstring& text)
{
    std::u16string u = NrWideToUtf16(text);
    for (size_t i = 0; i < count; ++i)
        out[i] = i < u.size() ? u[i] : 0;
}

// Owns the loaded module and looks up its entry points by name. A failed load leaves both pointers
// null, which the fixture's SetUp reports instead of crashing.
class Library {
public:
    Library()
    {
        m_module = dlopen(UPVANE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_module) {
            create = reinterpret_cast<PFN_CreateExchangeDataClentObject>(
                dlsym(m_module, "CreateExchangeDataClentObject"));
            spawn = reinterpret_cast<PFN_VXCreateProcess>(dlsym(m_module, "VXCreateProcess"));
        }
    }
    ~Library()
    {
        if (m_module)
            dlclose(m_module);
    }
    // Null when the entry point is absent or refuses the class. T has to be the interface that
    // clsid stands for, because the cast from void* checks nothing. The caller releases the
    // object.
    template <class T> T* Make(const CLSID& clsid)
    {
        void* object = nullptr;
        return create && create(clsid, &object) == S_OK ? static_cast<T*>(object) : nullptr;
    }
    PFN_CreateExchangeDataClentObject create = nullptr;
    PFN_VXCreateProcess spawn = nullptr;

private:
    void* m_module = nullptr;
};

// The outcome of Ask. When result is set, the test has to release it; notReady counts the rounds
// that found the feed still being read.
struct Query {
    HRESULT hr = E_FAIL;
    IVtrExchangeUpdateInfoProperty* result = nullptr;
    int notReady = 0;
};

// Asks until the answer is ready, as the update thread does, with a bounded number of rounds.
Query Ask(IVtrExchangeUpdateInfoProperty* info, IVtrExchangeClient* client, const std::wstring& version)
{
    VtrUpdateRequest request{};
    request.size = sizeof request;
    request.product = VTR_PRODUCT_NUMBER;
    FillUtf16(request.language, 10, L"en");
    FillUtf16(request.version, 20, version);
    Query q;
    BYTE block[16];
    // 2000 rounds with 5 ms between them allow at least 10 seconds. If the feed is still not ready
    // then, hr stays VTR_E_NOT_READY and the test's own check fails rather than hanging.
    for (int round = 0; round < 2000; ++round) {
        q.hr = info->QueryUpdateInfo(VTR_PRODUCT_NUMBER, &request, &q.result, 0, 0, block, client);
        if (q.hr != VTR_E_NOT_READY)
            break;
        ++q.notReady;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return q;
}

// Reads any of the text getters by the two-call pattern: the first call, with no buffer, asks for
// the length, the second fetches the text. The two placeholders show which call failed.
std::wstring Text(IVtrExchangeUpdateInfoProperty* p,
                  HRESULT (IVtrExchangeUpdateInfoProperty::*get)(wchar_t*, unsigned, unsigned*))
{
    unsigned length = 0;
    if ((p->*get)(nullptr, 0, &length) != S_OK)
        return L"<none>";
    // The getter's length leaves out the terminator, so one more character is allowed for here and
    // dropped again by the resize.
    std::wstring text(length + 1, L'\0');
    if ((p->*get)(text.data(), length + 1, &length) != S_OK)
        return L"<failed>";
    text.resize(length);
    return text;
}

// Carries the result from the notifying thread to the test. A promise can be set only once, so
// each object serves a single download.
struct Notified {
    std::promise<std::pair<int, int>> done;
};

int OnNotify(const VtrNotification* n, void* context)
{
    // Other kinds of notification are ignored, as only a result may fulfil the promise.
    if (n->kind == VTR_NOTIFY_RESULT && n->result)
        static_cast<Notified*>(context)->done.set_value({n->result->type, n->result->value});
    return 0;
}

// Lays out the data of a download command: the header, then address and path as UTF-16 with no
// terminators between or after them. The header's two lengths are in bytes, so L"x.exe" counts as
// 10.
std::vector<uint8_t> DownloadData(const GUID& id, const std::wstring& address, const std::wstring& path)
{
    std::u16string a = NrWideToUtf16(address), p = NrWideToUtf16(path);
    VtrDownloadHeader header{};
    header.downloadId = id;
    header.addressBytes = static_cast<uint32_t>(a.size() * 2);
    header.pathBytes = static_cast<uint32_t>(p.size() * 2);
    std::vector<uint8_t> data(reinterpret_cast<uint8_t*>(&header),
                              reinterpret_cast<uint8_t*>(&header) + sizeof header);
    for (const std::u16string* s : {&a, &p})
        for (char16_t c : *s) {
            // Low byte first, whatever the byte order of the machine running the test.
            data.push_back(static_cast<uint8_t>(c & 0xFF));
            data.push_back(static_cast<uint8_t>(c >> 8));
        }
    return data;
}

// The command only points at data, so the vector has to outlive every SendCommand that uses it.
// The size field has 16 bits, which limits the data to 65535 bytes.
VtrExchangeCommand Command(int sub, const std::vector<uint8_t>& data)
{
    return VtrExchangeCommand{sizeof(VtrExchangeCommand),         1,          50, sub,
                              static_cast<uint16_t>(data.size()), data.data()};
}

// Gives every test a loaded library with one client and one info object.
class UpvaneExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lib.create, nullptr);
        client = lib.Make<IVtrExchangeClient>(CLSID_VtrExchangeClient);
        info = lib.Make<IVtrExchangeUpdateInfoProperty>(CLSID_VtrExchangeUpdateInfo);
        ASSERT_NE(client, nullptr);
        ASSERT_NE(info, nullptr);
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null checks. It also runs
    // before lib is destroyed, so the module is still loaded for these calls.
    void TearDown() override
    {
        if (info)
            info->Release();
        if (client) {
            client->Close();
            client->Release();
        }
        // Without this the next test would inherit the feed; EachFeedFailureIsAnErrorWithAReason
        // starts by expecting none.
        SetFeed(L"");
    }
    Library lib;
    IVtrExchangeClient* client = nullptr;
    IVtrExchangeUpdateInfoProperty* info = nullptr;
};

} // namespace

TEST_F(UpvaneExchange, OnlyTheTwoEntryPointsAreExported)
{
    EXPECT_NE(lib.spawn, nullptr);
    // Loading the same path again gives the same module with a higher count, which the dlclose
    // below takes back.
    void* module = dlopen(UPVANE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    // The mangled name of the internal ChooseUpdate. It encodes the parameter types, so a changed
    // signature needs a new string here; the old one would be null even if the function were
    // exported.
    EXPECT_EQ(dlsym(module, "_ZN6upvane13ChooseUpdateERKNSt7__cxx1112basic_stringIcSt11char_"
                            "traitsIcESaIcEEEiRKNS1_IwS2_IwESaIwEEES8_PNS_11UpdateEntryEPS5_"),
              nullptr);
    dlclose(module);
    void* unknown = nullptr;
    // An unknown class has to be refused with the out pointer left null.
    EXPECT_EQ(lib.create(CLSID{1, 2, 3, {}}, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
}

TEST_F(UpvaneExchange, FeedOverHttpAnswersNotReadyThenTheUpdate)
{
    nrtest::CLoopbackServer server;
    // The entry names no language, so it suits the "en" that Ask sends.
    server.Serve("/feed.json", "{\"updates\":[{\"product\":238010,\"version\":\"1.3.0.0\",\"url\":\"" +
                                   server.Url("/pkg/Setup.exe") + "\",\"sha256\":\"" + kDigest + "\"}]}");
    SetFeed(Wide(server.Url("/feed.json")));
    Query q = Ask(info, client, L"1.0.0.0");
    ASSERT_EQ(q.hr, S_OK);
    ASSERT_NE(q.result, nullptr);
    EXPECT_GE(q.notReady, 1); // the first call only starts the read
    EXPECT_EQ(Text(q.result, &IVtrExchangeUpdateInfoProperty::GetText), Wide(server.Url("/pkg/Setup.exe")));
    EXPECT_EQ(Text(q.result, &IVtrExchangeUpdateInfoProperty::GetPackageDigest), Wide(kDigest));
    EXPECT_EQ(Text(q.result, &IVtrExchangeUpdateInfoProperty::GetVersionText), L"1.3.0.0");
    // However often Ask polled, the feed was fetched once.
    EXPECT_EQ(server.Requests(), 1);
    // A result object answers no queries of its own.
    IVtrExchangeUpdateInfoProperty* nested = nullptr;
    VtrUpdateRequest request{};
    request.size = sizeof request;
    EXPECT_EQ(q.result->QueryUpdateInfo(VTR_PRODUCT_NUMBER, &request, &nested, 0, 0, nullptr, client),
              E_UNEXPECTED);
    q.result->Release();

    // The offered version equals the current one, and equal is not newer.
    Query same = Ask(info, client, L"1.3.0.0");
    EXPECT_EQ(same.hr, VTR_E_NO_UPDATE);
    EXPECT_EQ(same.result, nullptr);
}

TEST_F(UpvaneExchange, AFeedAddressOfAnyLengthIsTheFeedRead)
{
    // A feed file whose path is at the old 2,048-character buffer's bound, one over and far
    // over (levels of at most 200 characters): read, never "no feed".
    nrtest::CTempDir dir;
    const std::string feed = "{\"updates\":[{\"product\":238010,\"version\":\"1.3.0.0\",\"url\":"
                             "\"https://updates.example/Setup.exe\",\"sha256\":\"" +
                             kDigest + "\"}]}";
    for (size_t length : {size_t(2047), size_t(2048), size_t(4000)}) {
        SCOPED_TRACE(length);
        const std::string name = "/feed.json";
        std::string folder = (dir.Path() / std::to_string(length)).string();
        // The characters that directory levels still have to supply so that folder plus name comes
        // to exactly length.
        size_t left = length - name.size() - folder.size();
        // A new level costs at least two characters, a slash and a letter, so a single one is
        // added to the last folder's name instead.
        if (left == 1) {
            folder += 'x';
            left = 0;
        }
        while (left > 0) {
            size_t level = std::min<size_t>(200, left - 1);
            // With 202 left, a level of 200 and its slash would leave 1. Shortened to 199, it
            // leaves 2, which the next round uses up as "/d".
            if (left - 1 - level == 1)
                --level; // never one character left over for a level of its own
            folder += "/" + std::string(level, 'd');
            left -= level + 1;
        }
        std::filesystem::create_directories(folder);
        const std::string path = folder + name;
        // Guards the arithmetic above: a path of another length would not test the bound.
        ASSERT_EQ(path.size(), length);
        std::ofstream(path) << feed;
        SetFeed(Wide(path));
        // A new object for each length, so that the answer comes from one that was never asked
        // about another feed.
        IVtrExchangeUpdateInfoProperty* fresh =
            lib.Make<IVtrExchangeUpdateInfoProperty>(CLSID_VtrExchangeUpdateInfo);
        ASSERT_NE(fresh, nullptr);
        Query q = Ask(fresh, client, L"1.0.0.0");
        EXPECT_EQ(q.hr, S_OK);
        if (q.result) {
            EXPECT_EQ(Text(q.result, &IVtrExchangeUpdateInfoProperty::GetVersionText), L"1.3.0.0");
            q.result->Release();
        }
        fresh->Release();
    }
}

// A feed that cannot be reached is told apart from one that answers what is not a feed: the
// program says "no connection" for the one and "not understood" for the other.
TEST_F(UpvaneExchange, EachFeedFailureIsAnErrorWithAReason)
{
    // Asked before any SetFeed, so the setting is still empty.
    Query none = Ask(info, client, L"1.0.0.0");
    EXPECT_EQ(none.hr, VTR_E_NO_FEED);
    EXPECT_NE(Text(info, &IVtrExchangeUpdateInfoProperty::GetLastErrorText).find(L"no update feed"),
              std::wstring::npos);

    nrtest::CTempDir dir;
    nrtest::CLoopbackServer server;
    server.Serve("/garbage", "<html>Welcome</html>");
    // Offers the very version the queries name, so the feed is well formed but holds nothing
    // newer.
    const std::string entry =
        "{\"product\":238010,\"version\":\"1.0.0.0\",\"url\":\"https://a/s.exe\",\"sha256\":\"" + kDigest +
        "\"}";
    server.Serve("/current.json", "{\"updates\":[" + entry + "]}");
    // The first two cases never reach a resource; the next four reach something unusable or name
    // an address of another kind. The last is no failure at all and has to leave no error text.
    const struct {
        const char* why;
        std::string feed;
        HRESULT answer;
        // L"onnect" leaves out the first letter so that it matches with or without a capital. Null
        // means that the error text has to be empty.
        const wchar_t* reason; // a part of the error text
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(nrtest::ClosedLoopbackPort()) + "/feed.json",
         VTR_E_FEED_UNREACHABLE, L"onnect"},
        {"missing file", (dir / "absent.json").string(), VTR_E_FEED_UNREACHABLE, L"absent.json"},
        {"not JSON", server.Url("/garbage"), VTR_E_BAD_FEED, L"JSON"},
        {"cut off", dir.WriteFile("feed.json", "{\"updates\": [ {\"product\": 238010 ").string(),
         VTR_E_BAD_FEED, L"JSON"},
        {"error status", server.Url("/nothing-here.json"), VTR_E_BAD_FEED, L"404"},
        {"other scheme", "ftp://127.0.0.1/feed.json", VTR_E_BAD_FEED, L"ftp://"},
        {"up to date", server.Url("/current.json"), VTR_E_NO_UPDATE, nullptr},
    };
    // The same info object is asked about every feed, so each changed address has to be noticed
    // and the final case shows that an earlier error text does not linger.
    for (const auto& c : cases) {
        SetFeed(Wide(c.feed));
        Query q = Ask(info, client, L"1.0.0.0");
        EXPECT_EQ(q.hr, c.answer) << c.why;
        EXPECT_EQ(q.result, nullptr) << c.why;
        std::wstring error = Text(info, &IVtrExchangeUpdateInfoProperty::GetLastErrorText);
        if (c.reason)
            EXPECT_NE(error.find(c.reason), std::wstring::npos) << c.why << ": " << NrWideToUtf8(error);
        else
            EXPECT_EQ(error, L"") << c.why;
    }
}

TEST_F(UpvaneExchange, DownloadReportsOnTheCallbackAndWritesAPrivateFile)
{
    nrtest::CLoopbackServer server;
    const std::string package = "#!/bin/sh\necho package\n";
    server.Serve("/pkg/setup", package);
    nrtest::CTempDir dir;
    Notified notified;
    // Set before the command is sent, so a quick download cannot finish unheard.
    ASSERT_EQ(client->SetNotifyCallback(OnNotify, &notified), S_OK);
    auto target = dir / "setup.exe";
    GUID id{7, 7, 7, {7}};
    auto data = DownloadData(id, Wide(server.Url("/pkg/setup")), Wide(target.string()));
    auto command = Command(VTR_CMD_DOWNLOAD, data);
    ASSERT_EQ(client->SendCommand(&command), S_OK);
    // Blocks until the callback has run; only then may the file be examined.
    auto result = notified.done.get_future().get();
    EXPECT_EQ(result.first, VTR_RESULT_DOWNLOADED);
    EXPECT_EQ(result.second, 0);
    EXPECT_EQ(nrtest::ReadFile(target), package);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Only the owner may read or write the package. The mask removes the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // This command's data is just the bytes of the GUID that the download was started with.
    std::vector<uint8_t> done(reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + sizeof id);
    auto finished = Command(VTR_CMD_DOWNLOAD_DONE, done);
    EXPECT_EQ(client->SendCommand(&finished), S_OK);
}

TEST_F(UpvaneExchange, FailedDownloadLeavesNoFile)
{
    nrtest::CLoopbackServer server;
    nrtest::CTempDir dir;
    Notified notified;
    client->SetNotifyCallback(OnNotify, &notified);
    auto target = dir / "missing.exe";
    // The server has nothing at this path, so it answers with an error status.
    auto data = DownloadData(GUID{}, Wide(server.Url("/pkg/none")), Wide(target.string()));
    auto command = Command(VTR_CMD_DOWNLOAD, data);
    // Accepting the command says nothing about the download: its failure arrives later through the
    // callback.
    ASSERT_EQ(client->SendCommand(&command), S_OK);
    EXPECT_EQ(notified.done.get_future().get().first, VTR_RESULT_DOWNLOAD_FAILED);
    // The download creates its file before the first byte arrives, so this shows that the cleanup
    // took place.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(UpvaneExchange, MalformedCommandsAreRefused)
{
    nrtest::CTempDir dir;
    auto data = DownloadData(GUID{}, L"http://127.0.0.1:1/x", Wide((dir / "x.exe").string()));
    auto command = Command(VTR_CMD_DOWNLOAD, data);
    command.fifty = 49;
    // Refused by SendCommand itself, as are the next three, so none of them needs a callback or a
    // server.
    EXPECT_LT(client->SendCommand(&command), 0);
    command = Command(VTR_CMD_DOWNLOAD, data);
    // Two bytes short: the header's lengths now add up to more than the data announced.
    command.dataSize = static_cast<uint16_t>(command.dataSize - 2);
    EXPECT_LT(client->SendCommand(&command), 0);
    // A well-formed command whose target is not an absolute path.
    auto relative = DownloadData(GUID{}, L"http://127.0.0.1:1/x", L"x.exe");
    command = Command(VTR_CMD_DOWNLOAD, relative);
    EXPECT_LT(client->SendCommand(&command), 0);
    EXPECT_LT(client->SendCommand(nullptr), 0);
    // A file already at the target is never written over.
    auto existing = dir.WriteFile("kept.exe", "kept");
    Notified notified;
    client->SetNotifyCallback(OnNotify, &notified);
    nrtest::CLoopbackServer server;
    server.Serve("/p", "new");
    auto over = DownloadData(GUID{}, Wide(server.Url("/p")), Wide(existing.string()));
    command = Command(VTR_CMD_DOWNLOAD, over);
    // This one is well formed and is accepted; the existing target is found only when the download
    // tries to create it.
    ASSERT_EQ(client->SendCommand(&command), S_OK);
    EXPECT_EQ(notified.done.get_future().get().first, VTR_RESULT_DOWNLOAD_FAILED);
    // Unchanged content also shows that cleaning up after the failure did not delete the file.
    EXPECT_EQ(nrtest::ReadFile(existing), "kept");
}

TEST_F(UpvaneExchange, InstallerStartsWithItsPathAsTheOnlyArgumentAndNoShell)
{
    nrtest::CTempDir dir;
    // A name a shell would split and run as two commands.
    auto marker = dir / "args.txt";
    auto injected = dir / "injected";
    auto script = dir.WriteFile("set up;touch " + injected.string() + ".exe",
                                "#!/bin/sh\nprintf '%s|' \"$#\" \"$0\" > '" + marker.string() + "'\n");
    // The script is started directly, so it needs the execute permission.
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    std::wstring line = Wide(script.string());
    // The call takes a writable buffer rather than a constant string; the path is followed by
    // zeros up to 1024 characters.
    line.resize(1024, L'\0');
    DWORD pid = 0;
    ASSERT_TRUE(lib.spawn(L"", line.data(), L"", &pid));
    ASSERT_NE(pid, 0u);
    int status = 0;
    // The installer is a child of this process, so it can be waited for. The wait also makes sure
    // that the marker is written before it is read.
    ASSERT_EQ(waitpid(static_cast<pid_t>(pid), &status, 0), static_cast<pid_t>(pid));
    // printf repeats its format for each operand, giving the argument count and then the script's
    // own path. The 0 shows that nothing followed the path, and the unbroken path shows that it
    // was not split at the space or the semicolon.
    EXPECT_EQ(nrtest::ReadFile(marker), "0|" + script.string() + "|");
    EXPECT_FALSE(std::filesystem::exists(injected));

    // A bare name is refused rather than searched for.
    std::wstring relative = L"setup.exe";
    relative.resize(1024, L'\0');
    EXPECT_FALSE(lib.spawn(L"", relative.data(), L"", &pid));
    // pid still held the first installer's number, so the failed call has to have cleared it.
    EXPECT_EQ(pid, 0u);
}
