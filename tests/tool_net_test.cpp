// End-to-end tests of kt fetch and kt serve: the real program against
// curl, python's http.server and scripted peers, on 127.0.0.1 only, with
// ports chosen by the system and every wait bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

using kttest::kt;

constexpr std::chrono::seconds kLimit(10);  // for a whole child program

/// `text` with every "PORT" replaced by `port`.
std::string withPort(std::string text, std::uint16_t port) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
    return text;
}

/// The number of descriptors open in process `pid` (-1 once it has gone),
/// waiting up to kWaitMs for it to become `count` when that is given.
int descriptorsOf(pid_t pid, int count = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kttest::kWaitMs);
    for (;;) {
        std::error_code error;
        std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
        const int open = error ? -1 : int(std::distance(entries, std::filesystem::directory_iterator()));
        if (count < 0 || open == count || std::chrono::steady_clock::now() > deadline) return open;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

/// A server program in the background that prints the port it listens on
/// after `marker`; killed and reaped when the object goes.
class Listening {
public:
    Listening(const std::vector<std::string>& argv, const std::string& marker) : child_(argv) {
        std::string text = child_.read("\n");
        std::size_t at = text.find(marker);
        port_ = at == std::string::npos ? 0 : std::uint16_t(std::atoi(text.c_str() + at + marker.size()));
    }
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path) const { return withPort("http://127.0.0.1:PORT", port_) + path; }
    sockaddr_in address() const { return kttest::loopback(port_); }
    kttest::Child& child() { return child_; }

private:
    kttest::Child child_;
    std::uint16_t port_;
};

/// Runs kt fetch with `args`, where PORT stands for `port`, and checks its answer.
void expectFetch(std::vector<std::string> args, std::uint16_t port, int status,
                 const std::string& out, const std::string& err) {
    for (std::string& arg : args) arg = withPort(arg, port);
    args.insert(args.begin(), "fetch");
    const kttest::ProcessResult result = kt(args, "", kLimit);
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(result.out == out) << result.out.size() << " bytes, not " << out.size();
    EXPECT_EQ(result.err, withPort(err, port));
}

Listening serve(std::vector<std::string> args) {
    args.insert(args.begin(), {kttest::ktProgram(), "serve", "--port", "0"});
    return Listening(args, "kt serve: listening on 127.0.0.1:");
}

TEST(NetToolTest, ServeAnswersCurlAndRefusesEscapes) {
    if (!kttest::onPath("curl")) GTEST_SKIP() << "curl is not installed";
    kttest::Folder root, outside;
    std::string binary = kttest::randomBytes(3000, 1);
    root.write("a.txt", "hello\n");
    root.write("a b.txt", "spaced\n");
    root.write("index.html", "<p>index</p>\n");
    root.write("sub/b.bin", binary);
    outside.write("secret.txt", "secret\n");
    std::filesystem::create_directory_symlink(outside.path(), root.path() + "/out");
    Listening server = serve({"--root", root.path()});
    ASSERT_NE(server.port(), 0);

    struct Row {
        std::vector<std::string> options;
        std::string path;
        std::string out;  // the body, then curl's "|status|type"
    };
    const std::string http = "\r\nServer: kt\r\nContent-Type: text/plain\r\nContent-Length: ";
    const std::string notFound = "404 Not Found\n|404|text/plain",
                      forbidden = "403 Forbidden\n|403|text/plain";
    const Row rows[] = {
        {{}, "/a.txt", "hello\n|200|text/plain"}, {{}, "/a.txt?x=1", "hello\n|200|text/plain"},
        {{}, "/a%20b.txt", "spaced\n|200|text/plain"}, {{}, "/", "<p>index</p>\n|200|text/html"},
        {{}, "/sub/b.bin", binary + "|200|application/octet-stream"},
        {{"-I"}, "/a.txt", "HTTP/1.0 200 OK" + http + "6\r\nConnection: close\r\n\r\n|200|text/plain"},
        {{"-i", "-X", "DELETE"}, "/a.txt",
         "HTTP/1.0 405 Method Not Allowed" + http +
             "23\r\nConnection: close\r\nAllow: GET, HEAD\r\n\r\n405 Method Not Allowed\n|405|text/plain"},
        // A folder without index.html, and a name that is decoded once only.
        {{}, "/missing", notFound}, {{}, "/sub", notFound}, {{}, "/%252e%252e/a.txt", notFound},
        {{}, "/../etc/passwd", forbidden}, {{}, "/%2e%2e/x", forbidden},
        {{}, "/a/%2E%2E/%2e%2e/x", forbidden}, {{}, "/sub/..%2f..%2fa.txt", forbidden},
        {{}, "/out/secret.txt", forbidden},  // a link that leaves the root
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::vector<std::string> argv = {"/usr/bin/env", "curl", "-sS", "--path-as-is", "--noproxy", "*",
                                         "--max-time", "5", "-w", "|%{http_code}|%{content_type}"};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        argv.push_back(server.url(row.path));
        kttest::ProcessResult result = kttest::runProcess(argv, "", kLimit);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, row.out);
    }

    kttest::Fd client = kttest::rawConnect(server.address());
    kttest::writeRaw(client.get(), "BREW /pot HTCPCP/1.0\r\n\r\n");
    EXPECT_EQ(kttest::readRaw(client.get(), 1000), "HTTP/1.0 400 Bad Request" + http +
                                                       "16\r\nConnection: close\r\n\r\n400 Bad Request\n");
}

TEST(NetToolTest, FetchReadsPythonHttpServer) {
    if (!kttest::onPath("python3")) GTEST_SKIP() << "python3 is not installed";
    kttest::Folder root, downloads;
    std::string big = kttest::randomBytes(1 << 20, 2);
    root.write("a.txt", "hello\n");
    root.write("big.bin", big);
    Listening server({"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "0", "--directory", root.path()},
                     "Serving HTTP on 127.0.0.1 port ");
    ASSERT_NE(server.port(), 0);
    const std::string saved = downloads.path() + "/saved", absent = downloads.path() + "/absent",
                      missing = "kt fetch: server answered 404 File not found\n";

    // kt fetch's arguments, exit status, output and error, and the file that
    // -o names with what it must hold (no content: no file at all).
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err, file, content;
    } rows[] = {
        {{"http://127.0.0.1:PORT/a.txt"}, 0, "hello\n", "", "", ""},
        {{"http://localhost:PORT/a.txt"}, 0, "hello\n", "", "", ""},
        {{"http://127.0.0.1:PORT/big.bin"}, 0, big, "", "", ""},
        {{"-o", saved, "http://127.0.0.1:PORT/big.bin"}, 0, "", "", saved, big},
        {{"--timeout", "5", "http://127.0.0.1:PORT/missing"}, 2, "", missing, "", ""},
        {{"-o", absent, "http://127.0.0.1:PORT/missing"}, 2, "", missing, absent, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        expectFetch(row.args, server.port(), row.status, row.out, row.err);
        if (!row.file.empty()) {
            EXPECT_EQ(::access(row.file.c_str(), F_OK) == 0, !row.content.empty());
            EXPECT_TRUE(kttest::readFile(row.file) == row.content);
        }
    }

    kttest::ProcessResult head = kt({"fetch", "--head", server.url("/a.txt")}, "", kLimit);
    EXPECT_EQ(head.status, 0);
    EXPECT_EQ(head.out.substr(0, 17), "HTTP/1.0 200 OK\r\n");
    EXPECT_NE(head.out.find("\r\nContent-Length: 6\r\n"), std::string::npos);
    EXPECT_EQ(head.out.substr(head.out.size() - 4), "\r\n\r\n");  // the head only
}

TEST(NetToolTest, FetchSpeaksHttpAndRtspToScriptedPeers) {
    const std::string get = " HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\nUser-Agent: kt\r\nAccept: */*\r\n";
    // kt fetch's arguments (PORT: the peer's), the peer's reply, whether it
    // then stays open (as an RTSP server or a silent one does), kt's exit
    // status, output and error, and the request the peer must receive.
    const struct {
        std::vector<std::string> args;
        std::string reply;
        bool stayOpen;
        int status;
        std::string out, err, request;
    }
    rows[] = {
        {{"rtsp://127.0.0.1:PORT/live"}, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n", true, 0,
         "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n", "",
         "OPTIONS rtsp://127.0.0.1:PORT/live RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: kt\r\n\r\n"},
        {{"http://u%40x:p%3Aw@127.0.0.1:PORT/a%20b;t=1?q=2#top"}, "HTTP/1.1 200 OK\r\n\r\nbody", false, 0, "body", "",
         "GET /a%20b;t=1?q=2" + get + "Authorization: Basic dUB4OnA6dw==\r\n\r\n"},
        {{"http://127.0.0.1:PORT"}, "HTTP/1.0 200 OK\nContent-Length: 3\n\nabcdef", true, 0, "abc", "",
         "GET /" + get + "\r\n"},
        {{"http://127.0.0.1:PORT/"}, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, 2, "abc",
         "kt fetch: connection closed after 3 of 10 body bytes\n", "GET /" + get + "\r\n"},
        {{"http://127.0.0.1:PORT/"}, "HTP/1.0 200 OK\r\n\r\n", false, 2, "",
         "kt fetch: malformed status line 'HTP/1.0 200 OK'\n", "GET /" + get + "\r\n"},
        {{"http://127.0.0.1:PORT/"}, "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", false, 2, "",
         "kt fetch: malformed Content-Length '-1'\n", "GET /" + get + "\r\n"},
        {{"http://127.0.0.1:PORT/"}, "HTTP/1.0 200", false, 2, "",
         "kt fetch: connection closed before the end of the head\n", "GET /" + get + "\r\n"},
        {{"--timeout", "1", "http://127.0.0.1:PORT/"}, "", true, 2, "", "kt fetch: receive failed: timed out\n",
         "GET /" + get + "\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back() + " " + row.reply);
        kttest::RawListener listener;
        std::string request;
        kttest::Peer peer([&] {
            kttest::Fd connection = listener.accept();
            while (request.find("\r\n\r\n") == std::string::npos) {
                std::string more = kttest::readRaw(connection.get(), 1);
                if (more.empty()) break;
                request += more;
            }
            if (!row.reply.empty()) kttest::writeRaw(connection.get(), row.reply);
            if (!row.stayOpen) ::shutdown(connection.get(), SHUT_WR);
            kttest::readRaw(connection.get(), 1);  // until the client closes
        });
        auto start = std::chrono::steady_clock::now();
        expectFetch(row.args, listener.port(), row.status, row.out, row.err);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        peer.join();
        EXPECT_EQ(request, withPort(row.request, listener.port()));
    }

    expectFetch({"http://127.0.0.1:PORT/"}, kttest::refusedPort(), 2, "",
                "kt fetch: cannot connect to 127.0.0.1:PORT: Connection refused\n");
}

TEST(NetToolTest, ServeEchoesOnBoundedConnections) {
    Listening server = serve({"--echo", "--max-connections", "2"});
    ASSERT_NE(server.port(), 0);
    auto roundTrip = [](const kttest::Fd& client, const std::string& bytes) {
        std::string back;
        for (std::size_t at = 0; at < bytes.size(); at += 16384) {
            std::string piece = bytes.substr(at, 16384);
            kttest::writeRaw(client.get(), piece);
            back += kttest::readRaw(client.get(), piece.size());
        }
        return back;
    };
    const int idle = descriptorsOf(server.child().pid());
    kttest::Fd first = kttest::rawConnect(server.address());
    kttest::Fd second = kttest::rawConnect(server.address());
    std::string bytes = kttest::randomBytes(100000, 3);
    EXPECT_TRUE(roundTrip(first, bytes) == bytes);
    EXPECT_TRUE(roundTrip(second, bytes.substr(5)) == bytes.substr(5));

    // A third connection is turned away at once; once one of the two ends,
    // the next is served.
    kttest::Fd third = kttest::rawConnect(server.address());
    EXPECT_EQ(kttest::readRaw(third.get(), 1000).substr(0, 34), "HTTP/1.0 503 Service Unavailable\r\n");
    first.close();
    EXPECT_EQ(descriptorsOf(server.child().pid(), idle + 1), idle + 1);  // the slot is free again
    kttest::Fd fourth = kttest::rawConnect(server.address());
    EXPECT_TRUE(roundTrip(fourth, "fourth") == "fourth");
}

TEST(NetToolTest, ServeAnswersInTimeWhateverClientsDo) {
    kttest::Folder root;
    root.write("a.txt", "hello\n");
    // The log lines follow the port's line on the same pipe.
    Listening server({"/bin/sh", "-c", "exec \"$0\" serve --port 0 --root \"$1\" --max-connections 2 --timeout 1 2>&1",
                      kttest::ktProgram(), root.path()},
                     "kt serve: listening on 127.0.0.1:");
    ASSERT_NE(server.port(), 0);
    // A request, the start of its answer, and the end of its log line.
    const struct {
        std::string request, answer, log;
    } rows[] = {
        {"GET /" + std::string(8200, 'a') + " HTTP/1.0\r\n\r\n", "HTTP/1.0 431 Request Header Fields Too Large\r\n",
         " \"-\" 431\n"},
        {"GET / HTTP/1.0\r\n" + std::string(16400, 'x') + "\r\n\r\n", "HTTP/1.0 431 ", " \"-\" 431\n"},
        {"GET /\x1b[2J\"\xff\n HTTP/1.0\r\n\r\n", "HTTP/1.0 400 ", " \"GET /\\x1B[2J\\x22\\xFF\" 400\n"},
    };
    const int idle = descriptorsOf(server.child().pid());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        kttest::Fd client = kttest::rawConnect(server.address());
        kttest::writeRaw(client.get(), row.request);
        EXPECT_EQ(kttest::readRaw(client.get(), 1 << 20).substr(0, row.answer.size()), row.answer);
        EXPECT_NE(server.child().read(row.log).find(row.log), std::string::npos);
        client.close();
        EXPECT_EQ(descriptorsOf(server.child().pid(), idle), idle);  // its slot is free again
    }

    // Two clients hold both slots, one silent and one trickling: a third is
    // answered 503 at once, and both are closed --timeout after they came.
    auto start = std::chrono::steady_clock::now();
    kttest::Fd silent = kttest::rawConnect(server.address()), trickling = kttest::rawConnect(server.address());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kttest::Fd third = kttest::rawConnect(server.address());
    kttest::writeRaw(third.get(), "GET /a.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(kttest::readRaw(third.get(), 1000),
              "HTTP/1.0 503 Service Unavailable\r\nServer: kt\r\nContent-Type: text/plain\r\nContent-Length: 24\r\n"
              "Connection: close\r\nRetry-After: 1\r\n\r\n503 Service Unavailable\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    for (const char* c = "GET /a.txt"; *c && std::chrono::steady_clock::now() - start < std::chrono::seconds(3); ++c) {
        ::send(trickling.get(), c, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(kttest::readRaw(trickling.get(), 1), "");
    EXPECT_EQ(kttest::readRaw(silent.get(), 1), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST(NetToolTest, StopSignalsEndServeAndCloseEveryDescriptor) {
    kttest::Folder root;
    root.write("a.txt", "hello\n");
    // The signal, kt serve's arguments, what the open connection sends before
    // the signal and what it reads back before the server closes it.
    const struct {
        int signal;
        std::vector<std::string> args;
        std::string sent, answered;
    } rows[] = {
        {SIGTERM, {"--echo"}, "x", "x"},
        {SIGINT, {"--echo"}, "x", "x"},
        {SIGTERM, {"--root", root.path()}, "GET /a.txt HTTP/1.0\r\n", ""},  // half a request
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.signal);
        Listening server = serve(row.args);
        ASSERT_NE(server.port(), 0);
        pid_t pid = server.child().pid();
        int idle = descriptorsOf(pid);
        {
            kttest::Fd served = kttest::rawConnect(server.address());
            kttest::writeRaw(served.get(), row.sent);
            EXPECT_EQ(descriptorsOf(pid, idle + 1), idle + 1);
        }
        EXPECT_EQ(descriptorsOf(pid, idle), idle) << "a connection left a descriptor";

        kttest::Fd open = kttest::rawConnect(server.address());
        kttest::writeRaw(open.get(), row.sent);
        EXPECT_EQ(kttest::readRaw(open.get(), row.answered.size()), row.answered);
        EXPECT_EQ(descriptorsOf(pid, idle + 1), idle + 1);
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(pid, row.signal), 0);
        EXPECT_EQ(kttest::readRaw(open.get(), 1), "");  // closed by the server, not timed out
        int status = server.child().wait();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

}  // namespace
