#include "engine/nmpool.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/idftpext.h"
#include "engine/idhttpext.h"
#include "support/scriptedserver.h"

namespace qv {
namespace {

// Takes from the pool until the wanted object comes out (the pool is shared
// by the whole program, so others may wait before it); the rest go back.
template <class T, class TakeFn, class ReturnFn>
std::unique_ptr<T> TakeUntil(T* wanted, TakeFn take, ReturnFn giveBack) {
  std::vector<std::unique_ptr<T>> others;
  std::unique_ptr<T> found;
  for (int i = 0; i < 1000 && !found; ++i) {
    auto item = take();
    if (item.get() == wanted)
      found = std::move(item);
    else
      others.push_back(std::move(item));
  }
  for (auto& o : others) giveBack(std::move(o));
  return found;
}

TEST(NmPool, AReturnedTimerIsSwitchedOffAndReused) {
  CreatePools();
  CreatePools();  // a second call changes nothing
  TDNSocket socket(nullptr);
  auto timer = TakeTimer(&socket, nullptr, nullptr);
  ASSERT_TRUE(timer);
  Arm(*timer, 30);
  EXPECT_TRUE(timer->Enabled());
  TVkThreadTimer* raw = timer.get();
  ReturnTimer(std::move(timer));
  EXPECT_FALSE(raw->Enabled());
  auto again = TakeUntil(
      raw, [] { return TakeTimer(nullptr, nullptr, nullptr); },
      [](std::unique_ptr<TVkThreadTimer> t) { ReturnTimer(std::move(t)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Enabled());
  EXPECT_EQ(again->Count, 30);  // the next owner arms it before it counts
  ReturnTimer(std::move(again));
}

TEST(NmPool, AReturnedSocketIsClosedAndKeepsItsHostList) {
  auto* list = reinterpret_cast<TDNList*>(0x1000);  // only carried, never used
  auto s = TakeSocket(list);
  TDNSocket* raw = s.get();
  ReturnSocket(std::move(s));
  auto again = TakeUntil(
      raw, [] { return TakeSocket(nullptr); },
      [](std::unique_ptr<TDNSocket> x) { ReturnSocket(std::move(x)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Active());
  EXPECT_EQ(again->HostList, list);
  ReturnSocket(std::move(again));
}

// Threads take and return sockets at once; no socket is ever held by two
// (run under ThreadSanitizer).
TEST(NmPool, NoObjectIsHandedOutTwice) {
  std::atomic<int> doubles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto s = TakeSocket(nullptr);
        if (s->Busy.exchange(1) != 0) ++doubles;
        std::this_thread::yield();
        s->Busy = 0;
        ReturnSocket(std::move(s));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(doubles, 0);
}

// A server that logs anyone on and records the commands.
void MiniFtp(test::TScriptedConn& c, std::vector<std::string>* commands, std::mutex* lock) {
  c.Send("220 ready\r\n");
  for (;;) {
    std::string line = c.ReadLine();
    if (c.Eof()) return;
    {
      std::lock_guard<std::mutex> g(*lock);
      commands->push_back(line);
    }
    std::string verb = line.substr(0, line.find(' '));
    for (auto& ch : verb) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    if (verb == "USER")
      c.Send("331 password please\r\n");
    else if (verb == "PASS")
      c.Send("230 logged on\r\n");
    else if (verb == "QUIT") {
      c.Send("221 bye\r\n");
      c.Close();
      return;
    } else
      c.Send("502 no\r\n");
  }
}

TEST(NmPool, AReturnedFtpClientHasQuitAndForgetsItsCredentials) {
  std::mutex lock;
  std::vector<std::string> commands;
  test::TScriptedServer server([&](test::TScriptedConn& c) { MiniFtp(c, &commands, &lock); });
  auto ftp = TakeFTP();
  std::string url = "ftp://alice:secret@127.0.0.1:" + std::to_string(server.Port()) + "/pub/";
  ASSERT_TRUE(ftp->ConnectExt(url, "me@example.com"));
  EXPECT_TRUE(ftp->Connected());
  EXPECT_EQ(ftp->User, "alice");
  TIdFTPExt* raw = ftp.get();
  ReturnFTP(std::move(ftp));
  auto again = TakeUntil(
      raw, [] { return TakeFTP(); }, [](std::unique_ptr<TIdFTPExt> f) { ReturnFTP(std::move(f)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Connected());
  EXPECT_EQ(again->User, "");
  EXPECT_EQ(again->Password, "");
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().substr(0, 4), "QUIT");
  }
  // The next job's thread logs on afresh with its own user.
  url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
  ASSERT_TRUE(again->ConnectExt(url, "me@example.com"));
  EXPECT_EQ(again->User, "anonymous");
  ReturnFTP(std::move(again));
}

TEST(NmPool, AReturnedHttpClientIsDisconnectedAndWithoutCredentials) {
  test::TScriptedServer server([](test::TScriptedConn& c) {
    while (!c.ReadRequest().empty())
      c.Send(test::HttpReply("HTTP/1.1 200 OK", "hello", {"Connection: keep-alive"}));
  });
  auto http = TakeHTTP();
  http->Request.Username = "bob";
  http->Request.Password = "pw";
  http->Request.Referer = "http://example.com/";
  EXPECT_EQ(http->GetExt(server.Url("/a")), "hello");
  EXPECT_TRUE(http->Connected());  // kept alive for this thread's next fetch
  TIdHTTPExt* raw = http.get();
  ReturnHTTP(std::move(http));
  auto again = TakeUntil(
      raw, [] { return TakeHTTP(); },
      [](std::unique_ptr<TIdHTTPExt> h) { ReturnHTTP(std::move(h)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Connected());
  EXPECT_EQ(again->Request.Username, "");
  EXPECT_EQ(again->Request.Password, "");
  // The next job's fetch opens a connection of its own and sends no
  // credentials of the last one.
  EXPECT_EQ(again->GetExt(server.Url("/b")), "hello");
  EXPECT_EQ(server.Accepted(), 2);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("Authorization: Basic"), std::string::npos);
  EXPECT_EQ(requests[1].find("Authorization"), std::string::npos);
  ReturnHTTP(std::move(again));
}

// A worker thread fetches from a server that never answers; the
// user-interface thread ticks the watchdog and, once its count has run out,
// cuts the busy client as the job runner's check does. The worker's call then
// fails at once instead of waiting for ever.
TEST(Watchdog, ASilentServerIsCutAfterTheTimeOut) {
  test::TScriptedServer server([](test::TScriptedConn& c) {
    c.ReadRequest();
    c.WaitForClose();
  });
  auto http = TakeHTTP();
  auto socket = TakeSocket(nullptr);
  auto timer = TakeTimer(socket.get(), http.get(), nullptr);
  timer->SetInterval(50);  // a fast second, to keep the test short
  std::atomic<bool> done{false};
  std::atomic<bool> result{true};
  std::thread worker([&] {
    Arm(*timer, 3);
    result = !http->GetExt(server.Url("/silent")).empty();
    timer->SetEnabled(false);
    done = true;
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int32_t countAtCut = 1;
  int cuts = 0;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    TTickSource::Main().Pump();
    int32_t c = timer->Count;
    if (timer->Enabled() && c <= 0 && http->Busy && cuts == 0) {
      countAtCut = c;
      ++cuts;
      http->DisconnectSocketExt();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done) << "the worker's call never returned";
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(cuts, 1);
  EXPECT_LE(countAtCut, 0);
  EXPECT_EQ(server.Accepted(), 1);  // a cut is never retried
  timer->SetInterval(1000);
  ReturnTimer(std::move(timer));
  ReturnSocket(std::move(socket));
  ReturnHTTP(std::move(http));
}

}  // namespace
}  // namespace qv
