#include "npcamvue/rtsp/authorization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "npcamvue/rtsp/base64.h"

namespace camvue {
namespace {

const char kChallenge[] =
    "RTSP/1.0 401 Unauthorized\r\n"
    "CSeq: 3\r\n"
    "WWW-Authenticate: Digest realm=\"IP Camera(21390)\", nonce=\"4b8f1e6a2c3d5e7f\", "
    "stale=\"FALSE\"\r\n"
    "Date: Tue, 02 Jan 2024 10:00:00 GMT\r\n\r\n";

// Owns the realm and nonce of a parsed challenge for one test.
struct Digest {
    DigestContext ctx;
    Digest() {
        ctx.user = "admin";
        ctx.password = "12345";
        ctx.uri = "/live/ch0";
    }
    ~Digest() { ClearDigestChallenge(&ctx); }
};

std::string Append(const DigestContext& ctx, size_t size = 2048, const char* request = "X") {
    std::vector<char> buffer(size, '#');
    std::strncpy(buffer.data(), request, size);
    buffer[size - 1] = '\0';
    if (!AppendDigestAuthorization(&ctx, buffer.data(), buffer.size()))
        return "refused";
    return buffer.data();
}

TEST(DigestChallenge, ParsesRealmAndNonceAndReplacesOldOnes) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, kChallenge));
    EXPECT_STREQ(d.ctx.realm, "IP Camera(21390)");
    EXPECT_STREQ(d.ctx.nonce, "4b8f1e6a2c3d5e7f");

    // A later challenge (stale nonce) replaces both; LSan checks the old ones were freed.
    ASSERT_TRUE(
        ParseDigestChallenge(&d.ctx,
                             "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r2\", "
                             "nonce=\"n2\"\r\n\r\n"));
    EXPECT_STREQ(d.ctx.realm, "r2");
    EXPECT_STREQ(d.ctx.nonce, "n2");

    // No nonce: false, and nothing stale stays behind for the next request.
    EXPECT_FALSE(ParseDigestChallenge(
        &d.ctx, "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r3\"\r\n\r\n"));
    EXPECT_EQ(d.ctx.realm, nullptr);
    EXPECT_EQ(d.ctx.nonce, nullptr);
    EXPECT_FALSE(ParseDigestChallenge(&d.ctx, nullptr));
    EXPECT_FALSE(ParseDigestChallenge(nullptr, kChallenge));
}

// With Basic offered first, its realm must not be taken for the Digest one.
TEST(DigestChallenge, TakesTheRealmOfTheDigestChallenge) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(
        &d.ctx,
        "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"basic-realm\"\r\n"
        "WWW-Authenticate: Digest realm=\"digest-realm\", nonce=\"n\"\r\n\r\n"));
    EXPECT_STREQ(d.ctx.realm, "digest-realm");
    EXPECT_STREQ(d.ctx.nonce, "n");
}

// Expected responses computed independently:
// python3 -c "import hashlib; h=lambda s: hashlib.md5(s.encode()).hexdigest();
//   print(h(h('admin:IP Camera(21390):12345')+':4b8f1e6a2c3d5e7f:'+h('DESCRIBE:/live/ch0')))"
// (and likewise for SETUP, PLAY, TEARDOWN, and for uri "/").
TEST(DigestAuthorization, WritesTheExactLineForEveryMethod) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, kChallenge));
    struct Case {
        const char* method;
        const char* response;
    };
    static const Case kCases[] = {
        {"DESCRIBE", "c14855686c01cf7174f850fb91c1e606"},
        {"SETUP", "071dede43742a7ccce0686f506cffc02"},
        {"PLAY", "cf20fc0a6a6feb7d10bd02bbaab3bd2b"},
        {"TEARDOWN", "cc6b0d7740cf70b35b32b291a0e72e88"},
    };
    for (const Case& c : kCases) {
        d.ctx.method = c.method;
        const std::string expected =
            std::string("DESCRIBE rtsp://cam/live/ch0 RTSP/1.0\r\nCSeq: 3") +
            "\r\nAuthorization: Digest username=\"admin\",realm=\"IP Camera(21390)\","
            "nonce=\"4b8f1e6a2c3d5e7f\",uri=\"/live/ch0\",response=\"" +
            c.response + "\"";
        EXPECT_EQ(Append(d.ctx, 2048, "DESCRIBE rtsp://cam/live/ch0 RTSP/1.0\r\nCSeq: 3"), expected)
            << c.method;
    }
}

TEST(DigestAuthorization, UriIsSlashWhenAbsentOrEmpty) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, kChallenge));
    d.ctx.method = "DESCRIBE";
    const std::string expected =
        "X\r\nAuthorization: Digest username=\"admin\",realm=\"IP Camera(21390)\","
        "nonce=\"4b8f1e6a2c3d5e7f\",uri=\"/\",response=\"63a943a5b581ab24c71658c3b598bd40\"";
    for (const char* uri : {static_cast<const char*>(nullptr), ""}) {
        d.ctx.uri = uri;
        EXPECT_EQ(Append(d.ctx), expected);
    }
}

// An RFC 2069 style example, checked with
// python3 -c "import hashlib; h=lambda s: hashlib.md5(s.encode()).hexdigest();
//   print(h(h('Mufasa:testrealm@host.com:CircleOfLife')+
//   ':dcd98b7102dd2f0e8b11d0f600bfb0c093:'+h('GET:/dir/index.html')))"
TEST(DigestAuthorization, MatchesIndependentResponseForOtherInputs) {
    char realm[] = "testrealm@host.com";
    char nonce[] = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    DigestContext ctx;
    ctx.user = "Mufasa";
    ctx.password = "CircleOfLife";
    ctx.uri = "/dir/index.html";
    ctx.method = "GET";
    ctx.realm = realm;
    ctx.nonce = nonce;
    const std::string line = Append(ctx);
    EXPECT_NE(line.find(",response=\"1949323746fe6a43ef61f9606e7febea\""), std::string::npos)
        << line;
}

TEST(DigestAuthorization, AppendsOnlyWhenTheRequestBufferHoldsLineAndNul) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, kChallenge));
    d.ctx.method = "PLAY";
    const std::string full = Append(d.ctx, 2048, "PLAY x");
    ASSERT_NE(full, "refused");
    const size_t exact = full.size() + 1;
    EXPECT_EQ(Append(d.ctx, exact, "PLAY x"), full);

    std::vector<char> small(exact - 1, '#');
    std::memcpy(small.data(), "PLAY x", 7);
    EXPECT_FALSE(AppendDigestAuthorization(&d.ctx, small.data(), small.size()));
    EXPECT_STREQ(small.data(), "PLAY x") << "a refused append changed the request";
    EXPECT_EQ(small[7], '#');

    // A request that is not terminated inside its buffer is refused, not overread.
    std::vector<char> unterminated(16, 'A');
    EXPECT_FALSE(AppendDigestAuthorization(&d.ctx, unterminated.data(), unterminated.size()));
    EXPECT_FALSE(AppendDigestAuthorization(&d.ctx, nullptr, 100));
}

TEST(DigestAuthorization, RefusesMissingOrUnsafeInputs) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, kChallenge));
    d.ctx.method = "DESCRIBE";
    ASSERT_NE(Append(d.ctx), "refused");

    struct Case {
        const char* name;
        void (*change)(DigestContext*);
    };
    static const Case kCases[] = {
        {"no user", [](DigestContext* c) { c->user = nullptr; }},
        {"no password", [](DigestContext* c) { c->password = nullptr; }},
        {"no method", [](DigestContext* c) { c->method = nullptr; }},
        {"no realm", [](DigestContext* c) { c->realm = nullptr; }},
        {"no nonce", [](DigestContext* c) { c->nonce = nullptr; }},
        {"quote in user name", [](DigestContext* c) { c->user = "ad\"min"; }},
        {"line break in user name", [](DigestContext* c) { c->user = "admin\r\nX-Evil: 1"; }},
        {"line break in uri", [](DigestContext* c) { c->uri = "/a\nb"; }},
    };
    for (const Case& c : kCases) {
        DigestContext changed = d.ctx;
        c.change(&changed);
        EXPECT_EQ(Append(changed), "refused") << c.name;
    }
    EXPECT_FALSE(AppendDigestAuthorization(nullptr, nullptr, 0));

    // A line longer than its 1024-byte build buffer is refused, not cut.
    const std::string longUri = "/" + std::string(kMaxDigestLine, 'u');
    DigestContext changed = d.ctx;
    changed.uri = longUri.c_str();
    EXPECT_EQ(Append(changed, 4096), "refused");
}

// The encoded part of an appended Basic line, or "refused".
std::string BasicCredentials(const char* user, const char* password, size_t size = 1024) {
    std::vector<char> buffer(size, '#');
    std::memcpy(buffer.data(), "OPTIONS * RTSP/1.0", 19);
    if (!AppendBasicAuthorization(user, password, buffer.data(), buffer.size())) {
        EXPECT_STREQ(buffer.data(), "OPTIONS * RTSP/1.0") << "refused but changed";
        return "refused";
    }
    const std::string line = buffer.data();
    const std::string prefix = "OPTIONS * RTSP/1.0\r\nAuthorization: Basic ";
    EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    const std::string encoded = line.substr(prefix.size());
    std::vector<uint8_t> decoded(encoded.size());
    size_t n = 0;
    EXPECT_TRUE(Base64Decode(encoded.data(), encoded.size(), decoded.data(), decoded.size(), &n));
    return std::string(decoded.begin(), decoded.begin() + static_cast<long>(n));
}

TEST(BasicAuthorization, WritesTheExactLine) {
    char request[128] = "DESCRIBE rtsp://cam/ RTSP/1.0\r\nCSeq: 2";
    ASSERT_TRUE(AppendBasicAuthorization("Aladdin", "open sesame", request, sizeof(request)));
    EXPECT_STREQ(request,
                 "DESCRIBE rtsp://cam/ RTSP/1.0\r\nCSeq: 2"
                 "\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(BasicAuthorization, LengthLimits) {
    const std::string u255(255, 'u');
    const std::string u256(256, 'u');
    const std::string p119(119, 'p');
    const std::string p120(120, 'p');
    const std::string p255(255, 'p');
    const std::string p256(256, 'p');
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        bool appended;
    };
    const Case cases[] = {
        {"255-character user", u255.c_str(), "pw", true},
        {"256-character user", u256.c_str(), "pw", false},
        {"255-character password", "u", p255.c_str(), true},
        {"256-character password", "u", p256.c_str(), false},
        {"375-byte credentials", u255.c_str(), p119.c_str(), true},
        {"376-byte credentials", u255.c_str(), p120.c_str(), false},
        {"empty user", "", "pw", false},
        {"null user", nullptr, "pw", false},
        {"null password", "user", nullptr, false},
        {"empty password", "user", "", true},
    };
    for (const Case& c : cases) {
        const std::string got = BasicCredentials(c.user, c.password);
        if (c.appended) {
            EXPECT_EQ(got, std::string(c.user) + ":" + c.password) << c.name;
        } else {
            EXPECT_EQ(got, "refused") << c.name;
        }
    }
}

// Appended when the buffer holds the request, 24 more bytes and the encoded text.
TEST(BasicAuthorization, AppendsOnlyWhenTheRequestBufferIsLargeEnough) {
    const size_t need = 18 + 24 + 8;  // "OPTIONS * RTSP/1.0", prefix + NUL, "dTpwYXNz"
    EXPECT_EQ(BasicCredentials("u", "pass", need), "u:pass");
    EXPECT_EQ(BasicCredentials("u", "pass", need - 1), "refused");
    std::vector<char> unterminated(64, 'A');
    EXPECT_FALSE(AppendBasicAuthorization("u", "p", unterminated.data(), unterminated.size()));
    EXPECT_FALSE(AppendBasicAuthorization("u", "p", nullptr, 64));
}

}  // namespace
}  // namespace camvue
