/*
 * Exercises http::Server end to end over loopback, each test getting a server from
 * ServerFixture::Start with its own Router and talking to it through raw HttpClient connections,
 * so exact bytes, framing and connection closes are visible. Routes run either inline or with
 * Dispatch::kWorker, and several tests use that split to check ordering, overlap and streaming.
 * Pattern, Rendezvous and Fixed are the shared helpers: a position-dependent body, a bounded
 * meeting point for concurrent handlers, and a fixed plain-text handler. The fixture's TearDown
 * stops any server still running, so tests need not call Stop.
 */
#include "pkg/http/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "tests/pkg/http/fake_writer.h"
#include "tests/pkg/http/server_fixture.h"
#include "tests/support/http_client.h"

namespace http {
namespace {

using httptest::MakeHandler;
using testsupport::HttpClient;
using testsupport::HttpDo;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

// A body whose bytes depend on their position, so a lost or repeated piece shows.
std::string Pattern(std::size_t size) {
  // Filled in place rather than appended, so the size is fixed up front and each byte is set by
  // its index alone.
  std::string body(size, '\0');
  // The i*7 term repeats every 26 bytes and i/251 shifts that cycle every 251 bytes, so a dropped
  // or duplicated run changes what follows. For example, i=0 gives 'a', i=1 gives 'h', and i=251
  // gives (1757+1)%26=16, which is 'q'.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

// Counts arrivals; each waits (bounded) until `expected` have arrived.
class Rendezvous {
 public:
  // The count never resets, so one instance serves a single meeting of `expected` arrivals.
  explicit Rendezvous(int expected) : expected_(expected) {}
  // Returns true when enough callers arrived before the timeout and false otherwise. Callers
  // arriving after the count is reached return at once.
  bool ArriveAndWait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    ++arrived_;
    // Wakes earlier arrivals so they re-check the count. Without this, the first caller would
    // sleep out its whole timeout even after the last one arrived.
    cv_.notify_all();
    // The predicate guards against spurious wakeups and also covers the last arrival, which finds
    // the count already met and does not block.
    return cv_.wait_for(lock, timeout, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int expected_;
};

// `body` is captured by value, so every request served by the handler writes the same bytes
// however long the router keeps it.
std::shared_ptr<Handler> Fixed(std::string body) {
  return MakeHandler([body](ResponseWriter& writer, const Request&) {
    writer.Header().set("Content-Type", "text/plain; charset=utf-8");
    (void)writer.Write(body);
  });
}

// Start, Stop, port_ and served_ come from the fixture; the fixture's TearDown shuts the server
// down if a test leaves it running.
class ServerTest : public httptest::ServerFixture {};

// Every request in this test goes over the single `client` connection, so each reply also proves
// the previous one was framed exactly.
TEST_F(ServerTest, KeepAliveServesMethodsOnOneConnection) {
  auto router = std::make_shared<Router>();
  // Handle returns an empty optional on success, which these asserts require before the server
  // starts.
  ASSERT_EQ(router->Handle("/fixed", Fixed("hello world\n")), std::nullopt);
  ASSERT_EQ(router->Handle("/echo", MakeHandler([](ResponseWriter& writer, const Request& request) {
                             writer.Header().set("X-Method", std::string(request.method_string()));
                             // 201 is set before writing, so the status line carries it instead of
                             // the default 200.
                             writer.WriteHeader(201);
                             (void)writer.Write("got:" + request.body());
                           })),
            std::nullopt);
  // Start blocks until the listener is up and sets port_, so connecting on the next line cannot
  // race the bind.
  Start(router);

  HttpClient client(port_);
  ASSERT_TRUE(client.ok()) << client.error();
  auto get = client.Do("GET", "/fixed");
  ASSERT_TRUE(get) << get.error();
  EXPECT_EQ(get->status, 200u);
  EXPECT_EQ(get->body, "hello world\n");
  // "hello world\n" is 11 characters plus the newline, giving 12.
  EXPECT_EQ(get->Header("Content-Length"), "12");
  EXPECT_EQ(get->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(get->Header("Date").has_value());
  // A keep-alive HTTP/1.1 reply carries no Connection header; only closing or HTTP/1.0 replies do.
  EXPECT_FALSE(get->Header("Connection").has_value());

  // HEAD: the same headers, no body; the next reply on the connection proves none was sent.
  auto head = client.Do("HEAD", "/fixed");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->Header("Content-Length"), "12");
  EXPECT_EQ(head->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(head->body, "");

  auto post = client.Do("POST", "/echo", {{"Content-Type", "text/plain"}}, "a body");
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(post->status, 201u);
  EXPECT_EQ(post->reason, "Created");
  EXPECT_EQ(post->Header("X-Method"), "POST");
  EXPECT_EQ(post->body, "got:a body");

  // A chunked request body.
  ASSERT_TRUE(
      client.Send("PUT /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"));
  auto put = client.Read();
  ASSERT_TRUE(put) << put.error();
  EXPECT_EQ(put->body, "got:abcde");

  // The path "/a/../fixed" cleans to "/fixed". The server redirects with 301 rather than serving
  // it, and keeps the query in the Location header.
  auto redirect = client.Do("GET", "/a/../fixed?x=1");
  ASSERT_TRUE(redirect) << redirect.error();
  EXPECT_EQ(redirect->status, 301u);
  EXPECT_EQ(redirect->Header("Location"), "/fixed?x=1");

  auto missing = client.Do("GET", "/nothing");
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404u);
  EXPECT_EQ(missing->body, "404 page not found\n");
  // The built-in not-found reply sets nosniff along with its fixed body.
  EXPECT_EQ(missing->Header("X-Content-Type-Options"), "nosniff");
  // After six exchanges the server has still not closed the connection within 50 ms.
  EXPECT_FALSE(client.ClosedByPeer(50ms));
}

// All five requests leave in one send, so the server must parse them back to back from one buffer
// and answer in arrival order.
TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  auto router = std::make_shared<Router>();
  // This "/" route also answers /one, /three, /four and /five and echoes each path as the body.
  ASSERT_EQ(router->Handle("/", MakeHandler([](ResponseWriter& writer, const Request& request) {
                             (void)writer.Write(std::string(Path(request)));
                           })),
            std::nullopt);
  // The worker route sleeps 50 ms, so the inline replies queued behind it would overtake it if
  // order were not kept.
  ASSERT_EQ(router->Handle("/slow", MakeHandler([](ResponseWriter& writer, const Request&) {
                             std::this_thread::sleep_for(50ms);
                             (void)writer.Write("/slow");
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  Start(router);
  HttpClient client(port_);
  ASSERT_TRUE(
      client.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /slow HTTP/1.1\r\nHost: x\r\n\r\n"
                  "POST /three HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                  "HEAD /four HTTP/1.1\r\nHost: x\r\n\r\nGET /five HTTP/1.1\r\nHost: x\r\n\r\n"));
  // "/three" also checks that its 3-byte body "abc" was consumed and not taken as the start of the
  // HEAD request. The empty entry is the HEAD reply, which carries no body.
  for (const std::string want : {"/one", "/slow", "/three", "", "/five"}) {
    SCOPED_TRACE(want);
    // The argument is true only for the HEAD entry, the one reply whose head is followed by no
    // body.
    const auto reply = client.Read(want.empty());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body, want);
  }
}

TEST_F(ServerTest, ResponseHeadersAreWellFormed) {
  auto router = std::make_shared<Router>();
  // Each header call below probes one rule: name casing, CR/LF inside a value, repeated names, a
  // false length, a late header and a second status.
  ASSERT_EQ(router->Handle("/", MakeHandler([](ResponseWriter& writer, const Request&) {
                             writer.Header().set("x-lower-case", "1");
                             writer.Header().set("X-Split", "a\r\nInjected: yes");
                             writer.Header().insert("X-Twice", "first");
                             writer.Header().insert("X-Twice", "second");
                             writer.Header().set("Content-Length", "999");  // not the truth
                             writer.WriteHeader(299);
                             writer.Header().set("X-Too-Late", "1");
                             // The first WriteHeader fixes the status and headers. This second
                             // call and the X-Too-Late header set after 299 have no effect on the
                             // reply.
                             writer.WriteHeader(500);
                             (void)writer.Write("body");
                           })),
            std::nullopt);
  Start(router);
  HttpClient client(port_);
  auto reply = client.Do("GET", "/");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 299u);
  // 299 has no standard reason phrase, so the server writes a generic one containing the number.
  EXPECT_EQ(reply->reason, "status code 299");
  EXPECT_EQ(reply->body, "body");
  EXPECT_EQ(reply->Header("Content-Length"), "4");
  // Each of CR and LF becomes a space, so "a\r\nInjected" arrives as "a" followed by two spaces,
  // and no separate Injected header is created.
  EXPECT_EQ(reply->Header("X-Split"), "a  Injected: yes");
  EXPECT_FALSE(reply->Header("Injected").has_value());
  EXPECT_FALSE(reply->Header("X-Too-Late").has_value());
  // The names are collected in wire order to check the canonical casing and that both X-Twice
  // values come out as separate lines in insertion order.
  std::vector<std::string> names;
  std::vector<std::string> twice;
  for (const auto& [name, value] : reply->headers) {
    names.push_back(name);
    if (name == "X-Twice") twice.push_back(value);
  }
  EXPECT_THAT(names, ::testing::Contains("X-Lower-Case"));
  EXPECT_THAT(twice, ::testing::ElementsAre("first", "second"));
  // The connection is still in step after the handler's wrong length.
  EXPECT_TRUE(client.Do("GET", "/"));
}

// The three clients show when the server closes: when asked, by default on HTTP/1.0, and not on
// HTTP/1.0 that asks for keep-alive.
TEST_F(ServerTest, ConnectionCloseAndHttp10) {
  auto router = std::make_shared<Router>();
  ASSERT_EQ(router->Handle("/fixed", Fixed("x")), std::nullopt);
  Start(router);

  HttpClient closing(port_);
  auto reply = closing.Do("GET", "/fixed", {{"Connection", "close"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->Header("Connection"), "close");
  // The server must actually close the socket after the reply, not only announce it.
  EXPECT_TRUE(closing.ClosedByPeer(5s));

  HttpClient old(port_);
  // An HTTP/1.0 request needs no Host header and gets a closing reply unless it asks for
  // keep-alive.
  ASSERT_TRUE(old.Send("GET /fixed HTTP/1.0\r\n\r\n"));
  auto plain = old.Read();
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->body, "x");
  EXPECT_EQ(plain->Header("Connection"), "close");
  EXPECT_TRUE(old.ClosedByPeer(5s));

  HttpClient kept(port_);
  ASSERT_TRUE(kept.Send("GET /fixed HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  auto first = kept.Read();
  ASSERT_TRUE(first) << first.error();
  // The server echoes keep-alive for an HTTP/1.0 client that asked for it, and the second request
  // on the same socket is then served.
  EXPECT_EQ(first->Header("Connection"), "keep-alive");
  auto second = kept.Do("GET", "/fixed");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->body, "x");
}

// Each bad request uses its own connection and should get a minimal error reply followed by a
// close. A fresh request after each case shows the server still serves.
TEST_F(ServerTest, MalformedRequestsGetAnErrorAndOthersAreStillServed) {
  auto router = std::make_shared<Router>();
  ASSERT_EQ(router->Handle("/fixed", Fixed("ok")), std::nullopt);
  ServerOptions options;
  // With a 64 KiB header limit, the 200 KiB header below is over it. With a 1024-byte body limit,
  // the 5000-byte body is over it.
  options.header_limit = 64 * 1024;
  options.body_limit = 1024;
  Start(router, options);

  // Builds the exact bytes of an error reply: status line, content type, Connection: close, a
  // blank line, then the status text again as the body, with no Content-Length.
  const auto reply = [](std::string_view status) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
           std::string(status);
  };
  struct Case {
    std::string name;
    std::string request;
    std::string want;
  };
  const Case cases[] = {
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 binary\r\n\r\n"sv),
       reply("400 Bad Request")},
      {"no version", "GET /fixed\r\n\r\n", reply("400 Bad Request")},
      {"bad header line", "GET /fixed HTTP/1.1\r\nHost x\r\n\r\n", reply("400 Bad Request")},
      {"bad escape", "GET /fix%zzed HTTP/1.1\r\nHost: x\r\n\r\n", reply("400 Bad Request")},
      {"asterisk", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", reply("400 Bad Request")},
      {"version 2", "GET /fixed HTTP/2.0\r\nHost: x\r\n\r\n", reply("400 Bad Request")},
      {"oversized header",
       "GET /fixed HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200 * 1024, 'b') + "\r\n\r\n",
       reply("431 Request Header Fields Too Large")},
      {"oversized body",
       "POST /fixed HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'p'),
       reply("413 Request Entity Too Large")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClient client(port_);
    ASSERT_TRUE(client.Send(c.request));
    // The reply is read raw until the server closes, so the comparison checks both the exact bytes
    // and that the connection ends.
    const auto got = client.ReadUntilClose();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);

    // HttpDo opens a new connection, so this checks the server as a whole and not the connection
    // that just failed.
    const auto after = HttpDo(port_, "GET", "/fixed");
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->body, "ok");
  }
}

TEST_F(ServerTest, ClientsLeavingMidRequestDoNotDisturbOthers) {
  auto router = std::make_shared<Router>();
  ASSERT_EQ(router->Handle("/fixed", Fixed("ok")), std::nullopt);
  Start(router);

  HttpClient waiting(port_);  // a keep-alive client that stays through all of it
  ASSERT_TRUE(waiting.Do("GET", "/fixed"));
  // The requests stop mid request line, mid headers, 91 bytes short of a Content-Length of 100,
  // and inside a chunk: "10" is hex for 16 bytes, but only 3 follow.
  for (const std::string partial :
       {"GET /fix", "GET /fixed HTTP/1.1\r\nHost: x\r\n",
        "POST /fixed HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nonly some",
        "POST /fixed HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"}) {
    SCOPED_TRACE(partial);
    {
      // The inner block ends this client right after its partial send, so the server sees the peer
      // leave in the middle of the request.
      HttpClient leaving(port_);
      ASSERT_TRUE(leaving.Send(partial));
    }
    const auto other = HttpDo(port_, "GET", "/fixed");
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->body, "ok");
  }
  // The keep-alive connection opened before the loop is still served after all four abandoned
  // requests.
  const auto again = waiting.Do("GET", "/fixed");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->body, "ok");
}

// Both /slow handlers block on the same Rendezvous and write "overlapped" only if both are inside
// at the same time. That needs two workers running at once, while the inline /fast route is still
// answered.
TEST_F(ServerTest, WorkerRoutesRunSideBySideWithoutBlockingInlineOnes) {
  auto router = std::make_shared<Router>();
  Rendezvous both(2);
  ASSERT_EQ(router->Handle("/slow", MakeHandler([&](ResponseWriter& writer, const Request&) {
                             (void)writer.Write(both.ArriveAndWait(10s) ? "overlapped" : "alone");
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  ASSERT_EQ(router->Handle("/fast", Fixed("fast")), std::nullopt);
  Start(router);

  auto first = std::async(std::launch::async, [&] { return HttpDo(port_, "GET", "/slow"); });
  // While a worker waits, the I/O thread still answers inline routes.
  const auto fast = HttpDo(port_, "GET", "/fast");
  ASSERT_TRUE(fast) << fast.error();
  EXPECT_EQ(fast->body, "fast");
  // The second /slow starts only after /fast returned. Its arrival releases the first handler, so
  // both replies arrive soon after.
  auto second = std::async(std::launch::async, [&] { return HttpDo(port_, "GET", "/slow"); });
  for (auto* reply : {&first, &second}) {
    const auto got = reply->get();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->body, "overlapped");
  }
}

TEST_F(ServerTest, WorkerRepliesGoOutWholeOrStreamed) {
  auto router = std::make_shared<Router>();
  // 3 MiB plus 17 is 3,145,745 bytes, too large to send in one piece. The extra 17 bytes make the
  // last piece uneven.
  const std::string big = Pattern(3 * 1024 * 1024 + 17);
  ASSERT_EQ(router->Handle("/big", MakeHandler([&](ResponseWriter& writer, const Request&) {
                             writer.Header().set("Content-Type", "application/octet-stream");
                             // 10000-byte pieces give 315 writes, and the last one is 3,145,745 −
                             // 3,140,000 = 5,745 bytes, because substr clamps at the end.
                             for (std::size_t at = 0; at < big.size(); at += 10000) {
                               // Write returns an error when it fails, and the handler stops at
                               // the first one.
                               if (writer.Write(std::string_view(big).substr(at, 10000))) return;
                             }
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  ASSERT_EQ(router->Handle("/small", Fixed("small body"), Dispatch::kWorker), std::nullopt);
  ASSERT_EQ(router->Handle("/empty", MakeHandler([](ResponseWriter& writer, const Request&) {
                             writer.WriteHeader(204);
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  Start(router);

  HttpClient client(port_);
  // Two rounds show that a chunked reply ends exactly, so the later replies on the same connection
  // still parse.
  for (int round = 0; round < 2; ++round) {
    auto streamed = client.Do("GET", "/big");
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(streamed->status, 200u);
    // The streamed reply is sent in chunks without a Content-Length. The small worker reply below
    // instead comes whole with a Content-Length of 10.
    EXPECT_TRUE(streamed->Chunked());
    EXPECT_FALSE(streamed->Header("Content-Length").has_value());
    EXPECT_EQ(streamed->Header("Content-Type"), "application/octet-stream");
    EXPECT_TRUE(streamed->body == big) << "body of " << streamed->body.size() << " bytes differs";

    auto whole = client.Do("GET", "/small");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_FALSE(whole->Chunked());
    EXPECT_EQ(whole->Header("Content-Length"), "10");
    EXPECT_EQ(whole->body, "small body");

    auto none = client.Do("GET", "/empty");
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(none->status, 204u);
    // A 204 reply carries no body and no Content-Length header.
    EXPECT_FALSE(none->Header("Content-Length").has_value());
  }

  // HEAD of a big reply: its full length, no body.
  auto head = client.Do("HEAD", "/big");
  ASSERT_TRUE(head) << head.error();
  // A HEAD request to a worker route still reports the full length of the body the handler would
  // have written.
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(big.size()));
  EXPECT_FALSE(head->Chunked());

  // An HTTP/1.0 client cannot read chunks: the body runs until the connection closes.
  HttpClient old(port_);
  ASSERT_TRUE(old.Send("GET /big HTTP/1.0\r\n\r\n"));
  auto plain = old.Read();
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->Chunked());
  EXPECT_EQ(plain->Header("Connection"), "close");
  EXPECT_TRUE(plain->body == big) << "body of " << plain->body.size() << " bytes differs";
}

// The handler writes 64 KiB pieces for up to 20 s and reports the first write error through the
// promise. "never failed" means no write failed in that time.
TEST_F(ServerTest, WriteFailsOnceTheClientHasGone) {
  auto router = std::make_shared<Router>();
  std::promise<std::string> outcome;
  ASSERT_EQ(router->Handle("/endless", MakeHandler([&](ResponseWriter& writer, const Request&) {
                             const std::string piece(64 * 1024, 'e');
                             const auto give_up = std::chrono::steady_clock::now() + 20s;
                             while (std::chrono::steady_clock::now() < give_up) {
                               // The loop's only exits are this first failure and the 20 s limit.
                               // Either way set_value runs once.
                               if (const auto error = writer.Write(piece)) {
                                 outcome.set_value(error->Message());
                                 return;
                               }
                             }
                             outcome.set_value("never failed");
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  Start(router);
  {
    HttpClient client(port_);
    ASSERT_TRUE(client.Send("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n"));
    char first[1];
    (void)first;
    // Waiting without seeing a close confirms the handler is already streaming before the client
    // goes away at the end of this block.
    ASSERT_FALSE(client.ClosedByPeer(5s));  // the head and first chunks arrive
  }
  auto future = outcome.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  // Only the "http: " prefix of the error message is checked.
  EXPECT_THAT(future.get(), ::testing::StartsWith("http: "));
}

// The /hold handler blocks until release, so the accepted connection stays open while the
// process's descriptors are scanned.
TEST_F(ServerTest, EverySocketIsCloseOnExec) {
  auto router = std::make_shared<Router>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_EQ(router->Handle("/hold", MakeHandler([released](ResponseWriter& writer, const Request&) {
                             released.wait();
                             (void)writer.Write("done");
                           }),
                           Dispatch::kWorker),
            std::nullopt);
  Start(router);
  HttpClient client(port_);
  ASSERT_TRUE(client.Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The 200 ms pause gives the server time to accept the connection and hand it to the worker
  // before the scan.
  std::this_thread::sleep_for(200ms);  // accepted and handed to the worker

  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    // Only descriptors whose /proc link names a socket are checked. Files, pipes and entries that
    // vanish during the scan are skipped.
    if (ec || !target.string().starts_with("socket:")) continue;
    const int fd = std::stoi(entry.path().filename().string());
    ++sockets;
    // Every socket in the process is checked, the test client's own socket among them.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "fd " << fd << " " << target;
  }
  EXPECT_GE(sockets, 3);  // listener, accepted connection, client
  // Releasing the handler lets it write "done", so the held request ends normally before TearDown.
  release.set_value();
  const auto reply = client.Read();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "done");
}

TEST_F(ServerTest, ExpectContinueGetsTheBodyRead) {
  auto router = std::make_shared<Router>();
  ASSERT_EQ(router->Handle("/echo", MakeHandler([](ResponseWriter& writer, const Request& request) {
                             (void)writer.Write(request.body());
                           })),
            std::nullopt);
  Start(router);
  HttpClient client(port_);
  ASSERT_TRUE(client.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
  // With Expect: 100-continue the server sends a 100 interim reply before reading the body. The
  // client sends the four bytes only after it arrives.
  auto interim = client.Read();
  ASSERT_TRUE(interim) << interim.error();
  EXPECT_EQ(interim->status, 100u);
  ASSERT_TRUE(client.Send("data"));
  auto reply = client.Read();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "data");
}

}  // namespace
}  // namespace http
