#include "model/tvurlutils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/vkfile.h"
#include "support/scratchdir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(URLToLocalPath, StoredNamesOfOrdinaryURLs) {
  const char* root = "C:\\TvWeb";
  struct {
    const char* Url;
    const char* Kind;
    const char* Ext;
    const char* Expected;
  } cases[] = {
      {"http://www.example.com/dir/page.html#top", "Data", "",
       "C:\\TvWeb\\http\\www.example.com\\dir\\page.html\\Data.html"},
      {"http://www.example.com/dir/page.html#top", "Head", "",
       "C:\\TvWeb\\http\\www.example.com\\dir\\page.html\\Head.txt"},
      {"http://www.example.com/dir/page.html?x=1", "Data", "",
       "C:\\TvWeb\\http\\www.example.com\\dir\\page.html_x=1\\Data.html"},
      {"http://www.example.com/dir/page.html?x=1", "Data", ".html",
       "C:\\TvWeb\\http\\www.example.com\\dir\\page.html_x=1\\Data.html"},
      {"http://www.example.com:8080/", "Data", "", "C:\\TvWeb\\http\\www.example.com_8080\\Data"},
      {"http://www.example.com//a/b.gif", "Data", "",
       "C:\\TvWeb\\http\\www.example.com_\\a\\b.gif\\Data.gif"},
      {"ftp://ftp.example.com/pub/f.zip", "Data", "",
       "C:\\TvWeb\\ftp\\ftp.example.com\\pub\\f.zip\\Data.zip"},
      {"www.example.com/x", "Data", "", "C:\\TvWeb\\NoProtocol\\www.example.com\\x\\Data"},
      {"mailto:someone", "Data", "", "C:\\TvWeb\\mailto\\mailto_someone\\Data"},
      {"http://www.example.com/a?b", "Data", "", "C:\\TvWeb\\http\\www.example.com\\a_b\\Data"},
      {"http://www.example.com/a_b", "Data", "", "C:\\TvWeb\\http\\www.example.com\\a_b\\Data"},
      {"http://www.example.com/d/x.gif", "Data", ".tmp",
       "C:\\TvWeb\\http\\www.example.com\\d\\x.gif\\Data.tmp"},
      {"http://www.example.com/d/x.gif", "Other", "",
       "C:\\TvWeb\\http\\www.example.com\\d\\x.gif\\Other"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(URLToLocalPath(root, c.Url, c.Kind, c.Ext), c.Expected) << c.Url << " " << c.Kind;
}

// Every result lies inside root + "\" once the path meets the file system (where
// "\" and "/" both separate), or is "".
TEST(URLToLocalPath, NeverLeavesTheRoot) {
  const std::string root = "/srv/qv/TvWeb";
  struct {
    const char* Name;
    std::string Url;
    const char* Kind;
    const char* Ext;
    const char* Expected;  // nullptr: only containment is checked
  } cases[] = {
      {"dot-dot segments", "http://h/../../x", "Data", "",
       "/srv/qv/TvWeb\\http\\h\\__\\__\\x\\Data"},
      {"dot-dot host", "http://../../x", "Data", "", "/srv/qv/TvWeb\\http\\__\\__\\x\\Data"},
      {"dot-dot scheme", "..:x", "Data", "", "/srv/qv/TvWeb\\__\\.._x\\Data"},
      {"backslash segments", "http://h/a\\..\\..\\x", "Data", "",
       "/srv/qv/TvWeb\\http\\h\\a\\__\\__\\x\\Data._x"},
      {"single dot", "http://h/./x", "Head", "", "/srv/qv/TvWeb\\http\\h\\_\\x\\Head.txt"},
      {"extension with a colon", "http://h/d/a.b:c", "Data", "",
       "/srv/qv/TvWeb\\http\\h\\d\\a.b_c\\Data.b_c"},
      {"extension with separators", "http://h/d/x.\\..\\..\\evil", "Data", "",
       "/srv/qv/TvWeb\\http\\h\\d\\x.\\__\\__\\evil\\Data._evil"},
      {"control byte",
       "http://h/a\x01"
       "b/c\x1f",
       "Data", "", "/srv/qv/TvWeb\\http\\h\\a_b\\c_\\Data"},
      {"zero byte", std::string("http://h/a\0b", 12), "Data", "",
       "/srv/qv/TvWeb\\http\\h\\a_b\\Data"},
      {"caller extension leaving", "http://h/x", "Data", "/../../../etc", ""},
      {"only slashes", "http:////////", "Data", "", nullptr},
      {"empty", "", "Data", "", nullptr},
  };
  // No root at all would put the tree at the file system's root.
  EXPECT_EQ(URLToLocalPath("", "http://h/x", "Data", ""), "");
  for (const auto& c : cases) {
    const std::string r = URLToLocalPath(root, c.Url, c.Kind, c.Ext);
    if (c.Expected) {
      EXPECT_EQ(r, c.Expected) << c.Name;
    }
    if (r.empty()) continue;
    const fs::path native = fs::path(NativePath(r)).lexically_normal();
    const std::string n = native.string();
    EXPECT_EQ(n.compare(0, root.size() + 1, root + "/"), 0) << c.Name << ": " << n;
    EXPECT_EQ(n.find('\0'), std::string::npos) << c.Name;
  }
}

TEST(URLToLocalPath, LongURLsAreShortenedInTheMiddle) {
  const std::string root = "C:\\TvWeb";
  std::string url = "http://www.example.com/";
  while (url.size() < 400) url += "abcdefghi/";
  url += "file.gif";
  const std::string r = URLToLocalPath(root, url, "Data", "");
  ASSERT_FALSE(r.empty());
  EXPECT_LE(r.size(), 245u + 4u);  // the limit covers the name without ".gif"
  EXPECT_GT(r.size(), 240u);
  EXPECT_EQ(r.compare(0, 14, "C:\\TvWeb\\http\\"), 0);
  EXPECT_EQ(r.substr(r.size() - 17), "file.gif\\Data.gif");
  EXPECT_NE(r.find('['), std::string::npos);
  // Head and Data of one URL stay in one folder.
  const std::string h = URLToLocalPath(root, url, "Head", "");
  EXPECT_EQ(h.substr(0, h.size() - 8), r.substr(0, r.size() - 8));
}

TEST(URLToLocalPath, ALongRootIsNeverCut) {
  const std::string root = "/" + std::string(240, 'r');
  EXPECT_EQ(URLToLocalPath(root, "http://h/" + std::string(40, 'x'), "Data", ""), "")
      << "no room after the root";
  // Just enough room: everything between the root and the kind is cut.
  const std::string root1 = "/" + std::string(230, 'r');
  EXPECT_EQ(URLToLocalPath(root1, "http://h/" + std::string(40, 'x'), "Data", ""),
            root1 + "\\[2043]\\Data");
  const std::string root2 = "/" + std::string(150, 'r');
  const std::string r2 = URLToLocalPath(root2, "http://h/" + std::string(300, 'x'), "Data", ".gif");
  ASSERT_FALSE(r2.empty());
  EXPECT_EQ(r2.compare(0, root2.size() + 1, root2 + "\\"), 0);
  EXPECT_LE(r2.size(), 245u + 4u);
  EXPECT_EQ(r2.substr(r2.size() - 9), "\\Data.gif");
}

TEST(URLToLocalPath, ChoosesTheStoredDataFile) {
  test::TScratchDir tmp;
  const std::string url = "http://www.example.com/dir/page.html#top";
  const std::string data = URLToLocalPath(tmp.Path, url, "Data", "");
  const std::string folder =
      NativePath(data.substr(0, data.size() - std::string("Data.html").size()));
  ASSERT_TRUE(ForceDirs(folder));
  auto touch = [&](const char* name) { std::ofstream(folder + name) << "x"; };

  touch("Data.tmp");
  touch("Data.TM2");
  fs::create_directory(folder + "Data.html");
  EXPECT_EQ(URLToLocalPath(tmp.Path, url, "Data", ""), data)
      << "only temporary files: the URL's own";

  touch("Data.htm");
  EXPECT_EQ(URLToLocalPath(tmp.Path, url, "Data", ""), data.substr(0, data.size() - 5) + ".htm");
  // A URL that differs only by its fragment finds the same file.
  EXPECT_EQ(URLToLocalPath(tmp.Path, "http://www.example.com/dir/page.html", "Data", ""),
            data.substr(0, data.size() - 5) + ".htm");
  touch("Head.txt");
  EXPECT_EQ(URLToLocalPath(tmp.Path, url, "Head", ""),
            data.substr(0, data.size() - 9) + "Head.txt");
  // A symbolic link is no stored file.
  fs::remove(folder + "Data.htm");
  fs::create_symlink("/etc/hostname", folder + "Data.abc");
  EXPECT_EQ(URLToLocalPath(tmp.Path, url, "Data", ""), data);
}

// LocalFileExists answers as URLToLocalPath and a look at its result do,
// with or without a memo, over a mirror of every shape a stored body can
// take; a run with a memo looks at a missing folder once.
TEST(LocalFileExists, AgreesWithTheStoredPathOverAMirror) {
  test::TScratchDir tmp;
  const std::string root = tmp.Path + "/TvWeb";
  auto folderOf = [&](const std::string& url) {
    const std::string p = NativePath(URLToLocalPath(root, url, "Data", ".x"));
    return p.substr(0, p.size() - std::string("Data.x").size());
  };
  auto store = [&](const std::string& url, const std::string& name) {
    ASSERT_TRUE(ForceDirs(folderOf(url)));
    std::ofstream(folderOf(url) + name) << "x";
  };
  struct Case {
    const char* name;
    std::string url;
    std::function<void(const std::string&)> make;  // what the mirror holds for it
    bool stored;
  };
  const std::vector<Case> cases = {
      {"stored under its own extension", "http://a.test/d/p1.html",
       [&](const std::string& u) { store(u, "Data.html"); }, true},
      {"stored under another extension", "http://a.test/d/p2.html",
       [&](const std::string& u) { store(u, "Data.htm"); }, true},
      {"its folder holds only headers", "http://a.test/d/p3.html",
       [&](const std::string& u) { store(u, "Head.txt"); }, false},
      {"its folder is missing, its parent is there", "http://a.test/d/p4.html", {}, false},
      {"a stored sibling whose name begins with that one's", "http://a.test/d/p4.html2",
       [&](const std::string& u) { store(u, "Data.html2"); }, true},
      {"a sibling's folder is missing too", "http://a.test/d/p5.html", {}, false},
      {"a temporary name that is its own extension", "http://a.test/d/t.tmp",
       [&](const std::string& u) { store(u, "Data.tmp"); }, true},
      {"only a transfer in progress", "http://a.test/d/u.html",
       [&](const std::string& u) { store(u, "Data.tmp"); }, false},
      {"Data is a folder", "http://a.test/e/f.gif",
       [&](const std::string& u) { ASSERT_TRUE(ForceDirs(folderOf(u) + "Data.gif")); }, false},
      {"Data is a link to a file", "http://a.test/e/g",
       [&](const std::string& u) {
         ASSERT_TRUE(ForceDirs(folderOf(u)));
         fs::create_symlink("/etc/hostname", folderOf(u) + "Data");
       },
       fs::is_regular_file("/etc/hostname")},
      {"Data.html is a link to a file", "http://a.test/e/h.html",
       [&](const std::string& u) {
         ASSERT_TRUE(ForceDirs(folderOf(u)));
         fs::create_symlink("/etc/hostname", folderOf(u) + "Data.html");
       },
       fs::is_regular_file("/etc/hostname")},
      {"a folder on the way is a plain file", "http://a.test/file/x.html",
       [&](const std::string& u) {
         const std::string f = folderOf(u);
         const std::string file = f.substr(0, f.size() - std::string("x.html/").size() - 1);
         ASSERT_TRUE(ForceDirs(file.substr(0, file.rfind('/'))));
         std::ofstream(file) << "x";
       },
       false},
      {"its host is not in the mirror", "http://b.test/d/p.html", {}, false},
      {"another URL of that host", "http://b.test/d/q/r.html", {}, false},
      {"a scheme the mirror has no folder for", "ftp://c.test/f.zip", {}, false},
  };
  for (const auto& c : cases)
    if (c.make) c.make(c.url);
  const auto reference = [&](const std::string& r, const std::string& url) {
    const std::string path = URLToLocalPath(r, url, "Data", "");
    return !path.empty() && fs::is_regular_file(NativePath(path));
  };
  std::vector<const Case*> order;
  for (const auto& c : cases) order.push_back(&c);
  std::sort(order.begin(), order.end(),
            [](const Case* a, const Case* b) { return a->url < b->url; });
  for (int pass = 0; pass < 2; ++pass) {
    TFolderMemo memo;
    TMissingFolders missing;
    for (const Case* c : order) {
      SCOPED_TRACE(std::string(c->name) + (pass ? " (backwards)" : ""));
      const bool want = reference(root, c->url);
      EXPECT_EQ(want, c->stored);
      EXPECT_EQ(LocalFileExists(root, c->url, "Data"), want);
      EXPECT_EQ(LocalFileExists(root, c->url, "Data", &memo), want);
      // A likely extension, right or wrong, changes no answer.
      for (const char* likely : {".html", ".htm", ".gif", ".tmp", ".abc", "html", "./x"})
        EXPECT_EQ(LocalFileExists(root, c->url, "Data", &memo, likely), want) << likely;
      // The stored name and whether it is there, in one look, with or
      // without the folders found missing so far.
      for (TMissingFolders* m : {static_cast<TMissingFolders*>(nullptr), &missing}) {
        const TStoredFile f = FindStoredFile(root, c->url, "Data", m);
        EXPECT_EQ(f.Path, URLToLocalPath(root, c->url, "Data", ""));
        EXPECT_EQ(f.Exists, want);
      }
    }
    std::reverse(order.begin(), order.end());
  }
  // Without the mirror, or without a root, nothing is stored.
  TFolderMemo none;
  for (const auto& c : cases) {
    EXPECT_FALSE(LocalFileExists(tmp.Path + "/Elsewhere", c.url, "Data", &none)) << c.name;
    EXPECT_FALSE(LocalFileExists("", c.url, "Data")) << c.name;
  }

  // The memo answers from what it saw: a host found missing stays missing
  // for the memo's run, however many of its URLs follow, and a fresh memo
  // sees what was stored since.
  TFolderMemo run;
  EXPECT_FALSE(LocalFileExists(root, "http://n.test/a/1.html", "Data", &run));
  store("http://n.test/b/2.html", "Data.html");
  EXPECT_FALSE(LocalFileExists(root, "http://n.test/b/2.html", "Data", &run));
  TFolderMemo fresh;
  EXPECT_TRUE(LocalFileExists(root, "http://n.test/b/2.html", "Data", &fresh));
}

TEST(ShortenPath, CutsAMiddleRunAndSumsItsBytes) {
  const std::string p245(245, 'a');
  EXPECT_EQ(ShortenPath(p245, 245), p245);

  // 246 bytes: cut 9 from index 118; each 'a' gives 0x61 ^ 0x55 = 52.
  const std::string p246(246, 'a');
  EXPECT_EQ(ShortenPath(p246, 245), std::string(118, 'a') + "[468]" + std::string(119, 'a'));

  // Bytes above 0x7F count as unsigned: 0xE9 ^ 0x55 = 188.
  const std::string high(246, '\xe9');
  EXPECT_EQ(ShortenPath(high, 245), std::string(118, '\xe9') + "[1692]" + std::string(119, '\xe9'));

  // 300 bytes lose the 63 from index 118.
  std::string p300;
  for (int i = 0; i < 300; ++i) p300 += static_cast<char>('0' + i % 10);
  const std::string s = ShortenPath(p300, 245);
  EXPECT_LE(s.size(), 245u);
  EXPECT_EQ(s.substr(0, 118), p300.substr(0, 118));
  EXPECT_EQ(s.substr(s.size() - 119), p300.substr(181));
  unsigned sum = 0;
  for (int i = 118; i < 181; ++i) sum += static_cast<unsigned char>(p300[i]) ^ 0x55u;
  EXPECT_EQ(s.substr(118, s.size() - 237), "[" + std::to_string(sum) + "]");

  // The kept head is never cut; a tail too short to absorb the cut fails.
  EXPECT_EQ(ShortenPath(p246, 245, 200), std::string(200, 'a') + "[468]" + std::string(37, 'a'));
  EXPECT_EQ(ShortenPath(p246, 245, 240), "");
}

TEST(UrlTextHelpers, SkipSchemeMakeSafeAndSlashes) {
  EXPECT_EQ(SkipURLScheme(" \t\r\nhttp:////a/b"), "a/b");
  EXPECT_EQ(SkipURLScheme("mailto:someone"), "mailto:someone");
  EXPECT_EQ(SkipURLScheme("no scheme"), "no scheme");
  EXPECT_EQ(MakeFileSafe("a:?*|\"'><#%b"), "a__________b");
  EXPECT_EQ(MakeFileSafe("a//b\\\\\\c/\\d"), "a_/b__\\c_\\d");
  EXPECT_EQ(ForwardSlashes("..\\a\\b.gif"), "../a/b.gif");
}

TEST(GetFTPLogOnInfo, Table) {
  struct {
    const char* Url;
    TFTPLogOnInfo Expected;
  } cases[] = {
      {"ftp://ftp.example.com/pub/", {"ftp.example.com", "anonymous", "me@x"}},
      {"ftp://joe@ftp.example.com:2121/pub", {"ftp.example.com:2121", "joe", "me@x"}},
      {"FTP://joe:secret@ftp.example.com/pub", {"ftp.example.com", "joe", "secret"}},
      {"ftp://joe:a:b@h/", {"h", "joe", "a:b"}},
      {"ftp://good/pub/a@evil/x", {"good", "anonymous", "me@x"}},
      {"ftp://good?a@evil", {"good", "anonymous", "me@x"}},
      {"http://joe@h/", {"", "", ""}},
      // No network location: no user and no host, whatever the path holds.
      {"ftp:u@h/x", {"", "", ""}},
      {"ftp:///u@h/x", {"", "", ""}},
      {"ftp:/u:pw@h/x", {"", "", ""}},
      {"ftp://", {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFTPLogOnInfo(c.Url, "me@x"), c.Expected) << c.Url;
}

TEST(ParseFTPListLine, UnixAndDosLines) {
  EXPECT_EQ(ParseFTPListLine("drwxr-xr-x   2 user  group   4096 Dec  1 12:00 my dir\r\n"),
            (TFTPFileInfo{"U", "drwxr-xr-x", "2", "user", "group", "4096", "Dec", "1", "12:00",
                          "my dir"}));
  EXPECT_EQ(ParseFTPListLine("12-31-01  10:00AM  <DIR>  pub"),
            (TFTPFileInfo{"D", "12-31-01", "10:00AM", "<DIR>", "pub", "", "", "", "", ""}));
  EXPECT_EQ(ParseFTPListLine("a b c d e f g h"),
            (TFTPFileInfo{"U", "a", "b", "c", "d", "e", "f", "g", "h", ""}));
  EXPECT_EQ(ParseFTPListLine("a\rb c"),
            (TFTPFileInfo{"U", "a\rb", "c", "", "", "", "", "", "", ""}));
  EXPECT_EQ(ParseFTPListLine("a b\rc"), (TFTPFileInfo{"U", "a", "b", "c", "", "", "", "", "", ""}));
  EXPECT_EQ(ParseFTPListLine(""), (TFTPFileInfo{"U", "", "", "", "", "", "", "", "", ""}));
}

std::string DropBlock(std::uint16_t titleAt, std::uint16_t linkAt, const std::string& tail) {
  std::string b(44, 'z');
  b[32] = static_cast<char>(titleAt & 0xFF);
  b[33] = static_cast<char>(titleAt >> 8);
  b[36] = static_cast<char>(linkAt & 0xFF);
  b[37] = static_cast<char>(linkAt >> 8);
  return b + tail;
}

TEST(ParseImageDropRecord, ReadsOnlyInsideTheBlock) {
  const std::string img = std::string("http://h/i.gif") + '\0';    // 44..58
  const std::string link = std::string("http://h/p.html") + '\0';  // 59..74
  const std::string title = std::string("A title") + '\0';         // 75..
  EXPECT_EQ(ParseImageDropRecord(DropBlock(75, 59, img + link + title)),
            (TURLImage{"http://h/i.gif", "http://h/p.html", "A title"}));
  EXPECT_EQ(ParseImageDropRecord(DropBlock(0, 0, img)), (TURLImage{"http://h/i.gif", "", ""}));

  const TURLImage none{};
  EXPECT_EQ(ParseImageDropRecord(DropBlock(0, 400, img)), none) << "link offset past the end";
  EXPECT_EQ(ParseImageDropRecord(DropBlock(75, 0, img + link + "A title")), none)
      << "title without its zero byte";
  EXPECT_EQ(ParseImageDropRecord(DropBlock(0, 0, "http://h/i.gif")), none) << "unterminated image";
  EXPECT_EQ(ParseImageDropRecord(std::string(44, '\0')), none) << "too short";
  EXPECT_EQ(ParseImageDropRecord(""), none);
}

TEST(IsURL, Schemes) {
  EXPECT_TRUE(IsURL("HTTP://x"));
  EXPECT_TRUE(IsURL("https://x"));
  EXPECT_TRUE(IsURL("Ftp://x"));
  EXPECT_TRUE(IsURL("mailto:x"));
  EXPECT_FALSE(IsURL("file:///x"));
  EXPECT_FALSE(IsURL(" http://x"));
  EXPECT_FALSE(IsURL("www.example.com"));
}

TEST(AddURLLines, AddsEachURLOnce) {
  TStringList list;
  EXPECT_EQ(AddURLLines(list, "http://a.example.com/\r\nnot a url\r\nhttp://A.example.com/", 7), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "http://a.example.com/");
  EXPECT_EQ(list.Object(0), 7u);

  EXPECT_EQ(AddURLLines(list, "\n\nHTTP://b.example.com/x#frag\rmailto:me\n", 9), 2);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[1], "http://b.example.com/x");
  EXPECT_EQ(list.Object(1), 9u);
  // Already there: nothing added, yet its index is the answer.
  EXPECT_EQ(AddURLLines(list, "http://B.example.com/x", 1), 1);
  EXPECT_EQ(list.Object(1), 9u);
  EXPECT_EQ(AddURLLines(list, "plain text", 1), -1);
}

TEST(PasteURLs, TakesTheClipboardText) {
  TStringList list;
  PasteURLs(list, [] { return std::optional<std::string>(); });
  EXPECT_EQ(list.Count(), 0);
  PasteURLs(list, [] { return std::optional<std::string>("ftp://h/f.zip\r\nhttp://h/"); });
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Object(1), kPastedRootTag);
}

}  // namespace
}  // namespace qv
