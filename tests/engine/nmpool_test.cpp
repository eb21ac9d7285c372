#include "engine/nmpool.h"

#include <chrono>
#include <mutex>
#include <string>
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
  EXPECT_EQ(again->Count, 0);  // the next owner arms it before it counts
  ReturnTimer(std::move(again));
}

TEST(NmPool, APooledTimerIsBoundToItsTakerAndForgetsItsHandler) {
  TDNSocket socket1(nullptr), socket2(nullptr);
  TIdHTTPExt http1, http2;
  TIdFTPExt ftp1, ftp2;
  auto timer = TakeTimer(&socket1, &http1, &ftp1);
  EXPECT_EQ(timer->HTTP, &http1);
  int ticks = 0;
  timer->OnTimer = [&ticks](TThreadTimer&) { ++ticks; };
  timer->SetInterval(50);
  Arm(*timer, 5);
  timer->Fired = 1;
  TVkThreadTimer* raw = timer.get();
  ReturnTimer(std::move(timer));
  auto again = TakeUntil(
      raw, [&] { return TakeTimer(&socket2, &http2, &ftp2); },
      [](std::unique_ptr<TVkThreadTimer> t) { ReturnTimer(std::move(t)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_EQ(again->Socket, &socket2);
  EXPECT_EQ(again->HTTP, &http2);
  EXPECT_EQ(again->FTP, &ftp2);
  EXPECT_FALSE(again->OnTimer);
  EXPECT_EQ(again->Count, 0);
  EXPECT_EQ(again->Fired, 0);
  EXPECT_EQ(again->Interval(), 1000u);
  again->TThreadTimer::Timer();  // what the old handler would have been called by
  EXPECT_EQ(ticks, 0);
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

TEST(NmPool, AReturnedFtpClientHasQuitAndIsAsNew) {
  std::mutex lock;
  std::vector<std::string> commands;
  test::TScriptedServer server([&](test::TScriptedConn& c) { MiniFtp(c, &commands, &lock); });
  auto ftp = TakeFTP();
  std::string url = "ftp://alice:secret@127.0.0.1:" + std::to_string(server.Port()) + "/pub/";
  int calls = 0;
  ftp->OnStatus = [&calls](TIdTCPConnection*, TIdStatus, const std::string&) { ++calls; };
  ftp->OnWork = [&calls](TIdTCPConnection*, TWorkMode, int64_t) { ++calls; };
  ftp->OnChangeDir = [&calls](TIdFTPExt*) { ++calls; };
  ftp->Passive = true;
  ASSERT_TRUE(ftp->ConnectExt(url, "me@example.com"));
  EXPECT_TRUE(ftp->Connected());
  EXPECT_EQ(ftp->User, "alice");
  // Set only now: time-outs of a few milliseconds would make the log-on
  // itself fail on a loaded machine.
  ftp->DataTimeout = 5;
  ftp->ReadTimeout = 7;
  TIdFTPExt* raw = ftp.get();
  ReturnFTP(std::move(ftp));
  auto again = TakeUntil(
      raw, [] { return TakeFTP(); }, [](std::unique_ptr<TIdFTPExt> f) { ReturnFTP(std::move(f)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Connected());
  EXPECT_EQ(again->User, "");
  EXPECT_EQ(again->Password, "");
  EXPECT_FALSE(again->OnStatus);
  EXPECT_FALSE(again->OnWork);
  EXPECT_FALSE(again->OnChangeDir);
  EXPECT_FALSE(again->Passive);
  EXPECT_EQ(again->DataTimeout, 60000);
  EXPECT_EQ(again->ReadTimeout, TimeoutInfinite);
  EXPECT_EQ(again->Port, 21);
  const int callsBefore = calls;
  // The server thread records QUIT when it reads it, which may be after the
  // client has already closed its end: wait for it, within a bound.
  auto lastCommand = [&] {
    std::lock_guard<std::mutex> g(lock);
    return commands.empty() ? std::string() : commands.back().substr(0, 4);
  };
  for (int i = 0; i < 5000 && lastCommand() != "QUIT"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(lastCommand(), "QUIT");
  // The next job's thread logs on afresh with its own user.
  url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
  ASSERT_TRUE(again->ConnectExt(url, "me@example.com"));
  EXPECT_EQ(again->User, "anonymous");
  EXPECT_EQ(calls, callsBefore);  // nothing of the last holder is called
  ReturnFTP(std::move(again));
}

TEST(NmPool, AReturnedHttpClientIsHandedBackAsNew) {
  test::TScriptedServer server([](test::TScriptedConn& c) {
    while (!c.ReadRequest().empty())
      c.Send(test::HttpReply("HTTP/1.1 200 OK", "hello", {"Connection: keep-alive"}));
  });
  auto http = TakeHTTP();
  // Everything a job's thread may set: its handlers call into that thread.
  int calls = 0;
  http->OnConnected = [&calls](TIdTCPConnection*) { ++calls; };
  http->OnDisconnected = [&calls](TIdTCPConnection*) { ++calls; };
  http->OnWorkBegin = [&calls](TIdTCPConnection*, TWorkMode, int64_t) { ++calls; };
  http->OnWork = [&calls](TIdTCPConnection*, TWorkMode, int64_t) { ++calls; };
  http->OnWorkEnd = [&calls](TIdTCPConnection*, TWorkMode) { ++calls; };
  http->OnStatus = [&calls](TIdTCPConnection*, TIdStatus, const std::string&) { ++calls; };
  http->OnRedirect = [&calls](TIdHTTP*, std::string&, int32_t&, bool&) { ++calls; };
  http->Request.Username = "bob";
  http->Request.Password = "pw";
  http->Request.Referer = "http://example.com/";
  http->Request.From = "bob@example.com";
  http->Request.AcceptLanguage = "de";
  http->Request.AcceptEncoding = "identity";
  http->Request.ExtraHeaders.Add("Cookie: session=1");
  http->Request.ContentRangeStart = 100;
  http->HandleRedirects = true;
  http->RedirectMaximum = 3;
  EXPECT_EQ(http->GetExt(server.Url("/a")), "hello");
  EXPECT_TRUE(http->Connected());  // kept alive for this thread's next fetch
  EXPECT_GT(calls, 0);
  // Set only now: a time-out of a few milliseconds would make the first
  // fetch time out and be retried on a loaded machine.
  http->TimeOutExt = 5;
  http->ReadTimeout = 7;
  http->ProtocolVersion = pv1_0;
  http->Request.ProxyServer = "proxy.invalid";
  http->Request.ProxyPort = 1;
  http->LastFailure = {TFailKind::fkTimedOut, 0, "old reason"};
  TIdHTTPExt* raw = http.get();
  ReturnHTTP(std::move(http));
  const int callsAtReturn = calls;
  auto again = TakeUntil(
      raw, [] { return TakeHTTP(); },
      [](std::unique_ptr<TIdHTTPExt> h) { ReturnHTTP(std::move(h)); });
  ASSERT_EQ(again.get(), raw);
  EXPECT_FALSE(again->Connected());
  EXPECT_EQ(again->LastHost, "");
  EXPECT_EQ(again->LastProtocol, "");
  EXPECT_EQ(again->ResponseCode, 0);
  EXPECT_EQ(again->RawHeaders.Count(), 0);
  EXPECT_EQ(again->RedirectCount, 0);
  EXPECT_EQ(again->RedirectMaximum, 15);
  EXPECT_FALSE(again->HandleRedirects);
  EXPECT_EQ(again->ProtocolVersion, pv1_1);
  EXPECT_EQ(again->TimeOutExt, 0);
  EXPECT_EQ(again->ReadTimeout, TimeoutInfinite);
  EXPECT_EQ(again->WorkPosition, 0);
  EXPECT_FALSE(again->LastFailure.Failed());
  EXPECT_EQ(again->LastFailure.Text, "");
  EXPECT_EQ(again->Request.ProxyServer, "");
  // The next job's fetch opens a connection of its own, sends a new
  // client's headers only and calls none of the last thread's handlers.
  EXPECT_EQ(again->GetExt(server.Url("/b")), "hello");
  EXPECT_EQ(calls, callsAtReturn);
  EXPECT_EQ(server.Accepted(), 2);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("Authorization: Basic"), std::string::npos);
  EXPECT_EQ(requests[1], "GET /b HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                             "\r\nAccept: text/html, */*\r\n"
                             "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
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
