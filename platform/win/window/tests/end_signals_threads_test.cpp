// The ending signals as a close: a program (end_signal_peer) sent SIGTERM, SIGHUP or SIGINT
// closes through its own message loop, its close done (a marker written), and then ends by that
// signal; a close that outlasts the grace time, or a second signal, ends it at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct CEnded {
    int status = -1;     // the wait status; -1 when it had to be killed
    double seconds = 0;  // from the first signal to the end
    std::string closing; // the line the close began with
    std::string rest;    // what it printed after
    bool saved = false;  // its close ran to the end
};

// Runs the peer with `closeMs` of closing work and a grace time of `graceMs`, sends `first`, and
// `second` (when not 0) once the close has begun.
CEnded SendSignals(int closeMs, int graceMs, int first, int second = 0)
{
    nrtest::CTempDir dir;
    const fs::path marker = dir / "saved";
    nrtest::CChildProcess peer(END_SIGNAL_PEER_PATH,
                               {marker.string(), std::to_string(closeMs), std::to_string(graceMs)});
    CEnded ended;
    if (peer.ReadLine() != "ready")
        return ended;
    auto start = std::chrono::steady_clock::now();
    kill(peer.Pid(), first);
    ended.closing = peer.ReadLine();
    if (second)
        kill(peer.Pid(), second);
    // A bound for a failing run only.
    auto giveUp = start + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (waitpid(peer.Pid(), &status, WNOHANG) == peer.Pid()) {
            ended.status = status;
            ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            peer.Forget();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended.rest = peer.ReadAll();
    ended.saved = fs::exists(marker);
    return ended;
}

bool EndedBy(const CEnded& ended, int signal)
{
    return ended.status != -1 && WIFSIGNALED(ended.status) && WTERMSIG(ended.status) == signal;
}

} // namespace

TEST(EndSignals, EachEndingSignalClosesTheProgramAndItEndsByIt)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        CEnded ended = SendSignals(0, 5000, signal);
        EXPECT_EQ(ended.closing, "closing " + std::to_string(signal));
        EXPECT_TRUE(ended.saved) << "the close ran";
        EXPECT_EQ(ended.rest, "closed\n");
        EXPECT_TRUE(EndedBy(ended, signal)) << "status " << ended.status;
    }
}

// The close blocks for 30 s: the grace time of 300 ms ends the process without it.
TEST(EndSignals, ACloseThatOutlastsTheGraceTimeEndsTheProcess)
{
    CEnded ended = SendSignals(30000, 300, SIGTERM);
    EXPECT_EQ(ended.closing, "closing " + std::to_string(SIGTERM));
    EXPECT_TRUE(EndedBy(ended, SIGTERM)) << "status " << ended.status;
    EXPECT_FALSE(ended.saved);
    EXPECT_GE(ended.seconds, 0.3);
    EXPECT_LT(ended.seconds, 5.0);
}

// A second signal while the close runs ends the process at once, by that signal.
TEST(EndSignals, ASecondSignalEndsTheProcessAtOnce)
{
    CEnded ended = SendSignals(30000, 30000, SIGTERM, SIGINT);
    EXPECT_EQ(ended.closing, "closing " + std::to_string(SIGTERM));
    EXPECT_TRUE(EndedBy(ended, SIGINT)) << "status " << ended.status;
    EXPECT_FALSE(ended.saved);
    EXPECT_LT(ended.seconds, 5.0);
}
