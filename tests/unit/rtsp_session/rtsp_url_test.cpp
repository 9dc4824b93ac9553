#include "npcamvue/rtsp/rtsp_url.h"

#include <gtest/gtest.h>

#include <string>

namespace camvue {
namespace {

struct UrlCase {
    const char* name;
    const char* address;
    bool hasUser;
    const char* user;
    bool hasPassword;
    const char* password;
    const char* host;
    uint16_t port;
    const char* path;
};

const UrlCase kAccepted[] = {
    {"host, port and path", "rtsp://10.0.0.5:8554/live/ch1", false, "", false, "", "10.0.0.5", 8554,
     "/live/ch1"},
    {"default port", "rtsp://10.0.0.5/live/ch1", false, "", false, "", "10.0.0.5", 554,
     "/live/ch1"},
    {"user and password", "rtsp://user:pw@10.0.0.5/live", true, "user", true, "pw", "10.0.0.5", 554,
     "/live"},
    {"user without colon has no password; the port is still taken",
     "rtsp://user@10.0.0.5:8554/live", true, "user", false, "", "10.0.0.5", 8554, "/live"},
    {"password keeps every colon after the first", "rtsp://admin:pa:ss@10.0.0.5/x", true, "admin",
     true, "pa:ss", "10.0.0.5", 554, "/x"},
    {"empty user name before the colon", "rtsp://:pw@10.0.0.5/x", true, "", true, "pw", "10.0.0.5",
     554, "/x"},
    {"empty password after the colon", "rtsp://admin:@10.0.0.5/x", true, "admin", true, "",
     "10.0.0.5", 554, "/x"},
    {"the first @ ends the user information, a / may be in the password", "rtsp://u:p/w@10.0.0.5/x",
     true, "u", true, "p/w", "10.0.0.5", 554, "/x"},
    {"no / after the host: empty path", "rtsp://10.0.0.5", false, "", false, "", "10.0.0.5", 554,
     ""},
    {"no / after the host: port still taken", "rtsp://10.0.0.5:8554", false, "", false, "",
     "10.0.0.5", 8554, ""},
    {"credentials, port, no path", "rtsp://u:p@10.0.0.5:10554", true, "u", true, "p", "10.0.0.5",
     10554, ""},
    {"a lone / is the path", "rtsp://10.0.0.5/", false, "", false, "", "10.0.0.5", 554, "/"},
    {"a colon after the first / is path, not port", "rtsp://10.0.0.5/live:1", false, "", false, "",
     "10.0.0.5", 554, "/live:1"},
    {"query kept in the path", "rtsp://10.0.0.5:554/cam/realmonitor?channel=1&subtype=0", false, "",
     false, "", "10.0.0.5", 554, "/cam/realmonitor?channel=1&subtype=0"},
    {"host of 15 characters fits", "rtsp://255.255.255.255/x", false, "", false, "",
     "255.255.255.255", 554, "/x"},
    {"shortest address: 9 characters", "rtsp://ab", false, "", false, "", "ab", 554, ""},
    {"scheme case is ignored", "RTSP://10.0.0.5/live", false, "", false, "", "10.0.0.5", 554,
     "/live"},
    {"highest port", "rtsp://10.0.0.5:65535/x", false, "", false, "", "10.0.0.5", 65535, "/x"},
    {"lowest port", "rtsp://10.0.0.5:1/x", false, "", false, "", "10.0.0.5", 1, "/x"},
    {"leading zeros in the port", "rtsp://10.0.0.5:08554/x", false, "", false, "", "10.0.0.5", 8554,
     "/x"},
};

TEST(RtspUrl, SplitsAcceptedAddresses) {
    for (const UrlCase& c : kAccepted) {
        SCOPED_TRACE(c.name);
        RtspUrl url;
        ASSERT_TRUE(ParseRtspUrl(c.address, &url));
        EXPECT_EQ(url.hasUser, c.hasUser);
        EXPECT_EQ(url.user, c.user);
        EXPECT_EQ(url.hasPassword, c.hasPassword);
        EXPECT_EQ(url.password, c.password);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.path, c.path);
    }
}

struct RefusedCase {
    const char* name;
    const char* address;
};

const RefusedCase kRefused[] = {
    {"8 characters", "rtsp://a"},
    {"scheme alone", "rtsp://"},
    {"empty", ""},
    {"no rtsp://", "10.0.0.5/live/stream"},
    {"other scheme", "http://10.0.0.5/live"},
    {"rtsp:// not at the start", "xrtsp://10.0.0.5/live"},
    {"single slash", "rtsp:/10.0.0.5/live"},
    {"host of 16 characters", "rtsp://255.255.255.2550/x"},
    {"host name longer than 15 characters", "rtsp://camera.example.com/live"},
    {"long host after user information", "rtsp://u:p@1234567890123456:554/x"},
    {"empty host after user information", "rtsp://u:p@/live"},
    {"empty host before the port", "rtsp://:554/live"},
    {"empty host before the path", "rtsp:///live/ch1"},
    {"port 0", "rtsp://10.0.0.5:0/x"},
    {"port above 65535", "rtsp://10.0.0.5:65536/x"},
    {"port that wraps to 554 in 32 bits", "rtsp://10.0.0.5:4294967850/x"},
    {"port of many digits", "rtsp://10.0.0.5:000000000000000000000000000000000000000000554999/x"},
    {"empty port", "rtsp://10.0.0.5:/x"},
    {"empty port, no path", "rtsp://10.0.0.5:"},
    {"port with trailing junk", "rtsp://10.0.0.5:85a4/x"},
    {"signed port", "rtsp://10.0.0.5:+554/x"},
    {"negative port", "rtsp://10.0.0.5:-1/x"},
    {"port with a space", "rtsp://10.0.0.5: 554/x"},
    {"second colon in the port", "rtsp://10.0.0.5:554:1/x"},
};

TEST(RtspUrl, RefusesBadAddressesAndLeavesTheResultAlone) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        RtspUrl url;
        url.host = "keep";
        url.port = 1234;
        url.path = "/keep";
        url.hasUser = true;
        EXPECT_FALSE(ParseRtspUrl(c.address, &url));
        EXPECT_EQ(url.host, "keep");
        EXPECT_EQ(url.port, 1234);
        EXPECT_EQ(url.path, "/keep");
        EXPECT_TRUE(url.hasUser);
    }
    RtspUrl url;
    EXPECT_FALSE(ParseRtspUrl(nullptr, &url));
    EXPECT_FALSE(ParseRtspUrl("rtsp://10.0.0.5/live", nullptr));
}

TEST(RtspUrl, EarlierResultsDoNotLeakIntoTheNextParse) {
    RtspUrl url;
    ASSERT_TRUE(ParseRtspUrl("rtsp://admin:secret@10.0.0.5:8554/a", &url));
    ASSERT_TRUE(ParseRtspUrl("rtsp://10.0.0.6", &url));
    EXPECT_FALSE(url.hasUser);
    EXPECT_EQ(url.user, "");
    EXPECT_FALSE(url.hasPassword);
    EXPECT_EQ(url.password, "");
    EXPECT_EQ(url.host, "10.0.0.6");
    EXPECT_EQ(url.port, 554);
    EXPECT_EQ(url.path, "");
}

TEST(RtspUrl, KeepsAddressesOfAnyLength) {
    // Far beyond the 256-byte URL buffers of a fixed-size design.
    const std::string path = "/" + std::string(5000, 'p') + "/stream";
    const std::string user(700, 'u');
    const std::string password(900, 'w');
    const std::string address = "rtsp://" + user + ":" + password + "@10.0.0.5:8554" + path;
    RtspUrl url;
    ASSERT_TRUE(ParseRtspUrl(address.c_str(), &url));
    EXPECT_EQ(url.user, user);
    EXPECT_EQ(url.password, password);
    EXPECT_EQ(url.host, "10.0.0.5");
    EXPECT_EQ(url.port, 8554);
    EXPECT_EQ(url.path, path);
}

}  // namespace
}  // namespace camvue
