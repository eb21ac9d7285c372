#include "model/uriparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/url_reference.h"

namespace qv {
namespace {

TEST(ParseURL, SplitsIntoSixParts) {
  struct {
    const char* Url;
    TURLParts Expected;
  } cases[] = {
      {"HTTP://www.example.com:8080/dir/page.html;lang?q=1#top",
       {"http:", "//www.example.com:8080", "/dir/page.html", ";lang", "?q=1", "#top"}},
      {"www.example.com/x", {"", "", "www.example.com/x", "", "", ""}},
      {"://x", {"", "", "://x", "", "", ""}},
      {"ftp://host", {"ftp:", "//host", "", "", "", ""}},
      {"http://h/a?x;y", {"http:", "//h", "/a", "", "?x;y", ""}},
      {"http://h/a?a=#b?c", {"http:", "//h", "/a", "", "?a=", "#b?c"}},
      {"http://h;p/x", {"http:", "//h", "", ";p/x", "", ""}},
      {"http://h?q", {"http:", "//h", "", "", "?q", ""}},
      {"mailto:someone@example.com", {"mailto:", "", "someone@example.com", "", "", ""}},
      {"1+a.b-c:rest", {"1+a.b-c:", "", "rest", "", "", ""}},
      {"a b:c", {"", "", "a b:c", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"#only", {"", "", "", "", "", "#only"}},
      {"http://WWW.Example.COM/A", {"http:", "//WWW.Example.COM", "/A", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseURL(c.Url), c.Expected) << c.Url;
}

TEST(SplitURLPath, FolderNameAndExtension) {
  struct {
    const char* Url;
    TURLPathParts Expected;
  } cases[] = {
      {"http://h/dir/a.tar.gz", {"/dir/", "a.tar", ".gz"}},
      {"http://h/dir/.htaccess", {"/dir/", "", ".htaccess"}},
      {"http://h/dir/", {"/dir/", "", ""}},
      {"http://h", {"", "", ""}},
      {"page.html", {"", "page", ".html"}},
      {"http://h/a.b/c", {"/a.b/", "c", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitURLPath(c.Url), c.Expected) << c.Url;
  EXPECT_EQ(URLFileName("http://h/dir/page.html?x"), "page.html");
  EXPECT_EQ(URLSite("HTTP://www.example.com:8080/dir/page.html"), "http://www.example.com:8080");
}

TEST(Sites, SameSiteAndOtherHost) {
  EXPECT_TRUE(IsSameSite("  http://h/a ", "HTTP://h/b"));
  EXPECT_FALSE(IsSameSite("http://h/a", "https://h/a"));
  EXPECT_FALSE(IsSameSite("http://h/a", "http://H/a"));
  EXPECT_FALSE(IsOtherHost("http://h:80/a", "ftp://h:80/b"));
  EXPECT_TRUE(IsOtherHost("http://h/a", "http://h:80/a"));
  EXPECT_TRUE(IsOtherHost("http://h/a", "http://H/a"));
  // The host is ParseURL's network location wherever it ends.
  const struct {
    const char* A;
    const char* B;
    bool Other;
  } cases[] = {
      {"http://h?q", "http://h/p", false},  // a query right after the host
      {"http://h;p", "http://h#f", false},  // parameters, a fragment
      {"HTTP://h/a", "//h/b", false},       // no scheme: the same location
      {"http://h#x/y", "http://h", false},  // nothing after the fragment counts
      {"http://a.com/", "http://a.com.evil/", true},
      {"mailto:x@h", "news:h", false},   // neither has a location
      {"http:h/a", "http://h/a", true},  // no "//": no location
      {"h/a", "http://h/a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " | " + c.B);
    EXPECT_EQ(IsOtherHost(c.A, c.B), c.Other);
  }
}

// The scheme tests answer what ParseURL's scheme says, without parsing.
TEST(Schemes, AnswerAsParseURLFindsTheScheme) {
  const struct {
    const char* Url;
    bool Web, Fetchable;
  } cases[] = {
      {"http://h/", true, true},    {"HTTPS://h/", true, true},
      {"Ftp://h/f", false, true},   {"https:", true, true},  // the scheme alone
      {"httpx://h/", false, false},                          // a longer scheme that begins alike
      {"http//h/", false, false},                            // no ":"
      {" http://h/", false, false},                          // a blank is no scheme character
      {"#http://h/", false, false},                          // all fragment
      {"ht#tp://h/", false, false},                          // the fragment begins inside it
      {"mailto:x@h", false, false}, {"file:///tmp/a.html", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    EXPECT_EQ(IsWebURL(c.Url), c.Web);
    EXPECT_EQ(IsFetchableURL(c.Url), c.Fetchable);
    const std::string scheme = ParseURL(c.Url).Scheme;
    for (const char* s : {"http:", "https:", "ftp:", "mailto:", "file:"})
      EXPECT_EQ(HasURLScheme(c.Url, s), scheme == s) << s;
  }
}

TEST(NormaliseURL, DropsOnlyTheFragment) {
  struct {
    const char* Url;
    const char* Expected;
  } cases[] = {
      {"HTTP://Www.Example.com/A.html#x", "http://Www.Example.com/A.html"},
      {"ftp://host", "ftp://host"},
      {"http://h/p?a=#b", "http://h/p?a="},
      {"http://h//a///b", "http://h//a///b"},
      {"#x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormaliseURL(c.Url), c.Expected) << c.Url;
    EXPECT_EQ(NormaliseURL(NormaliseURL(c.Url)), NormaliseURL(c.Url)) << c.Url;
  }
}

TEST(CollapseURLSlashes, Table) {
  struct {
    const char* Url;
    const char* Expected;
  } cases[] = {
      {"http://www.example.com//a///b.html", "http://www.example.com/a/b.html"},
      {"http://www.example.com?q", "http://www.example.com/?q"},
      {"http://www.example.com#f", "http://www.example.com/#f"},
      {"http://www.example.com", "http://www.example.com"},
      {"http://h/a//b?x//y#z//", "http://h/a/b?x//y#z//"},
      {"x::a//b", "x::a//b"},  // a path beginning with ":" is left alone
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseURLSlashes(c.Url), c.Expected) << c.Url;
}

TEST(AddURLPathSlash, Table) {
  EXPECT_EQ(AddURLPathSlash("http://www.example.com/dir?x=1"), "http://www.example.com/dir/?x=1");
  EXPECT_EQ(AddURLPathSlash("ftp://host"), "ftp://host/");
  EXPECT_EQ(AddURLPathSlash("http://h/d/#f"), "http://h/d/#f");
}

TEST(ResolveURL, WorkedExamples) {
  const char* base = "http://www.example.com/dir/page.html?x=1";
  struct {
    const char* Ref;
    const char* Expected;
  } cases[] = {
      {"img/a.gif", "http://www.example.com/dir/img/a.gif"},
      {"./b.html", "http://www.example.com/dir/b.html"},
      {".", "http://www.example.com/dir/"},
      {"..", "http://www.example.com/"},
      {"../up.html", "http://www.example.com/up.html"},
      {"../../../a.html", "http://www.example.com/a.html"},
      {"/abs/x.html", "http://www.example.com/abs/x.html"},
      {"?y=2", "http://www.example.com/dir/page.html?y=2"},
      {"#sec", "http://www.example.com/dir/page.html?x=1"},
      {"//other.example.org/p.html", "http://other.example.org/p.html"},
      {"HTTP://Example.org/A#b", "http://Example.org/A"},
      {"mailto:someone", "mailto:someone"},
      {"", "http://www.example.com/dir/page.html?x=1"},
      {"\r\n\r\n", "http://www.example.com/dir/page.html?x=1"},
      {"a\r\nb.html", "http://www.example.com/dir/ab.html"},
      {"a/./b/../c/.", "http://www.example.com/dir/a/c/"},
      {"..x/../y", "http://www.example.com/dir/..x/../y"},
      {"a/b/..", "http://www.example.com/dir/a/"},
      {";p", "http://www.example.com/dir/page.html;p"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveURL(base, c.Ref), c.Expected) << c.Ref;
}

TEST(ResolveURL, OtherBases) {
  struct {
    const char* Base;
    const char* Ref;
    const char* Expected;
  } cases[] = {
      {"http://www.example.com", "a.html", "http://www.example.com/a.html"},
      {"http://www.example.com", "?q", "http://www.example.com/?q"},
      {"http://www.example.com/", "?q", "http://www.example.com/?q"},
      {"http://h/d/p;x?y", "", "http://h/d/p;x?y"},
      {"http://h/d/p;x?y", "#f", "http://h/d/p;x?y"},
      {"http://h/d/p;x?y", "?z", "http://h/d/p;x?z"},
      {"http://h/d/p;x?y", ";w", "http://h/d/p;w"},
      {"http://WWW.Example.com/a/", "b", "http://WWW.Example.com/a/b"},
      {"http://h/a\r\n/b", "c", "http://h/a/c"},
      {"http://h/a/b\r", "c\n", "http://h/a/c"},
      // A segment is the text between two "/", empty or not.
      {"http://h/dir/p", "g//../h", "http://h/dir/g/h"},
      {"http://h//a//b/", "../../../g", "http://h//g"},
      {"http://h/a/", "b//../../c", "http://h/a/c"},
      {"http://h/a/b", "c//..", "http://h/a/c/"},
      {"http://h/a/b", "..x//../y", "http://h/a/..x/y"},
      // A relative path against an empty base path starts at the root.
      {"http://h", ".", "http://h/"},
      {"http://h", "a/..", "http://h/"},
      {"http://h", "a/../b", "http://h/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveURL(c.Base, c.Ref), c.Expected) << c.Base << " + " << c.Ref;
}

// Differential check: for every path built from plain, empty and dot segments,
// the merged and cleaned path is RFC 3986's.
TEST(ResolveURL, DotSegmentsAgreeWithRfc3986) {
  const std::vector<std::string> segments = {"a", "", ".", ".."};
  // Every "/"-joined sequence of 0 to 3 segments.
  std::vector<std::string> joined = {""};
  for (std::size_t from = 0, n = 0; n < 3; ++n) {
    const std::size_t to = joined.size();
    for (std::size_t i = from; i < to; ++i)
      for (const std::string& s : segments)
        joined.push_back(joined[i].empty() && i == 0 ? s : joined[i] + "/" + s);
    from = to;
  }
  std::vector<std::string> basePaths = {""};
  for (const std::string& j : joined) basePaths.push_back("/" + j);
  int failures = 0;
  for (const std::string& basePath : basePaths)
    for (const std::string& ref : joined) {
      // A reference beginning with "/" is no relative path.
      if (ref.empty() || ref[0] == '/') continue;
      const std::string base = "http://h" + basePath;
      const std::string want =
          "http://h" + testref::RemoveDotSegments(testref::MergePath(true, basePath, ref));
      const std::string got = ResolveURL(base, ref);
      if (got != want && ++failures <= 10)
        ADD_FAILURE() << base << " + " << ref << " gives " << got << ", RFC 3986 " << want;
    }
  EXPECT_EQ(failures, 0);
}

TEST(PageTests, Table) {
  struct {
    const char* Url;
    bool Page;
    bool PageOrScript;
  } cases[] = {
      {"http://www.example.com/x.PHP", false, false},
      {"http://www.example.com/x.php", true, true},
      {"http://www.example.com/x.php3", true, true},
      {"http://www.example.com/x.php34", false, false},
      {"http://www.example.com/x.HTM", true, true},
      {"http://www.example.com/x.shtml", true, true},
      {"http://www.example.com/dir/", true, true},
      {"http://www.example.com", true, true},
      {"http://www.example.com/x.gif", false, false},
      {"http://www.example.com/x.CGI", false, true},
      {"http://www.example.com/CGI-BIN/x.gif", false, true},
      {"http://www.example.com/run", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPageURL(c.Url), c.Page) << c.Url;
    EXPECT_EQ(IsPageOrScriptURL(c.Url), c.PageOrScript) << c.Url;
  }
}

TEST(EscapeURL, SixBytesOnly) {
  EXPECT_EQ(EscapeURL("http://www.example.com/a b.html"), "http://www.example.com/a%20b.html");
  EXPECT_EQ(EscapeURL("\x11\"#<>%\xe9"), "%11%22%23%3C%3E%\xe9");
  EXPECT_EQ(EscapeURL(EscapeURL("a b")), "a%20b");
}

TEST(CommonPathLength, Table) {
  EXPECT_EQ(CommonPathLength("/a/b/c", "/a/b/d"), 4);
  EXPECT_EQ(CommonPathLength("/a/b", "/a/b/c"), 4);
  EXPECT_EQ(CommonPathLength("/a/bc", "/a/bd"), 2);
  EXPECT_EQ(CommonPathLength("/a/b", "/a/b"), 4);
  EXPECT_EQ(CommonPathLength("x", "y"), 0);
}

TEST(BaseDomain, Table) {
  EXPECT_EQ(BaseDomain("www.example.com"), "example.com");
  EXPECT_EQ(BaseDomain("a.b.example.co.uk"), "example.co.uk");
  EXPECT_EQ(BaseDomain("example.com"), "example.com");
  EXPECT_EQ(BaseDomain("localhost"), "localhost");
  EXPECT_EQ(BaseDomain("example.COM"), "example.COM");
  EXPECT_EQ(BaseDomain("x.y.example.de"), "y.example.de");
  EXPECT_EQ(BaseDomain(""), "");
}

TEST(ParseURIParts, Table) {
  struct {
    const char* Url;
    TURIParts Expected;
  } cases[] = {
      {"http://www.example.com:8080/dir/page.html;p?q=1#b",
       {"http", "www.example.com", "8080", "/dir/", "page.html;p?q=1", "#b"}},
      {"http://www.example.com", {"http", "www.example.com", "", "/", "", ""}},
      {"http://user:secret@good.example:81/x", {"http", "good.example", "81", "/", "x", ""}},
      {"http://a@b@good.example/x", {"http", "good.example", "", "/", "x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseURIParts(c.Url), c.Expected) << c.Url;
}

}  // namespace
}  // namespace qv
