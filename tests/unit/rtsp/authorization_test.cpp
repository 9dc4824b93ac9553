#include "npcamvue/rtsp/authorization.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// A reply carrying the given WWW-Authenticate header lines.
std::string Unauthorized(const std::string& headers) {
    return "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n" + headers + "\r\n";
}

// The RFCs' own examples (RFC 7616 3.9.1, RFC 2617 3.5), the RFC 2069 form of
// a challenge naming MD5 with an opaque value, and SHA-256 without qop
// (response from python3 hashlib: sha256(sha256("admin:cam:secret") +
// ":abc:" + sha256("DESCRIBE:/live/ch1"))).
TEST(DigestQop, AnswersTheRfcExamplesWithTheExactLine) {
    const std::string k7616 =
        "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", "
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    const std::string k7616Line =
        "\r\nAuthorization: Digest username=\"Mufasa\",realm=\"http-auth@example.org\","
        "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\",uri=\"/dir/index.html\",response=";
    const std::string k7616Tail =
        ",qop=auth,nc=00000001,cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\","
        "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
    struct Case {
        const char* name;
        std::string headers;
        const char* user;
        const char* password;
        const char* method;
        const char* uri;
        const char* cnonce;
        std::string line;
    };
    const Case kCases[] = {
        {"RFC 7616 MD5", "WWW-Authenticate: Digest algorithm=MD5, " + k7616 + "\r\n", "Mufasa",
         "Circle of Life", "GET", "/dir/index.html", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         k7616Line + "\"8ca523f5e9506fed4657c9700eebdbec\",algorithm=MD5" + k7616Tail},
        // Offered after MD5 (the RFC lists it first): still chosen.
        {"RFC 7616 SHA-256",
         "WWW-Authenticate: Digest algorithm=MD5, " + k7616 +
             "\r\nWWW-Authenticate: Digest algorithm=SHA-256, " + k7616 + "\r\n",
         "Mufasa", "Circle of Life", "GET", "/dir/index.html",
         "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
         k7616Line +
             "\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\","
             "algorithm=SHA-256" +
             k7616Tail},
        {"RFC 2617",
         "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n",
         "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "0a4f113b",
         "\r\nAuthorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
         "response=\"6629fae49393a05397450978507c4ef1\",qop=auth,nc=00000001,cnonce=\"0a4f113b\","
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
        // No qop: the RFC 2069 line of old, nothing echoed.
        {"RFC 2069 with algorithm and opaque",
         "WWW-Authenticate: Digest realm=\"testrealm@host.com\", algorithm=MD5, "
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc\"\r\n",
         "Mufasa", "CircleOfLife", "GET", "/dir/index.html", "unused",
         "\r\nAuthorization: Digest username=\"Mufasa\",realm=\"testrealm@host.com\","
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/dir/index.html\","
         "response=\"1949323746fe6a43ef61f9606e7febea\""},
        {"SHA-256 without qop",
         "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256\r\n", "admin",
         "secret", "DESCRIBE", "/live/ch1", "unused",
         "\r\nAuthorization: Digest "
         "username=\"admin\",realm=\"cam\",nonce=\"abc\",uri=\"/live/ch1\","
         "response=\"413f0dfa485c1a72d499b804c59517b4c1bf4779ecde1d5f848495cc95bf4a20\","
         "algorithm=SHA-256"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Digest d;
        ASSERT_TRUE(ParseDigestChallenge(&d.ctx, Unauthorized(c.headers).c_str()));
        d.ctx.user = c.user;
        d.ctx.password = c.password;
        d.ctx.method = c.method;
        d.ctx.uri = c.uri;
        std::snprintf(d.ctx.cnonce, sizeof(d.ctx.cnonce), "%s", c.cnonce);
        EXPECT_EQ(Append(d.ctx), "X" + c.line);
    }
}

// Which challenge is answered, and that only its own parameters count.
TEST(DigestChallenge, ChoosesOneChallengeAndReadsOnlyItsParameters) {
    struct Case {
        const char* name;
        const char* headers;
        const char* realm;
        const char* nonce;
        int algorithm;
        bool named;
        bool qop;
        bool stale;
        const char* opaque;
    };
    static const Case kCases[] = {
        {"SHA-256 after MD5 in one header",
         "WWW-Authenticate: Digest realm=\"m\", nonce=\"n1\", qop=\"auth\", Digest realm=\"s\", "
         "nonce=\"n2\", algorithm=\"SHA-256\", qop=auth\r\n",
         "s", "n2", kDigestSha256, true, true, false, nullptr},
        {"a later challenge's qop and opaque do not leak",
         "WWW-Authenticate: Digest realm=\"a\", nonce=\"n1\"\r\n"
         "WWW-Authenticate: Digest realm=\"b\", nonce=\"n2\", qop=\"auth\", opaque=\"o\"\r\n",
         "a", "n1", kDigestMd5, false, false, false, nullptr},
        {"parameters of another header are not the challenge's",
         "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\"\r\nX-Note: qop=\"auth\", "
         "stale=true\r\n",
         "a", "n", kDigestMd5, false, false, false, nullptr},
        {"auth-int and authx are not auth",
         "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\", qop=\"auth-int, authx\"\r\n", "a", "n",
         kDigestMd5, false, false, false, nullptr},
        {"auth after auth-int",
         "WWW-Authenticate: Digest realm=\"a\", nonce=\"n\", qop=\"auth-int,auth\"\r\n", "a", "n",
         kDigestMd5, false, true, false, nullptr},
        {"MD5-sess passed over for a later MD5",
         "WWW-Authenticate: Digest realm=\"x\", nonce=\"n1\", algorithm=MD5-sess, qop=\"auth\"\r\n"
         "WWW-Authenticate: Digest realm=\"y\", nonce=\"n2\", algorithm=md5, qop=\"auth\"\r\n",
         "y", "n2", kDigestMd5, true, true, false, nullptr},
        {"only -sess offered: answered as before",
         "WWW-Authenticate: Digest realm=\"x\", nonce=\"n1\", algorithm=SHA-256-sess, "
         "qop=\"auth\", opaque=\"o\"\r\n",
         "x", "n1", kDigestMd5, false, false, false, nullptr},
        {"folded lines, stale=TRUE",
         "WWW-Authenticate: Digest realm=\"r\",\r\n  nonce=\"n\", stale=TRUE,\r\n\topaque=\"op\", "
         "qop=\"auth\"\r\n",
         "r", "n", kDigestMd5, false, true, true, "op"},
        {"stale=\"false\"",
         "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", stale=\"false\", opaque=\"\"\r\n", "r",
         "n", kDigestMd5, false, false, false, ""},
        {"an unclosed quote ends the parameters",
         "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", opaque=\"op, qop=auth\r\n", "r", "n",
         kDigestMd5, false, false, false, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Digest d;
        ASSERT_TRUE(ParseDigestChallenge(&d.ctx, Unauthorized(c.headers).c_str()));
        EXPECT_STREQ(d.ctx.realm, c.realm);
        EXPECT_STREQ(d.ctx.nonce, c.nonce);
        EXPECT_EQ(d.ctx.algorithm, c.algorithm);
        EXPECT_EQ(d.ctx.algorithmNamed, c.named);
        EXPECT_EQ(d.ctx.qopAuth, c.qop);
        EXPECT_EQ(d.ctx.stale, c.stale);
        if (c.opaque == nullptr) {
            EXPECT_EQ(d.ctx.opaque, nullptr);
        } else {
            EXPECT_STREQ(d.ctx.opaque, c.opaque);
        }
    }
}

// The value of `name` (",name=" up to the next comma or quote) in a line.
std::string LineValue(const std::string& line, const std::string& name) {
    const size_t at = line.find("," + name + "=");
    if (at == std::string::npos)
        return "";
    size_t from = at + name.size() + 2;
    if (from < line.size() && line[from] == '"')
        ++from;
    return line.substr(from, line.find_first_of(",\"", from) - from);
}

TEST(DigestQop, NonceCountRisesPerRequestAndNeverWraps) {
    Digest d;
    const std::string reply =
        Unauthorized("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n");
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, reply.c_str()));
    const std::string cnonce = d.ctx.cnonce;
    EXPECT_EQ(cnonce.size(), 16u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;

    d.ctx.method = "PLAY";
    std::string responses[3];
    for (int i = 0; i < 3; ++i) {
        char request[2048] = "X";
        ASSERT_TRUE(AppendNextDigestAuthorization(&d.ctx, request, sizeof(request)));
        EXPECT_EQ(LineValue(request, "nc"), "0000000" + std::to_string(i + 1)) << request;
        EXPECT_EQ(LineValue(request, "cnonce"), cnonce);
        responses[i] = LineValue(request, "response");
    }
    // The count is part of what is signed.
    EXPECT_NE(responses[0], responses[1]);
    EXPECT_NE(responses[1], responses[2]);

    d.ctx.nonceCount = 0xfffffffe;
    EXPECT_EQ(LineValue(Append(d.ctx), "nc"), "fffffffe");  // const: no count taken
    char request[2048] = "X";
    ASSERT_TRUE(AppendNextDigestAuthorization(&d.ctx, request, sizeof(request)));
    std::strcpy(request, "X");
    ASSERT_TRUE(AppendNextDigestAuthorization(&d.ctx, request, sizeof(request)));
    EXPECT_EQ(LineValue(request, "nc"), "ffffffff");
    std::strcpy(request, "X");
    EXPECT_FALSE(AppendNextDigestAuthorization(&d.ctx, request, sizeof(request)));
    EXPECT_STREQ(request, "X");

    // A new challenge starts over with nc 1 and another client nonce.
    ASSERT_TRUE(ParseDigestChallenge(&d.ctx, reply.c_str()));
    EXPECT_EQ(d.ctx.nonceCount, 1u);
    EXPECT_NE(std::string(d.ctx.cnonce), cnonce);
    EXPECT_EQ(LineValue(Append(d.ctx), "nc"), "00000001");
}

TEST(DigestQop, RefusesUnsafeValuesAndLinesPastTheLimit) {
    Digest d;
    ASSERT_TRUE(ParseDigestChallenge(
        &d.ctx, Unauthorized("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\", "
                             "opaque=\"o\", algorithm=SHA-256\r\n")
                    .c_str()));
    d.ctx.method = "SETUP";
    ASSERT_NE(Append(d.ctx), "refused");

    char quoted[] = "a\\\"b";  // as read from opaque="a\"b"
    char broken[] = "a\r\nX: 1";
    struct Case {
        const char* name;
        void (*change)(DigestContext*, char*, char*);
    };
    static const Case kCases[] = {
        {"escaped quote in opaque", [](DigestContext* c, char* q, char*) { c->opaque = q; }},
        {"line break in opaque", [](DigestContext* c, char*, char* b) { c->opaque = b; }},
        {"empty client nonce", [](DigestContext* c, char*, char*) { c->cnonce[0] = '\0'; }},
        {"quote in client nonce", [](DigestContext* c, char*, char*) { c->cnonce[3] = '"'; }},
        {"client nonce without its NUL",
         [](DigestContext* c, char*, char*) { std::memset(c->cnonce, 'a', sizeof(c->cnonce)); }},
        {"count used up", [](DigestContext* c, char*, char*) { c->nonceCount = 0; }},
    };
    for (const Case& c : kCases) {
        DigestContext changed = d.ctx;
        c.change(&changed, quoted, broken);
        EXPECT_EQ(Append(changed), "refused") << c.name;
    }
    // The opaque value as a camera escapes it is read, then refused.
    Digest e;
    ASSERT_TRUE(ParseDigestChallenge(
        &e.ctx, Unauthorized("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\", "
                             "opaque=\"a\\\"b\"\r\n")
                    .c_str()));
    EXPECT_STREQ(e.ctx.opaque, "a\\\"b");
    e.ctx.method = "SETUP";
    EXPECT_EQ(Append(e.ctx), "refused");

    // The whole line may be kMaxDigestLine characters, not one more.
    const size_t base = Append(d.ctx).size() - 1 - std::strlen(d.ctx.uri);
    const std::string fits = "/" + std::string(kMaxDigestLine - base - 1, 'u');
    DigestContext changed = d.ctx;
    changed.uri = fits.c_str();
    EXPECT_EQ(Append(changed, 4096).size(), 1 + kMaxDigestLine);
    const std::string over = fits + "u";
    changed.uri = over.c_str();
    EXPECT_EQ(Append(changed, 4096), "refused");
}

}  // namespace
}  // namespace camvue
