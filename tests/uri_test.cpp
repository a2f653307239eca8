#include "kt/KTURI.h"

#include <new>

#include "kt/KTSocket.h"
#include "allocation_faults.h"
#include "support.h"

namespace {
// When positive, the operator new call that brings it to 0 fails.
thread_local long newsToFailure = 0;
}  // namespace

// The standard library's allocations, failed on request: the URL toolkit's
// results come from here, out of reach of the library's own fault seam. Every
// form is replaced, so that each block is released by the allocator it came from.
void* operator new(std::size_t size) {
    if (newsToFailure > 0 && --newsToFailure == 0) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return ::operator new(size, nothrow);
}
// The compiler sees these forms release blocks from operator new through
// one another and takes that for a mismatch; each is the pair of its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

namespace {

using namespace kttest::sites;

class RURITest : public kttest::NoLeakTest {};

// The text fields of a parsed URI, in the order a row gives them.
const KT::CString KT::RURI::*const kTextFields[] = {&KT::RURI::user, &KT::RURI::password,
                                                    &KT::RURI::host, &KT::RURI::path};

struct Parsed {
    const char* uri;
    int scheme;
    int port;
    const char* texts[4];  // user, password, host, path
};

TEST(RURIParseTest, SplitsEveryFieldWithTheSchemeCodeAndDefaultPort) {
    const Parsed rows[] = {
        {"http://h/a", 3, 80, {"", "", "h", "/a"}}, {"HTTP://h", 3, 80, {"", "", "h", ""}},
        {"Http://h", -1, 0, {"", "", "h", ""}}, {"rtsp://h:8554/x", 5, 8554, {"", "", "h", "/x"}},
        {"RTSP://h/x", 5, 554, {"", "", "h", "/x"}}, {"ftp://h", 4, 21, {"", "", "h", ""}},
        {"FTP://h:2121", 4, 2121, {"", "", "h", ""}},
        {"file:///tmp/x", 1, 0, {"", "", "", "/tmp/x"}},
        {"FILE:///tmp/x", 1, 0, {"", "", "", "/tmp/x"}},
        {"firewire://node", 6, 0, {"", "", "node", ""}},
        {"FIREWIRE://node:7", 6, 7, {"", "", "node", ""}},
        {"socket://h:9000", 7, 9000, {"", "", "h", ""}}, {"SOCKET://h", 7, 0, {"", "", "h", ""}},
        {"gopher://h:70/", -1, 70, {"", "", "h", "/"}}, {"h/x", 0, 0, {"", "", "", "h/x"}},
        {"", 0, 0, {"", "", "", ""}},
        {"rtsp://user:pw@camera/live", 5, 554, {"user", "pw", "camera", "/live"}},
        // Port texts are read as atoi() reads them, then cut to 16 bits.
        {"http://h:70000/", 3, 4464, {"", "", "h", "/"}},
        {"http://h:abc/", 3, 0, {"", "", "h", "/"}}, {"http://h:-1/", 3, 65535, {"", "", "h", "/"}},
        {"http://h:80x/", 3, 80, {"", "", "h", "/"}},
        // Every part is percent-decoded, the scheme before it is matched.
        {"%68ttp://h", 3, 80, {"", "", "h", ""}},
        {"http://us%40er:p%3Aw@h%2Ex/x%20y", 3, 80, {"us@er", "p:w", "h.x", "/x y"}},
        {"http://h:%38%30/", 3, 80, {"", "", "h", "/"}},
    };
    // Parsed again, a descriptor takes every field anew but keeps its text.
    KT::RURI again{KT::CString("rtsp://x:y@z:1/w")};
    for (const Parsed& row : rows) {
        SCOPED_TRACE(row.uri);
        KT::RURI uri{KT::CString(row.uri)};
        EXPECT_EQ(again.parseURI(KT::CString(row.uri)), 0);
        for (const KT::RURI* parsed : {&uri, &again}) {
            EXPECT_EQ(parsed->scheme, row.scheme);
            EXPECT_EQ(parsed->port, row.port);
            for (int i = 0; i < 4; ++i) {
                const KT::CString& part = parsed->*kTextFields[i];
                EXPECT_STREQ(part.c_str(), row.texts[i]);
                // Absent parts are stored as "", never left without memory.
                EXPECT_EQ(part.length, int(std::strlen(part.c_str())) + 1);
            }
        }
        EXPECT_STREQ(uri.uri.c_str(), row.uri);
        EXPECT_STREQ(again.uri.c_str(), "rtsp://x:y@z:1/w");
    }
    // Without any text, nothing is parsed: the defaults stay, or the fields.
    EXPECT_EQ(again.parseURI(KT::CString()), -1);
    EXPECT_STREQ(again.host.c_str(), "h");
    for (const KT::RURI& uri : {KT::RURI(), KT::RURI(KT::CString())}) {
        EXPECT_EQ(uri.scheme, -1);
        EXPECT_EQ(uri.port, 0);
        for (const KT::CString* part : {&uri.user, &uri.password, &uri.host, &uri.path, &uri.uri})
            EXPECT_TRUE(part->data == nullptr && part->length == 0);
    }
}

void expectSameFields(const KT::RURI& a, const KT::RURI& b) {
    EXPECT_EQ(a.scheme, b.scheme);
    EXPECT_EQ(a.port, b.port);
    EXPECT_TRUE(a.user == b.user && a.password == b.password && a.host == b.host &&
                a.path == b.path && a.uri == b.uri);
}

TEST(RURIParseTest, CopiesAndAssignmentsAreIndependentAndKeepTheirCount) {
    auto* original = new KT::RURI(KT::CString("rtsp://u:p@h:1/x"));
    ktbase::ref<KT::RURI> held(original);

    KT::RURI copy(*original);
    expectSameFields(copy, *original);
    EXPECT_EQ(copy.refcount(), 0);
    EXPECT_NE(copy.host.data, original->host.data);

    KT::RURI assigned;
    assigned = *original;
    expectSameFields(assigned, *original);
    EXPECT_EQ(assigned.refcount(), 0);

    *original = KT::RURI(KT::CString("http://other/"));
    EXPECT_EQ(original->refcount(), 1);
    EXPECT_STREQ(copy.host.c_str(), "h");
    EXPECT_STREQ(assigned.uri.c_str(), "rtsp://u:p@h:1/x");

    const KT::RURI before(assigned);
    KT::RURI& same = assigned;
    assigned = same;
    expectSameFields(assigned, before);
}

// Every string the descriptor keeps is an allocation of its own.
TEST(RURIParseTest, AllocationFailuresAreThrownAndLeakNothing) {
    const KT::CString text("rtsp://u:p@h:1/x"), other("http://a:b@other/y");
    const KT::RURI parsed(text);
    const unsigned copied = kttest::kBufferInitSite.line;
    kttest::expectFailures({
        {"parse", [&] { KT::RURI uri(text); }, std::vector<unsigned>(5, copied)},
        {"copy", [&] { KT::RURI copy(parsed); }, std::vector<unsigned>(5, copied)},
        // Over strings that hold memory: each keeps its own when its copy fails.
        {"assignment",
         [&] {
             KT::RURI assigned(other);
             assigned = parsed;
         },
         std::vector<unsigned>(10, copied)},
    });
}

// The URL toolkit's allocations, failed in turn: each leaves the parse as the
// std::bad_alloc it is, with the fields already built released.
TEST(RURIParseTest, StandardAllocationFailuresPassThrough) {
    // Longer than a std::string holds inline, so that each of these results allocates.
    const KT::CString text(
        "rtsp://a-long-user-name:a-longer-password@camera.example.test/a/longer/path");
    int failures = 0;
    for (long n = 1;; ++n) {
        newsToFailure = n;
        try {
            KT::RURI uri(text);
        } catch (const std::bad_alloc&) {
            ++failures;
            continue;
        } catch (...) {
            newsToFailure = 0;
            ADD_FAILURE() << "allocation " << n << " failed with another exception";
            break;
        }
        // Completed: the n-th allocation never came, or its failure was lost.
        EXPECT_GT(std::exchange(newsToFailure, 0), 0) << "allocation " << n << " failed unnoticed";
        break;
    }
    EXPECT_GE(failures, 4);  // user, password, host and path at least
}

TEST_F(RURITest, GetSocketAimsAStreamSocketAtHostAndPort) {
    const std::pair<const char*, int> rows[] = {  // port 0: no socket
        {"rtsp://127.0.0.1/x", 554},        // the scheme's default port
        {"gopher://127.0.0.1:7070", 7070},  // any scheme with a port
        {"file://127.0.0.1:21/x", 21},     {"http://localhost:8080/", 8080}, {"file:///tmp/x", 0},
        {"firewire://127.0.0.1", 0},
    };
    for (const auto& [text, port] : rows) {
        SCOPED_TRACE(text);
        const int open = kttest::openDescriptors();
        ktbase::ref<KT::RSocket> socket = KT::RURI(KT::CString(text)).getSocket();
        if (port == 0) {
            EXPECT_FALSE(socket);
            continue;
        }
        ASSERT_TRUE(socket);
        EXPECT_EQ(socket->refcount(), 1);
        EXPECT_STREQ(socket->getRemoteAddress(), "127.0.0.1");
        EXPECT_EQ(socket->getRemotePort(), port);
        EXPECT_EQ(socket->socketType, SOCK_STREAM);
        EXPECT_EQ(socket->flags, KT::RSocket::CloseOnExec);
        EXPECT_TRUE(kttest::closeOnExec(socket->descriptor));
        EXPECT_FALSE(socket->isConnected());
        socket.reset();  // the only reference: the socket closes
        EXPECT_EQ(kttest::openDescriptors(), open);
    }
    EXPECT_FALSE(KT::RURI().getSocket());
}

TEST_F(RURITest, GetSocketPassesTheLookupFailureOn) {
    kttest::expectThrow<KT::CNetworkException>(
        [] { KT::RURI(KT::CString("http://unknown/")).getSocket(); },
        {"CNetworkException", kResolveLine, kSocketFile, kHostConstructor,
         "No such host is known."});
}

}  // namespace
