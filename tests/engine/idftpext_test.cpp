// The FTP client of the worker threads against scripted servers: resumed
// transfers from servers that ignore REST or miscount, failure reasons, and
// the watchdog's cut from another thread.
#include "engine/idftpext.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scratchdir.h"
#include "support/scriptedftp.h"

namespace qv {
namespace {

using test::ConnectFrom;
using test::ListenOn;
using test::PortTarget;
using test::SendAll;
using test::ServeFile;
using test::TScriptedFtp;
using test::TServerBehaviour;

// Bytes that show where every byte came from: no run of them repeats at a
// shift of 32,768.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A client as the worker threads use it, logged on, binary type set.
void LogOn(TIdFTPExt& f, const TScriptedFtp& s, bool passive = false) {
  f.ReadTimeout = 10000;
  f.ConnectTimeout = 10000;
  f.DataTimeout = 10000;
  f.Passive = passive;
  ASSERT_TRUE(f.ConnectExt("ftp://127.0.0.1:" + std::to_string(s.Port) + "/f.bin", "me@x.org"))
      << f.LastFailure.Text;
  ASSERT_TRUE(f.ModeExt(ftBinary)) << f.LastFailure.Text;
}

bool Sent(const std::vector<std::string>& commands, const std::string& verb) {
  for (const std::string& c : commands)
    if (Upper(c.substr(0, c.find(' '))) == verb) return true;
  return false;
}

// A resume never writes over the bytes the partial file holds: the rest is
// appended when it arrives exactly as announced; a whole file (a server that
// would not resume, or ignored REST and sent it from 0) replaces the partial
// file only once it is complete; any other outcome fails with the partial
// file as it was.
TEST(FtpExtResumeTest, PartialFileIsExtendedOrReplacedWholeNeverSpliced) {
  const std::string file = Pattern(65536);
  const std::string partial(32768, 'X');  // not the file's bytes: shows what was kept
  const std::string resumed = partial + file.substr(32768);
  struct TCase {
    const char* name;
    bool passive;
    TServerBehaviour server;
    std::string have;  // the partial file before
    bool ok;
    std::string want;  // the local file after
    bool restSent;
    const char* error;  // the failure's text after a failure
  };
  auto B = [&file](auto change) {
    TServerBehaviour b;
    b.File = file;
    change(b);
    return b;
  };
  const TCase cases[] = {
      {"rest honoured", false, B([](auto&) {}), partial, true, resumed, true, ""},
      {"rest ignored: the whole file from 0 replaces the partial one", false,
       B([](auto& b) { b.HonoursRest = false; }), partial, true, file, true, ""},
      {"rest ignored, then the transfer aborted", false, B([](auto& b) {
         b.HonoursRest = false;
         b.Closing = "426 Aborted.";
       }),
       partial, false, partial, true, "426 Aborted."},
      {"rest one byte short", false, B([](auto& b) { b.SendLimit = 32767; }), partial, false,
       partial, true, "Transfer ended short: 32767 of 32768 bytes"},
      {"rest one byte long", false, B([](auto& b) { b.Extra = "!"; }), partial, false, partial,
       true, "Transfer ran past the 32768 bytes announced"},
      {"rest refused: the whole file", false, B([](auto& b) { b.RestReply = "502 No REST."; }),
       partial, true, file, true, ""},
      {"rest refused, the whole file aborted midway", false, B([](auto& b) {
         b.RestReply = "502 No REST.";
         b.SendLimit = 1000;
         b.Closing = "426 Aborted.";
       }),
       partial, false, partial, true, "426 Aborted."},
      {"no SIZE: no resume, the whole file", false,
       B([](auto& b) { b.SizeReply = "500 Unknown."; }), partial, true, file, false, ""},
      {"no SIZE, the whole file short of the 150 figure", false, B([](auto& b) {
         b.SizeReply = "500 Unknown.";
         b.AnnounceWhole = true;
         b.SendLimit = 65535;
       }),
       partial, false, partial, false, "Transfer ended short: 65535 of 65536 bytes"},
      {"partial file longer than the server's", false, B([](auto&) {}), std::string(70000, 'X'),
       true, file, false, ""},
      {"passive: the whole file again", true, B([](auto&) {}), partial, true, file, false, ""},
      {"passive: aborted midway", true, B([](auto& b) {
         b.SendLimit = 1000;
         b.Closing = "426 Aborted.";
       }),
       partial, false, partial, false, "426 Aborted."},
      {"passive: short of the 150 figure", true, B([](auto& b) {
         b.AnnounceWhole = true;
         b.SendLimit = 40000;
       }),
       partial, false, partial, false, "Transfer ended short: 40000 of 65536 bytes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TScratchDir dir;
    const std::string local = dir.Write("f.bin", c.have);
    TScriptedFtp s([&c](TScriptedFtp& s) { ServeFile(s, c.server); });
    TIdFTPExt f;
    LogOn(f, s, c.passive);
    EXPECT_EQ(f.DownloadRestoreExt("f.bin", local), c.ok);
    EXPECT_EQ(f.LastFailure.Text, c.error);
    const std::string got = test::ReadBytes(local);
    EXPECT_EQ(got.size(), c.want.size());
    EXPECT_TRUE(got == c.want);
    // No temporary file is left behind.
    EXPECT_EQ(test::FolderNames(dir.Path), std::set<std::string>{"f.bin"});
    f.QuitExt();
    s.Join();
    EXPECT_EQ(Sent(s.Received(), "REST"), c.restSent);
  }
}

// Every failure leaves its kind, code and reason for the details text, and
// a success clears it.
TEST(FtpExtTest, FailureReasonIsKeptUntilTheNextOperation) {
  TServerBehaviour b;
  b.File = Pattern(1000);
  b.AnnounceWhole = true;
  TScriptedFtp s([&b](TScriptedFtp& s) { ServeFile(s, b); });
  test::TScratchDir dir;
  TIdFTPExt f;
  LogOn(f, s);
  EXPECT_FALSE(f.DownloadExt("missing.bin", dir / "m.bin"));
  EXPECT_EQ(f.LastFailure, (TFetchFailure{TFailKind::fkStatus, 550, "550 No such file."}));
  EXPECT_EQ(f.ReplyCode, 550);
  EXPECT_FALSE(f.ChangeDir("nowhere"));
  EXPECT_EQ(f.LastFailure, (TFetchFailure{TFailKind::fkStatus, 500, "500 Unknown."}));
  EXPECT_TRUE(f.DownloadExt("f.bin", dir / "f.bin"));
  EXPECT_EQ(f.LastFailure, TFetchFailure{});
  EXPECT_TRUE(test::ReadBytes(dir / "f.bin") == b.File);
  f.QuitExt();
  EXPECT_EQ(f.GetCurrentDir(), "");
  EXPECT_EQ(f.LastFailure.Text, "Not connected.");
  EXPECT_EQ(f.LastFailure.Kind, TFailKind::fkClosed);
}

// A session is reused only for the server, user and password it logged on
// with: another user's URL on the same server needs a log-on of its own.
TEST(FtpExtTest, SessionFitsOnlyItsOwnServerAndLogOn) {
  TServerBehaviour b;
  TScriptedFtp s([&b](TScriptedFtp& s) { ServeFile(s, b); });
  const std::string port = std::to_string(s.Port);
  TIdFTPExt f;
  f.ReadTimeout = 10000;
  ASSERT_TRUE(f.ConnectExt("ftp://alice:pw@127.0.0.1:" + port + "/a/x", "me@x.org"))
      << f.LastFailure.Text;
  struct Case {
    const char* name;
    std::string url, presetUser, presetPassword;
    bool fits;
  } cases[] = {
      {"same log-on, other file", "ftp://alice:pw@127.0.0.1:" + port + "/b/y", "", "", true},
      {"another user", "ftp://bob:pw@127.0.0.1:" + port + "/a/x", "", "", false},
      {"another password", "ftp://alice:other@127.0.0.1:" + port + "/a/x", "", "", false},
      {"anonymous", "ftp://127.0.0.1:" + port + "/a/x", "", "", false},
      {"the same log-on from the password grid", "ftp://127.0.0.1:" + port + "/a/x", "alice", "pw",
       true},
      {"a grid user over the URL's", "ftp://alice:pw@127.0.0.1:" + port + "/a/x", "bob", "", false},
      {"another port", "ftp://alice:pw@127.0.0.1:1/a/x", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.SessionFits(c.url, "me@x.org", c.presetUser, c.presetPassword), c.fits);
  }
  f.QuitExt();
  EXPECT_FALSE(f.SessionFits("ftp://alice:pw@127.0.0.1:" + port + "/a/x", "me@x.org", "", ""));
}

// A download whose announced size is not met is a failure with its reason.
TEST(FtpExtTest, ShortDownloadIsAFailure) {
  TServerBehaviour b;
  b.File = Pattern(1000);
  b.AnnounceWhole = true;
  b.SendLimit = 999;
  TScriptedFtp s([&b](TScriptedFtp& s) { ServeFile(s, b); });
  test::TScratchDir dir;
  TIdFTPExt f;
  LogOn(f, s);
  EXPECT_FALSE(f.DownloadExt("f.bin", dir / "f.bin"));
  EXPECT_EQ(f.LastFailure.Text, "Transfer ended short: 999 of 1000 bytes");
  // The bytes that came stay for a later resume; the session goes on.
  EXPECT_TRUE(test::ReadBytes(dir / "f.bin") == b.File.substr(0, 999));
  EXPECT_EQ(f.SendCmd("NOOP", {200}), 200);
}

// The watchdog cuts from its own thread and does nothing else: whatever the
// worker waits for ends at once, and no command (ABOR, QUIT) is sent from
// either thread afterwards. Run under TSan too.
TEST(FtpExtCutTest, CutFromAnotherThreadEndsEveryWaitAndSendsNothing) {
  enum TStage { AwaitReply, AwaitDataConnection, MidData, AwaitClosingReply };
  const struct {
    const char* name;
    TStage stage;
  } cases[] = {
      {"waiting for the RETR reply", AwaitReply},
      {"waiting for the data connection", AwaitDataConnection},
      {"in the middle of the data", MidData},
      {"waiting for the closing reply", AwaitClosingReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> hanging{false};
    TScriptedFtp s([&c, &hanging](TScriptedFtp& s) {
      s.Reply("220 Hi.\r\n");
      std::string ip;
      int port = 0;
      PortTarget(s.Until("PORT"), ip, port);
      s.Reply("200 Port.\r\n");
      s.Until("RETR");
      int d = -1;
      if (c.stage != AwaitReply) s.Reply("150 Opening.\r\n");
      if (c.stage == MidData || c.stage == AwaitClosingReply) {
        d = ConnectFrom("127.0.0.1", ip, port);
        SendAll(d, std::string(1000, 'd'));
      }
      if (c.stage == AwaitClosingReply) ::close(d);
      hanging.store(true);
      s.WaitForClose();
      if (c.stage == MidData) ::close(d);
    });
    test::TScratchDir dir;
    TIdFTPExt f;
    f.ReadTimeout = TimeoutInfinite;
    f.DataTimeout = TimeoutInfinite;
    ASSERT_TRUE(f.ConnectExt("ftp://127.0.0.1:" + std::to_string(s.Port) + "/", "me@x.org"));
    std::thread watchdog([&f, &hanging] {
      while (!hanging.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      f.DisconnectSocketExt();
    });
    EXPECT_FALSE(f.DownloadExt("f.bin", dir / "f.bin"));
    watchdog.join();
    EXPECT_EQ(f.LastFailure.Text, "Connection cut.");
    EXPECT_EQ(f.Busy.load(), 0);
    EXPECT_FALSE(f.Connected());
    // The worker's own end of the session sends nothing on a cut connection
    // and still forgets the credentials.
    f.QuitExt();
    EXPECT_EQ(f.User, "");
    s.Join();
    const std::vector<std::string> got = s.Received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "RETR f.bin");
  }
}

// A cut between operations makes the next one fail at once without a word
// to the server; the worker's QuitExt and a new log-on start afresh.
TEST(FtpExtCutTest, CutWhileIdleFailsTheNextOperation) {
  TServerBehaviour b;
  b.File = Pattern(10);
  TScriptedFtp s([&b](TScriptedFtp& s) { ServeFile(s, b); });
  TIdFTPExt f;
  LogOn(f, s);
  std::thread([&f] { f.DisconnectSocketExt(); }).join();
  EXPECT_EQ(f.GetCurrentDir(), "");
  EXPECT_EQ(f.LastFailure.Text, "Connection cut.");
  f.QuitExt();
  s.Join();
  EXPECT_EQ(s.Received(), (std::vector<std::string>{"USER anonymous", "PASS me@x.org", "TYPE I"}));

  TScriptedFtp again([&b](TScriptedFtp& s) { ServeFile(s, b); });
  LogOn(f, again);
  test::TScratchDir dir;
  EXPECT_TRUE(f.DownloadExt("f.bin", dir / "f.bin")) << f.LastFailure.Text;
}

// A client handed back to the pool keeps nothing of its last user.
TEST(FtpExtTest, ResetLeavesTheClientAsNew) {
  TIdFTPExt f;
  int calls = 0;
  f.OnChangeDir = [&calls](TIdFTPExt*) { ++calls; };
  f.OnWork = [&calls](TIdTCPConnection*, TWorkMode, int64_t) { ++calls; };
  f.OnStatus = [&calls](TIdTCPConnection*, TIdStatus, const std::string&) { ++calls; };
  f.User = "someone";
  f.Password = "secret";
  f.Host = "ftp.example.com";
  f.Passive = true;
  f.DataTimeout = 5;
  f.ReadTimeout = 5;
  f.LastFailure = {TFailKind::fkStatus, 426, "426 Aborted."};
  f.ReplyCode = 426;
  f.ResetExt();
  const TIdFTPExt fresh;
  EXPECT_FALSE(f.OnChangeDir);
  EXPECT_FALSE(f.OnWork);
  EXPECT_FALSE(f.OnStatus);
  EXPECT_EQ(f.User, "");
  EXPECT_EQ(f.Password, "");
  EXPECT_EQ(f.Host, fresh.Host);
  EXPECT_EQ(f.Passive, fresh.Passive);
  EXPECT_EQ(f.DataTimeout, fresh.DataTimeout);
  EXPECT_EQ(f.ReadTimeout, fresh.ReadTimeout);
  EXPECT_EQ(f.LastFailure, TFetchFailure{});
  EXPECT_EQ(f.ReplyCode, 0);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace qv
