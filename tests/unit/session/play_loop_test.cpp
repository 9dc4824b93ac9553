// The play loop against the scripted camera: failed set-ups (and streams
// that end before their first packet) are paced, and a stop request cuts
// the pace short.
#include "npcamvue/rtsp/play_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "npcamvue/rtsp/rtsp_url.h"
#include "npcamvue/rtsp/session.h"
#include "tests/unit/session/standard_camera.h"

namespace camvue::test {
namespace {

struct EventDeleter {
    void operator()(Event* e) const { EventDestroy(e); }
};
using EventPtr = std::unique_ptr<Event, EventDeleter>;

// Every DESCRIBE, with credentials or without, is challenged.
CameraReply Refusing(FakeCamera& c, const CameraRequest& q) {
    if (q.method == "DESCRIBE") {
        return CameraReply{
            FakeCamera::Reply(q, "401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n")};
    }
    return StandardReply(c, q);
}

// A loopback port where nothing listens.
uint16_t ClosedPort() {
    SocketHandle s = TcpSocket();
    uint16_t port = 0;
    if (SocketBind(s, "127.0.0.1", 0))
        port = SocketLocalPort(s);
    CloseSocket(s);
    return port;
}

class PlayLoop : public testing::Test {
  protected:
    void Run(const std::string& address) {
        session_.SetResponseTimeout(3000);
        thread_ = std::thread([this, address] {
            result_ = RunPlayLoop(&session_, address.c_str(), abort_.get(), quit_.get());
        });
    }
    // Quits and returns how long the loop took to end.
    uint32_t Quit() {
        const uint32_t t0 = TickCountMs();
        EventSet(quit_.get());
        EventSet(abort_.get());
        thread_.join();
        return TickCountMs() - t0;
    }
    void TearDown() override {
        if (thread_.joinable())
            Quit();
    }

    EventPtr abort_{EventCreate(false, false)};
    EventPtr quit_{EventCreate(true, false)};
    RtspSession session_;
    PlayLoopResult result_;
    std::thread thread_;
};

TEST_F(PlayLoop, RefusedSetupsArePacedAndAStopRequestStartsThePaceAfresh) {
    FakeCamera camera(Refusing);
    constexpr size_t kPerAttempt = 3;  // OPTIONS, DESCRIBE, DESCRIBE with credentials
    const uint32_t t0 = TickCountMs();
    Run("rtsp://alice:wrong@127.0.0.1:" + std::to_string(camera.port()) + "/x");

    // Attempts at 0, 0.1, 0.3 and 0.7 s (not one per millisecond).
    ASSERT_TRUE(camera.WaitForRequests(4 * kPerAttempt, 5000));
    EXPECT_GE(TickCountMs() - t0, 650u);
    EXPECT_EQ(camera.Requests().size(), 4 * kPerAttempt);

    // 0.2 s into the 0.8 s wait, an abort request (Start, a new address)
    // brings the next attempt at once, and the pace starts from 0.1 s again.
    SleepMs(200);
    const uint32_t t1 = TickCountMs();
    EventSet(abort_.get());
    ASSERT_TRUE(camera.WaitForRequests(5 * kPerAttempt, 3000));
    EXPECT_LT(TickCountMs() - t1, 300u);
    ASSERT_TRUE(camera.WaitForRequests(6 * kPerAttempt, 3000));
    EXPECT_LT(TickCountMs() - t1, 450u);

    // A quit request ends the wait that follows at once.
    ASSERT_TRUE(camera.WaitForRequests(7 * kPerAttempt, 3000));
    SleepMs(50);
    EXPECT_LT(Quit(), 300u);
    EXPECT_FALSE(result_.played);
    EXPECT_EQ(result_.attempts, camera.Requests().size() / kPerAttempt);
    EXPECT_STREQ(session_.lastError(), "authentication refused");
}

TEST_F(PlayLoop, FailedConnectsAreRetriedAtLeastEveryHalfSecond) {
    const uint16_t port = ClosedPort();
    ASSERT_NE(port, 0);
    Run("rtsp://127.0.0.1:" + std::to_string(port) + "/x");
    // 0, 0.1, 0.3, 0.7, 1.2, 1.7, 2.2 s
    SleepMs(2450);
    EXPECT_LT(Quit(), 300u);
    EXPECT_GE(result_.attempts, 6u);
    EXPECT_LE(result_.attempts, 8u);
    EXPECT_EQ(session_.failure(), SetupFailure::kConnect);
}

TEST_F(PlayLoop, StreamsThatEndAtOnceArePacedToo) {
    // Over TCP (UDP refused), the camera closes the connection right after
    // its PLAY reply: every stream ends before its first packet.
    FakeCamera camera([](FakeCamera& c, const CameraRequest& q) {
        if (q.method == "SETUP" && q.text.find("RTP/AVP/TCP") == std::string::npos)
            return CameraReply{FakeCamera::Reply(q, "461 Unsupported Transport")};
        if (q.method == "SETUP") {
            return CameraReply{FakeCamera::Reply(
                q, "200 OK", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: 1\r\n")};
        }
        if (q.method == "PLAY")
            return CameraReply{FakeCamera::Reply(q, "200 OK"), true};
        return StandardReply(c, q);
    });
    Run(camera.Url("/x"));
    // Streams at 0, 0.1, 0.3, 0.7 and 1.5 s.
    SleepMs(1300);
    Quit();
    size_t plays = 0;
    for (const auto& r : camera.Requests())
        plays += r.method == "PLAY";
    EXPECT_GE(plays, 3u);
    EXPECT_LE(plays, 5u);
    EXPECT_TRUE(result_.played);
}

}  // namespace
}  // namespace camvue::test
