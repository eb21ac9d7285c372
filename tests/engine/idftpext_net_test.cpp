// The FTP client against the local test server (scripts/servers/ftp), which
// logs every command of a session to QV_FTP_LOG/CLIENTPORT.log.
#include "engine/idftpext.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/scratchdir.h"

namespace qv {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

class FtpExtNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Port = Env("QV_FTP_PORT");
    if (Port.empty()) GTEST_SKIP() << "QV_FTP_PORT unset: run under scripts/test-servers";
    Base = "ftp://127.0.0.1:" + Port;
    Big = test::ReadBytes(Env("QV_FTP_ROOT") + "/pub/big.bin");
    ASSERT_EQ(Big.size(), 300000u);
    Local = ::testing::TempDir() + "/qvftpext-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { std::remove(Local.c_str()); }

  // A client set up as the worker threads use it, with bounded waits.
  static void Prepare(TIdFTPExt& f) {
    f.ReadTimeout = 10000;
    f.ConnectTimeout = 10000;
    f.DataTimeout = 10000;
  }
  // The commands the server has seen on f's control connection so far.
  static std::vector<std::string> Log(const TIdFTPExt& f) {
    return Lines(test::ReadBytes(Env("QV_FTP_LOG") + "/" + std::to_string(f.LocalPort()) + ".log"));
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  // The commands after the log-on.
  static std::vector<std::string> After(const std::vector<std::string>& log, size_t skip) {
    return std::vector<std::string>(log.begin() + static_cast<long>(std::min(skip, log.size())),
                                    log.end());
  }

  std::string Port, Base, Big, Local;
};

TEST_F(FtpExtNetTest, AnonymousLogOnUsesTheEmailSettingAsPassword) {
  TIdFTPExt f;
  Prepare(f);
  ASSERT_TRUE(f.ConnectExt(Base + "/pub/big.bin", "me@example.org"));
  EXPECT_EQ(f.Host, "127.0.0.1:" + Port);  // the whole text decides reuse
  EXPECT_EQ(f.Busy.load(), 0);
  EXPECT_EQ(Log(f), (std::vector<std::string>{"USER anonymous", "PASS me@example.org"}));
  EXPECT_EQ(f.GetCurrentDir(), "/");
}

TEST_F(FtpExtNetTest, MultiLineGreetingIsReadWhole) {
  TIdFTP f;
  f.Host = "127.0.0.1:" + Port;
  f.ReadTimeout = 10000;
  f.Connect(false);
  EXPECT_EQ(f.ReplyCode, 220);
  EXPECT_EQ(f.ReplyLines.size(), 4u);
  // The next reply is the answer to the next command, not a banner line.
  EXPECT_EQ(f.SendCmd("NOOP", {200}), 200);
}

TEST_F(FtpExtNetTest, LogOnFromTheURLsUserPart) {
  const std::string user = Env("QV_FTP_USER"), pw = Env("QV_FTP_PASSWORD");
  TIdFTPExt f;
  Prepare(f);
  ASSERT_TRUE(f.ConnectExt("ftp://" + user + ":" + pw + "@127.0.0.1:" + Port + "/private/", "x@y"));
  EXPECT_EQ(Log(f), (std::vector<std::string>{"USER " + user, "PASS " + pw}));
  std::vector<std::string> list;
  ASSERT_TRUE(f.List(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NE(list[0].find("private"), std::string::npos);

  // A wrong password in the URL fails the log-on.
  TIdFTPExt g;
  Prepare(g);
  EXPECT_FALSE(g.ConnectExt("ftp://" + user + ":wrong@127.0.0.1:" + Port + "/", "x@y"));
  EXPECT_EQ(g.ReplyCode, 530);
  EXPECT_EQ(g.Busy.load(), 0);
}

TEST_F(FtpExtNetTest, CredentialsSetBeforeWinAndQuitClearsThem) {
  TIdFTPExt f;
  Prepare(f);
  f.User = Env("QV_FTP_USER");  // as from the password grid
  f.Password = Env("QV_FTP_PASSWORD");
  ASSERT_TRUE(f.ConnectExt("ftp://nobody:nothing@127.0.0.1:" + Port + "/", "x@y"));
  EXPECT_EQ(Log(f)[0], "USER " + Env("QV_FTP_USER"));
  f.QuitExt();
  EXPECT_FALSE(f.Connected());
  EXPECT_EQ(f.User, "");
  EXPECT_EQ(f.Password, "");
  // The next server is not given the first one's credentials.
  ASSERT_TRUE(f.ConnectExt(Base + "/", "me@example.org"));
  EXPECT_EQ(Log(f), (std::vector<std::string>{"USER anonymous", "PASS me@example.org"}));
}

TEST_F(FtpExtNetTest, ConnectFailuresGiveFalse) {
  TIdFTPExt f;
  Prepare(f);
  EXPECT_FALSE(f.ConnectExt("http://127.0.0.1:" + Port + "/", "x@y"));  // not ftp: no host
  EXPECT_FALSE(f.Connected());
  EXPECT_FALSE(f.ConnectExt("ftp://127.0.0.1:1/", "x@y"));  // nobody listens
  EXPECT_EQ(f.ReplyCode, 0);
  EXPECT_EQ(f.GetCurrentDir(), "");
  EXPECT_EQ(f.Busy.load(), 0);
}

TEST_F(FtpExtNetTest, ChangeAbsDirWalksStepByStepAndOnlyWhenNeeded) {
  TIdFTPExt f;
  Prepare(f);
  int changes = 0;
  f.OnChangeDir = [&changes](TIdFTPExt*) { ++changes; };
  ASSERT_TRUE(f.ConnectExt(Base + "/", "me@example.org"));
  ASSERT_TRUE(f.ChangeAbsDir("/pub/c/d"));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(f.GetCurrentDir(), "/pub/c/d");
  size_t mark = Log(f).size();

  changes = 0;
  ASSERT_TRUE(f.ChangeAbsDir("/pub/a/b"));
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(After(Log(f), mark),
            (std::vector<std::string>{"PWD", "CWD ..", "CWD ..", "CWD a", "CWD b"}));
  mark = Log(f).size();

  // The current folder: only the PWD that tells so.
  changes = 0;
  ASSERT_TRUE(f.ChangeAbsDir("/pub/a/b"));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(After(Log(f), mark), (std::vector<std::string>{"PWD"}));
  mark = Log(f).size();

  // A folder that is not there fails at its step.
  EXPECT_FALSE(f.ChangeAbsDir("/pub/a/b/nothing/deeper"));
  EXPECT_EQ(f.ReplyCode, 550);
  EXPECT_EQ(After(Log(f), mark), (std::vector<std::string>{"PWD", "CWD nothing"}));
}

TEST_F(FtpExtNetTest, DownloadSetsBinaryTypeAndUsesPort) {
  TIdFTPExt f;
  Prepare(f);
  std::vector<int64_t> work;
  f.OnWork = [&work](TIdTCPConnection*, TWorkMode, int64_t n) { work.push_back(n); };
  ASSERT_TRUE(f.ConnectExt(Base + "/pub/big.bin", "me@example.org"));
  ASSERT_TRUE(f.ChangeAbsDir("/pub/"));
  ASSERT_TRUE(f.ModeExt(ftBinary));
  ASSERT_TRUE(f.DownloadExt("big.bin", Local));
  EXPECT_TRUE(test::ReadBytes(Local) == Big);
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(work.back(), 300000);
  const std::vector<std::string> log = After(Log(f), 2);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "PWD");
  EXPECT_EQ(log[1], "CWD pub");
  EXPECT_EQ(log[2], "TYPE I");
  EXPECT_EQ(log[3].rfind("PORT 127,0,0,1,", 0), 0u) << log[3];
  EXPECT_EQ(log[4], "RETR big.bin");
  EXPECT_EQ(f.ReplyCode, 226);

  // Missing file: false with the server's code, and the session goes on.
  EXPECT_FALSE(f.DownloadExt("nope.bin", Local));
  EXPECT_EQ(f.ReplyCode, 550);
  EXPECT_EQ(f.GetCurrentDir(), "/pub");
}

TEST_F(FtpExtNetTest, PassiveModeDownload) {
  TIdFTPExt f;
  Prepare(f);
  f.Passive = true;
  ASSERT_TRUE(f.ConnectExt(Base + "/", "me@example.org"));
  ASSERT_TRUE(f.ModeExt(ftBinary));
  ASSERT_TRUE(f.DownloadExt("/pub/big.bin", Local));
  EXPECT_TRUE(test::ReadBytes(Local) == Big);
  EXPECT_EQ(After(Log(f), 2), (std::vector<std::string>{"TYPE I", "PASV", "RETR /pub/big.bin"}));
  // Passive resume fetches the whole file again and ends the file with it.
  WriteAll(Local, std::string(400000, 'X'));
  ASSERT_TRUE(f.DownloadRestoreExt("/pub/big.bin", Local));
  EXPECT_TRUE(test::ReadBytes(Local) == Big);
}

// REST answered 350 appends the rest; after any other answer the whole file
// replaces the partial one.
TEST_F(FtpExtNetTest, ResumeAppendsOnlyAfter350) {
  const size_t have = 100000;
  const std::string prefix(have, 'X');  // not the file's bytes: shows what was kept
  for (int code : {350, 500, 502, 550}) {
    SCOPED_TRACE(code);
    TIdFTPExt f;
    Prepare(f);
    ASSERT_TRUE(f.ConnectExt(Base + "/pub/big.bin", "me@example.org"));
    ASSERT_EQ(f.SendCmd("SITE QVREST " + std::to_string(code), {200}), 200);
    ASSERT_TRUE(f.ChangeAbsDir("/pub/"));
    ASSERT_TRUE(f.ModeExt(ftBinary));
    WriteAll(Local, prefix);
    const size_t mark = Log(f).size();
    ASSERT_TRUE(f.DownloadRestoreExt("big.bin", Local));
    const std::string got = test::ReadBytes(Local);
    if (code == 350) {
      EXPECT_TRUE(got == prefix + Big.substr(have)) << got.size();
    } else {
      EXPECT_TRUE(got == Big) << got.size();
    }
    const std::vector<std::string> log = After(Log(f), mark);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "SIZE big.bin");  // what the rest must come to
    EXPECT_EQ(log[1].rfind("PORT ", 0), 0u);
    EXPECT_EQ(log[2], "rest 100000");
    EXPECT_EQ(log[3], "retr big.bin");
  }
}

TEST_F(FtpExtNetTest, ResumeOfAMissingFileKeepsThePartialFile) {
  TIdFTPExt f;
  Prepare(f);
  ASSERT_TRUE(f.ConnectExt(Base + "/", "me@example.org"));
  ASSERT_EQ(f.SendCmd("SITE QVREST 502", {200}), 200);
  WriteAll(Local, "partial");
  EXPECT_FALSE(f.DownloadRestoreExt("gone.bin", Local));
  EXPECT_EQ(f.ReplyCode, 550);
  EXPECT_EQ(f.LastFailure.Text.substr(0, 4), "550 ");
  EXPECT_EQ(test::ReadBytes(Local), "partial");
  // The local file must exist.
  std::remove(Local.c_str());
  EXPECT_FALSE(f.DownloadRestoreExt("/pub/big.bin", Local));
}

TEST_F(FtpExtNetTest, ListsUnixAndDosStyle) {
  TIdFTPExt f;
  Prepare(f);
  ASSERT_TRUE(f.ConnectExt(Base + "/pub/", "me@example.org"));
  ASSERT_TRUE(f.ChangeAbsDir("/pub/"));
  std::vector<std::string> list = {"stale"};
  ASSERT_TRUE(f.List(list));
  ASSERT_EQ(list.size(), 3u);  // a, big.bin, c
  EXPECT_EQ(list[0][0], 'd');
  EXPECT_EQ(list[1][0], '-');
  EXPECT_NE(list[1].find(" 300000 "), std::string::npos) << list[1];
  EXPECT_EQ(list[1].substr(list[1].size() - 7), "big.bin");

  ASSERT_TRUE(f.ChangeAbsDir("/dos/"));
  ASSERT_TRUE(f.List(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0][0] >= '0' && list[0][0] <= '9') << list[0];
  EXPECT_EQ(list[0].substr(list[0].size() - 11), "dosfile.txt");
  EXPECT_NE(list[1].find("<DIR>"), std::string::npos) << list[1];

  // A failed listing leaves the list empty.
  f.Disconnect();
  list = {"stale"};
  EXPECT_FALSE(f.List(list));
  EXPECT_TRUE(list.empty());
}

// The watchdog on another thread sees Busy and cuts a download whose data
// connection never comes (run under TSan).
TEST_F(FtpExtNetTest, WatchdogCutEndsASilentDataWait) {
  TIdFTPExt f;
  Prepare(f);
  f.DataTimeout = TimeoutInfinite;
  f.ReadTimeout = TimeoutInfinite;
  ASSERT_TRUE(f.ConnectExt(Base + "/pub/big.bin", "me@example.org"));
  ASSERT_EQ(f.SendCmd("SITE QVSILENT", {200}), 200);
  std::atomic<bool> done{false};
  std::thread watchdog([&f, &done] {
    while (!done.load()) {
      if (f.Busy.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        f.AbortExt();
        f.DisconnectSocketExt();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const bool ok = f.DownloadExt("/pub/big.bin", Local);
  done.store(true);
  watchdog.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(f.Busy.load(), 0);
  // The client is usable again after the worker's own quit.
  f.QuitExt();
  ASSERT_TRUE(f.ConnectExt(Base + "/", "me@example.org"));
  EXPECT_EQ(f.GetCurrentDir(), "/");
}

}  // namespace
}  // namespace qv
