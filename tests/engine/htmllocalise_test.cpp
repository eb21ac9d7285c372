// Rewriting stored pages for off-line browsing: the base, one link, and a
// whole page against a golden copy.
#include <gtest/gtest.h>
#include <strings.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cssparser.h"
#include "engine/htmlparser.h"
#include "model/streamext.h"
#include "model/tvurlutils.h"
#include "model/vkfile.h"
#include "support/filesizelimit.h"
#include "support/scratchdir.h"

namespace qv {
namespace {

// Replaces every occurrence of from with to and returns the result. The search resumes just past
// the inserted text, so a to that contains from is never matched again. For example,
// Replace("a\nb", "\n", "&#10;") gives "a&#10;b" after a single replacement.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

// A local mirror in a scratch folder; Store() puts a URL's body in place under
// the name the layout gives it.
struct TMirror {
  test::TScratchDir Dir;
  std::string Root() const { return Dir.Path; }
  std::string Store(const std::string& url, const std::string& ext, const std::string& body = "x") {
    std::string name = NativePath(URLToLocalPath(Root(), url, "Data", ext));
    // Each URL gets a folder of its own in this layout, so the parent folders must exist before
    // the file can be opened.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    // Binary mode writes the bytes unchanged, zero bytes included. The default body "x" gives a
    // file that exists and is not empty.
    std::ofstream(name, std::ios::binary) << body;
    return name;
  }
};

// Each case gives a page, its address and whether the base is written as a comment marker or as a
// BASE element. The first check is the base address InsertBase returns; the second is the page it
// leaves behind. A new base goes on its own line after head, or else after html, or else after the
// doctype. A base the page already has wins over the page address and is returned resolved and
// with its references decoded.
TEST(InsertBase, Table) {
  struct Case {
    const char* name;
    std::string page;
    std::string url;
    bool asMarker;
    std::string result;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"marker after an upper-case head", "<html><HEAD><title>t</title>", "http://h/a.html", true,
       "http://h/a.html", "<html><HEAD>\n<!--TvBASE HREF=\"http://h/a.html\"-->\n<title>t</title>"},
      {"element after head with attributes", "<head profile=\"x>y\"><p>", "http://h/", false,
       "http://h/", "<head profile=\"x>y\">\n<BASE HREF=\"http://h/\">\n<p>"},
      {"no head: after html", "<HTML lang=en><p>", "http://h/", false, "http://h/",
       "<HTML lang=en>\n<BASE HREF=\"http://h/\">\n<p>"},
      {"no head or html: after doctype", "<!doctype html><p>", "http://h/", true, "http://h/",
       "<!doctype html>\n<!--TvBASE HREF=\"http://h/\"-->\n<p>"},
      {"header is no head", "<header><html>", "http://h/", false, "http://h/",
       "<header><html>\n<BASE HREF=\"http://h/\">\n"},
      {"fragment: nowhere to put it", "<p>text</p>", "http://h/", true, "", "<p>text</p>"},
      {"no url, no base", "<head>", "", true, "", "<head>"},
      {"own base kept and turned into the marker", "<head><base href=\"http://b/d/\"><p>",
       "http://h/a.html", true, "http://b/d/", "<head><!--Tvbase href=\"http://b/d/\"--><p>"},
      {"own base kept as it is without marker", "<head><BASE HREF=x/>", "", false, "x/",
       "<head><BASE HREF=x/>"},
      {"relative base resolved against the page", "<head><base href=\"/\">", "http://h/dir/p.html",
       true, "http://h/", "<head><!--Tvbase href=\"/\"-->"},
      {"relative base without a page address", "<base href=\"../up/\">", "", true, "../up/",
       "<!--Tvbase href=\"../up/\"-->"},
      {"quote in the address escaped", "<head>", "http://h/a\"b<c>", false, "http://h/a\"b<c>",
       "<head>\n<BASE HREF=\"http://h/a%22b%3Cc%3E\">\n"},
      {"& written as a reference", "<head>", "http://h/p?a=1&amp=2", true, "http://h/p?a=1&amp=2",
       "<head>\n<!--TvBASE HREF=\"http://h/p?a=1&amp;amp=2\"-->\n"},
      {"own base read as the browser reads it", "<head><base href=\"/d/?a=1&amp;b=2\">",
       "http://h/p.html", true, "http://h/d/?a=1&b=2",
       "<head><!--Tvbase href=\"/d/?a=1&amp;b=2\"-->"},
      {"base in a comment ignored", "<!-- <base href=x> --><head>", "http://h/", false, "http://h/",
       "<!-- <base href=x> --><head>\n<BASE HREF=\"http://h/\">\n"},
      // The tag walk reads on right after a comment or an inline script as
      // if at a tag's start; so does the search for a base.
      {"base right after a comment", "<head><!--c-->base href=\"/x/\">", "http://h/a.html", false,
       "http://h/x/", "<head><!--c-->base href=\"/x/\">"},
      {"base right after a script", "<script>a<b</script>BASE href=/y/ >", "http://h/a.html", false,
       "http://h/y/", "<script>a<b</script>BASE href=/y/ >"},
      {"base right after an unclosed comment's start", "<!--base href=/u/ >", "http://h/a.html",
       false, "http://h/u/", "<!--base href=/u/ >"},
      {"base right after an unclosed script's name", "<scriptbase href=/v/ >", "http://h/a.html",
       false, "http://h/v/", "<scriptbase href=/v/ >"},
      {"base past a zero byte", std::string("<p>\0<base href=/n/>", 19), "http://h/a.html", false,
       "http://h/n/", std::string("<p>\0<base href=/n/>", 19)},
      {"a tag named basement is no base", "<head><basement href=\"/z/\">", "http://h/", false,
       "http://h/", "<head>\n<BASE HREF=\"http://h/\">\n<basement href=\"/z/\">"},
  };
  // InsertBase edits page in place and returns the base it settled on, so each case works on a
  // fresh copy of its page.
  for (auto c : cases) {
    std::string page = c.page;
    EXPECT_EQ(InsertBase(page, c.url, c.asMarker), c.result) << c.name;
    EXPECT_EQ(page, c.after) << c.name;
  }
}

// InsertBase leaves its walk out on a page where no "b" stands where the
// walk would read a base tag's name; every page made of these pieces where
// the walk does stop at one must be seen to hold one.
TEST(InsertBase, TheLookBeforeTheWalkMissesNoBaseTagTheWalkFinds) {
  // The pieces mix tag brackets, the base name in both cases, lone "b"s, comment and script
  // openers and closers, a zero byte and the marker's opening. This lets four-piece pages reach
  // the odd spots where the tag walk reads on.
  const std::string_view pieces[] = {"<",
                                     ">",
                                     "base ",
                                     "BASE>",
                                     "b",
                                     "t",
                                     "-",
                                     "-->",
                                     "<!--",
                                     "<script",
                                     "</script>",
                                     "script",
                                     std::string_view("\0", 1),
                                     "x ",
                                     "<!--Tv"};
  // With 15 pieces, the loop below covers 15^4 = 50625 pages.
  const std::size_t n = std::size(pieces);
  int seen = 0;
  // code is read as a four-digit number in base n, and each digit picks one piece.
  for (std::size_t code = 0; code < n * n * n * n; ++code) {
    std::string page;
    // The lowest digit comes first. For example, code 2 picks pieces[2] then pieces[0] three
    // times, giving "base <<<".
    for (std::size_t k = code, len = 0; len < 4; ++len, k /= n) page += pieces[k % n];
    bool walkFinds = false;
    // Walks the positions FindNextTagAt stops at for the name "base", moving one byte past each. A
    // page counts as found if any stop starts with "base" in any case.
    for (std::size_t i = 0; !walkFinds && FindNextTagAt(page, i, "base"); ++i)
      walkFinds = ::strncasecmp(page.c_str() + i, "base", 4) == 0;
    if (!walkFinds) continue;
    ++seen;
    // MayHoldBaseTag may say yes on pages without a base. It must never say no where the walk
    // finds one, or InsertBase would skip a real base.
    ASSERT_TRUE(html_detail::MayHoldBaseTag(page)) << page;
  }
  // Checks that the pieces do produce pages with a base, so the assertion above is not passed by
  // default.
  EXPECT_GT(seen, 0);
}

// The marker must be readable by the same tag scanner the readers use, and its value must decode
// back to the exact address.
TEST(InsertBase, MarkerIsFoundAgainByTheScanner) {
  std::string page = "<html><head><title>t</title></head><body><a href=x>x</a>";
  // The "&amp" in the address is written as "&amp;amp", so decoding the attribute gives back the
  // raw text.
  InsertBase(page, "http://h/d/?a=1&amp=2", true);
  const char* p = page.c_str();
  // The scanner stops at html, then head, then the marker that InsertBase put right after head.
  // Stepping p one byte past each stop moves the search on.
  ASSERT_TRUE(FindNextTag(p));
  ASSERT_TRUE(FindNextTag(++p));
  ASSERT_TRUE(FindNextTag(++p));
  EXPECT_EQ(DecodeCharRefs(GetTagAttribute("Tvbase", "href", p)), "http://h/d/?a=1&amp=2");
}

// The page is stored at <root>/http/h/dir/page.html/Data.html, so links are written relative to
// the page.html folder. For example, a.html becomes "../a.html/Data.html": one level up to dir,
// then into a.html. Unstored links give "" unless forced, and asFileURL gives an absolute file
// URL.
TEST(LinkToLocal, Table) {
  TMirror m;
  const std::string page = "http://h/dir/page.html";
  // Storing the page itself is what lets the "itself" case resolve to plain "Data.html".
  m.Store(page, ".html");
  m.Store("http://h/dir/a.html", ".html");
  m.Store("http://h/img/b.gif", ".gif");
  m.Store("http://h/dir/sub/c.css", ".css");
  // Stored with ".htm" although the link says .html, so the case below shows that the extension is
  // taken from the file on disk.
  m.Store("http://h/dir/x.html", ".htm");
  const std::string root = m.Root();
  struct Case {
    const char* name;
    std::string link;
    bool force, asFileURL;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"stored sibling", "a.html", false, false, "../a.html/Data.html"},
      {"stored up a folder", "../img/b.gif", false, false, "../../img/b.gif/Data.gif"},
      {"stored below", "sub/c.css", false, false, "../sub/c.css/Data.css"},
      {"extension found on disk", "x.html", false, false, "../x.html/Data.htm"},
      {"absolute link to a stored body", "http://h/dir/a.html", false, false,
       "../a.html/Data.html"},
      {"fragment kept", "a.html#part", false, false, "../a.html/Data.html#part"},
      {"itself", "page.html", false, false, "Data.html"},
      {"already a stored body", "../a.html/Data.html", false, false, "../a.html/Data.html"},
      {"fragment only", "#top", false, false, "#top"},
      {"empty", "", false, false, ""},
      {"file link kept", "file:///etc/hosts#x", false, false, "file:///etc/hosts#x"},
      {"not stored", "missing.html", false, false, ""},
      {"not stored, forced", "missing.html", true, false, "../missing.html/Data.html"},
      {"folders compared with their case", "../DIR/a.html", false, false, ""},
      {"folders compared with their case, forced", "../DIR/a.html", true, false,
       "../../DIR/a.html/Data.html"},
      {"file URL", "a.html#f", false, true, "file://" + root + "/http/h/dir/a.html/Data.html#f"},
  };
  // All cases share one mirror and one page address; only the link and the two flags change.
  for (const auto& c : cases)
    EXPECT_EQ(LinkToLocal(root, page, c.link, c.force, c.asFileURL), c.local) << c.name;
}

// The path between two stored names, worked out by components the plain
// way: the test's own reading of what the rewrite must write.
std::string RelativePathByComponents(std::string_view from, std::string_view target) {
  // Splits at either kind of separator and drops empty parts. This way leading, doubled and
  // trailing separators add no components.
  auto split = [](std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < path.size();) {
      const std::size_t end = std::min(path.find_first_of("/\\", i), path.size());
      if (end > i) parts.push_back(path.substr(i, end - i));
      i = end + 1;
    }
    return parts;
  };
  const auto f = split(from), t = split(target);
  // Every component of from except the last is a folder; the last is the file the relative path
  // starts from.
  const std::size_t folders = f.empty() ? 0 : f.size() - 1;
  // Shared components are counted only among the folders of both paths, so target's last component
  // is never treated as a shared folder. For example, /m/a/b/c to /m/a/b gives cap = min(3, 2) =
  // 2, common = 2, and the result is "../b".
  const std::size_t cap = std::min(folders, t.empty() ? 0 : t.size() - 1);
  std::size_t common = 0;
  while (common < cap && f[common] == t[common]) ++common;
  std::string out;
  // Adds one "../" for each folder of from below the shared part. An empty from has no folders and
  // yields target's components joined by "/".
  for (std::size_t i = common; i < folders; ++i) out += "../";
  for (std::size_t i = common; i < t.size(); ++i) {
    if (i > common) out += '/';
    out += t[i];
  }
  return out;
}

// Compares html_detail::RelativePath with the component reading on chosen edge cases. These
// include the same file, names where one is a prefix of the other (a and ab), backslashes, doubled
// or trailing separators, the root and empty paths.
TEST(RelativePath, AgreesWithAReadingByComponents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/m/http/h/p.html/Data.html", "/m/http/h/q.html/Data.html"},
      {"/m/http/h/p.html/Data.html", "/m/http/h/p.html/Data.html"},
      {"/m/http/h/p.html/Data.html", "/m/http/h/p.html_v=1/Data.html"},
      {"/m/http/h/d/p.html/Data.html", "/m/http/h/q.html/Data.html"},
      {"/m/http/h/p.html/Data.html", "/m/http/h/d/e/q.html/Data.html"},
      {"/m/http/h/ab/Data.html", "/m/http/h/a/Data.html"},
      {"/m/http/h/a/Data.html", "/m/http/h/ab/Data.html"},
      {"/m/a/b", "/m/a/b/c"},
      {"/m/a/b/c", "/m/a/b"},
      {"/m/a", "/m/a"},
      {"/m/x", "/n/y"},
      {"m\\http\\h\\p.html\\Data.html", "m\\http\\h\\q.html\\Data.html"},
      {"/m/http/h/p.html/Data.html", "/m\\http\\h\\q.html/Data.html"},
      {"/m/http//h/p.html/Data.html", "/m/http/h//q.html//Data.html"},
      {"/m/http/h/p.html/Data.html", "/m/http/h/q.html/"},
      {"/m/http/h/p.html/Data.html", "/m/http/h/q.html/Data.html/"},
      {"/m/h/p/Data.html", "/m/h/"},
      {"/m/h/p.html/Data.html", "/m/h/p.html"},
      {"/m/h/p.html/Data.html", "/m/h/q.html"},
      {"/m/h/p.html/Data.html", "/m/h/p.html/d/Data.html"},
      {"/", "/"},
      {"", "/m/a"},
      {"/m/a", ""},
  };
  for (const auto& [from, target] : cases)
    EXPECT_EQ(html_detail::RelativePath(from, target), RelativePathByComponents(from, target))
        << from << " -> " << target;
  // Names built from a few components and separators, every pair of them.
  std::vector<std::string> names;
  // The empty last part turns into doubled or trailing separators once joined.
  const char* parts[] = {"m", "h", "a", "ab", "Data.html", ""};
  for (int n = 0; n < 600; ++n) {
    std::string name;
    // Each name has 1 + n % 5 components. Each step picks parts[k % 6] and uses a backslash where
    // k % 7 == 3. For example, n = 9 gives "/ab/h/m/m/m".
    for (int k = n, len = 1 + n % 5; len > 0; --len, k /= 6) {
      name += (k % 7 == 3) ? "\\" : "/";
      name += parts[k % 6];
    }
    names.push_back(name);
  }
  // Takes every 7th name as the start, 86 of them, and checks each against all 600 targets: 51600
  // pairs.
  for (std::size_t i = 0; i < names.size(); i += 7)
    for (const std::string& target : names)
      ASSERT_EQ(html_detail::RelativePath(names[i], target),
                RelativePathByComponents(names[i], target))
          << names[i] << " -> " << target;
}

// The root contains a blank and "#", and so does the link. A file URL must encode them as %20 and
// %23, or the "#" would start a fragment. The link is forced because "a b.html" is not stored.
TEST(LinkToLocal, FileURLIsPercentEncoded) {
  test::TScratchDir dir;
  const std::string root = dir.Path + "/My Web#1";
  EXPECT_EQ(LinkToLocal(root, "http://h/p.html", "a b.html", true, true),
            "file://" + dir.Path + "/My%20Web%231/http/h/a%20b.html/Data.html");
}

// AbsoluteLink resolves a link against the page address. It returns "" where no change is due:
// links with a scheme, a fragment alone, an empty link, or a link already ending in Data.html.
// "?q=1" keeps the page's path and swaps the query, and a fragment starts at the first "#", so
// "#a#b" stays whole.
TEST(AbsoluteLink, Table) {
  struct Case {
    std::string link, result;
  };
  const std::vector<Case> cases = {
      {"a.html", "http://h/dir/a.html"},
      {"../b.html#x", "http://h/b.html#x"},
      {"c.html?q=#a#b", "http://h/dir/c.html?q=#a#b"},
      {"?q=1", "http://h/dir/p.html?q=1"},
      {"http://o/x", ""},
      {"mailto:x@y", ""},
      {"#frag", ""},
      {"", ""},
      {"x/Data.html", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AbsoluteLink("/unused", "http://h/dir/p.html", c.link), c.result) << c.link;
}

// index is the offset of the link's first byte in page. Only those link.size() bytes are swapped,
// so the blanks and quotes around them stay. A stored target becomes a relative path and an
// unstored one an absolute URL; fragments and other hosts are left as written.
TEST(ReplaceLinkAt, ReplacesExactlyTheLinkBytes) {
  TMirror m;
  m.Store("http://h/p.html", ".html");
  m.Store("http://h/a.html", ".html");
  struct Case {
    std::string page;
    std::size_t index;
    std::string link;
    std::string after;
  };
  // In the first case, offset 10 skips the 9 bytes of "<a href=\"" plus the blank.
  const std::vector<Case> cases = {
      {"<a href=\" a.html \">", 10, "a.html", "<a href=\" ../a.html/Data.html \">"},
      {"<a href=b.html>", 8, "b.html", "<a href=http://h/b.html>"},
      {"<a href=\"#x\">", 9, "#x", "<a href=\"#x\">"},
      {"<a href=\"http://o/\">", 9, "http://o/", "<a href=\"http://o/\">"},
  };
  for (auto c : cases) {
    ReplaceLinkAt(c.page, c.index, m.Root(), "http://h/p.html", c.link, false);
    EXPECT_EQ(c.page, c.after) << c.link;
  }
}

// A base can carry bytes that would end the value or open markup; they are
// percent-encoded in the rewritten link, never written raw.
TEST(ReplaceLinkAt, EncodesWhatWouldBreakTheValue) {
  std::string page = "<a href=x.html>";
  // The root holds nothing, so x.html is not stored and the link becomes absolute against the odd
  // page address. Blank, quote, "<", ">" and "'" come out as %20, %22, %3C, %3E and %27.
  ReplaceLinkAt(page, 8, "/nowhere", "http://h/a b\"<i>'/p.html", "x.html", false);
  EXPECT_EQ(page, "<a href=http://h/a%20b%22%3Ci%3E%27/x.html>");
}

// The whole page: every rule of the rewrite, compared byte for byte.
TEST(LocaliseHTMLFile, FixturePage) {
  TMirror m;
  const std::string pageURL = "http://www.example.com/dir/sub/page.html";
  const std::string d = "http://www.example.com/dir/";
  // The stored page is the fixture file itself, placed two folders below d. Every link in it
  // resolves against that location.
  const std::string file =
      m.Store(pageURL, ".html", test::ReadBytes(std::string(QV_TEST_DATA) + "/scanners/page.html"));
  for (const char* stored :
       {"stored.html", "next.html", "frame.html", "layer.html", "upper.js", "lower.js", "mixed.js"})
    m.Store(d + stored, std::strrchr(stored, '.'));
  m.Store(d + "style.css", ".css");
  m.Store(d + "img/a.gif", ".gif");
  m.Store(d + "bg.gif", ".gif");
  m.Store("http://www.example.com/up.html", ".html");

  std::atomic<bool> abort{false};
  // The abort flag stays false, so the whole page is rewritten and written back to file.
  LocaliseHTMLFile(pageURL, m.Root(), abort);
  // The expected copy names the mirror root as @ROOT@, because the root differs on each run. It is
  // swapped for the actual root before the byte-for-byte comparison.
  std::string expected =
      Replace(test::ReadBytes(std::string(QV_TEST_DATA) + "/scanners/page.expected.html"), "@ROOT@",
              m.Root());
  EXPECT_EQ(test::ReadBytes(file), expected);
}

// A zero byte in a stored page or sheet hides no link after it; the zero
// bytes themselves are kept.
TEST(LocaliseStoredFiles, AZeroByteHidesNoLinkAfterIt) {
  using namespace std::string_literals;
  TMirror m;
  m.Store("http://h/a.html", ".html");
  struct Case {
    const char* name;
    std::string url, ext, body, after;
  };
  // In the second case the zero byte sits inside the quoted value, so that link is left as it is.
  // The unquoted link after it is still rewritten.
  const std::vector<Case> cases = {
      {"zero bytes between tags", "http://h/p.html", ".html",
       "<a href=\"a.html\">a</a>\0<p>\0\0<a href=\"a.html\">b</a>"s,
       "<a href=\"../a.html/Data.html\">a</a>\0<p>\0\0<a href=\"../a.html/Data.html\">b</a>"s},
      {"a value cut by a zero byte stays", "http://h/q.html", ".html",
       "<a href=\"a.html\0\">x</a><a href=a.html>"s,
       "<a href=\"a.html\0\">x</a><a href=../a.html/Data.html>"s},
      {"a zero byte in the head", "http://h/r.html", ".html",
       "<html>\0<head><base href=\"http://h/\"></head><a href=a.html>"s,
       "<html>\0<head><base href=\"http://h/\"></head><a href=../a.html/Data.html>"s},
      {"style sheet", "http://h/s.css", ".css", "a { b: url(a.html) }\0c { d: url(a.html) }"s,
       "a { b: url(../a.html/Data.html) }\0c { d: url(../a.html/Data.html) }"s},
  };
  std::atomic<bool> abort{false};
  for (const auto& c : cases) {
    // Each case stores its body afresh and then rewrites it as a sheet or a page according to its
    // extension.
    const std::string file = m.Store(c.url, c.ext, c.body);
    if (c.ext == ".css")
      LocaliseCSSFile(c.url, m.Root(), abort);
    else
      LocaliseHTMLFile(c.url, m.Root(), abort);
    EXPECT_EQ(test::ReadBytes(file), c.after) << c.name;
  }
}

// The walk holds a tag's rewrites back and makes them all in one pass at the
// end; wherever a held rewrite could change what the rest of the walk reads,
// the tag is rewritten in place instead. Either way the page and the edits are
// those of rewriting every link in place as it is found.
TEST(LocaliseHTMLText, HeldRewritesGiveThePageOfRewritesInPlace) {
  TMirror m;
  const std::string pageURL = "http://h/d/p.html";
  m.Store(pageURL, ".html");
  m.Store("http://h/d/a.html", ".html");
  m.Store("http://h/d/img/b.gif", ".gif");
  m.Store("http://h/x.css", ".css");
  struct TCase {
    const char* Name;
    std::string Page;
  };
  const std::vector<TCase> cases = {
      {"double-quoted values", "<a href=\"a.html\">a</a><img src=\"img/b.gif\" alt=\"b\">"},
      {"attributes rewritten out of their order",
       "<img srcset=\"img/b.gif 2x, missing.gif 1x\" src=\"img/b.gif\" lowsrc=\"a.html\">"},
      {"single-quoted and unquoted values", "<a href='a.html'>a</a><a href=a.html>b</a>"},
      {"a value naming an attribute of its tag",
       "<img longdesc=src=a.html src=\"img/b.gif\"><img longdesc='x src=\"a.html\"' src=b.gif>"},
      {"markup inside a value", "<a href=\"a.html?<b>\">a</a><a href=\"<a href=a.html>\">b</a>"},
      {"a quote left open", "<a href=\"a.html>a</a><a href=\"a.html\">b</a>"},
      {"quotes in style-sheet text",
       "<style>p{background:url(\"img/b.gif\")} q{background:url('x.png')}</style>"
       "<a href=\"a.html\">a</a>"},
      {"a quote in style-sheet text ending a value its tag left open",
       "<style title=\"<script a=\">p{background:url(a\"b.gif)} src=x.gif}</style>"
       "<a href=\"a.html\">a</a><script src=\"a.html\"></script><a href=\"a.html\">b</a>\""},
      {"a tag inside style-sheet text",
       "<style>p{background:url(img/b.gif)} <img src=\"a.html\"> q{background:url(x.png)}"
       "</style><a href=\"a.html\">a</a>"},
      {"style attributes and a script's source",
       "<p style=\"background:url('img/b.gif')\"><script src=\"a.html\"></script>"},
      {"a comment and a refresh",
       "<!-- <a href=\"a.html\"> --><meta http-equiv=refresh content=\"0; url=a.html\">"},
      {"references in a value", "<a href=\"a.html?x=1&amp;y=2\">a</a><a href=\"&#97;.html\">b</a>"},
      {"a zero byte", std::string("<a href=\"a.html\">a</a>") + '\0' + "<a href=\"a.html\">b</a>"},
  };
  std::atomic<bool> abort{false};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Many times over, so rewrites made in place would shift long tails.
    std::string page;
    // Fifty copies make any in-place edit shift many later bytes. A wrong offset would then show
    // up as a different page or different edits.
    for (int i = 0; i < 50; ++i) page += c.Page;
    std::string held = page, inPlace = page;
    std::vector<TTextEdit> heldEdits, inPlaceEdits;
    // The same page is run through both routes, each recording its edits, so both the text and the
    // list of edits can be compared.
    LocaliseHTMLText(held, pageURL, m.Root(), abort, {}, &heldEdits);
    html_detail::LocaliseHTMLTextInPlace(inPlace, pageURL, m.Root(), abort, {}, &inPlaceEdits);
    // Checks that every case has something to rewrite; otherwise the equality below would hold
    // trivially.
    EXPECT_NE(held, page);
    EXPECT_EQ(held, inPlace);
    // The edits must match in count, place, old bytes and new bytes, not just in the page they
    // produce.
    ASSERT_EQ(heldEdits.size(), inPlaceEdits.size());
    for (std::size_t i = 0; i < heldEdits.size(); ++i) {
      EXPECT_EQ(heldEdits[i].At, inPlaceEdits[i].At) << i;
      EXPECT_EQ(heldEdits[i].Old, inPlaceEdits[i].Old) << i;
      EXPECT_EQ(heldEdits[i].New, inPlaceEdits[i].New) << i;
    }
  }
}

// The rewrite finds all the URL attributes of a tag in one pass; each must
// be the value the readers' pass per name finds, on tags that bend the
// rules. src is the value expected of both.
TEST(TagAttributeValues, OnePassFindsWhatAPassPerNameFinds) {
  struct TCase {
    const char* Name;
    // TagAttributeValues is given an offset of 4 below, the length of "<img", so the attribute
    // scan starts right after the tag name.
    std::string Tag;  // starts with "<img"
    const char* Src;  // nullptr: none
  };
  const TCase cases[] = {
      {"plain", "<img src=\"a.gif\" alt=\"x\">", "a.gif"},
      {"upper case", "<IMG SRC=\"a.gif\" STYLE=\"x\">", "a.gif"},
      {"blanks around the equals sign", "<img src \t=\r\n 'a.gif' >", "a.gif"},
      {"inside longer names", "<img data-src=\"x\" lowsrc=\"l\" srcset=s src=\"a.gif\">", "a.gif"},
      {"the first of two", "<img src=\"first\" src=\"second\">", "first"},
      {"an empty first hides the second", "<img src=\"\" src=\"b.gif\">", nullptr},
      {"nothing after the equals sign", "<img src= >", nullptr},
      {"names inside double quotes", "<img alt=\" src=x\" src=\"a.gif\">", "a.gif"},
      {"single quotes hide nothing", "<img alt=' src=x' src=\"a.gif\">", "x'"},
      {"after a semicolon", "<img alt=x;src=a.gif>", "a.gif"},
      {"a line break before", "<img\nsrc=a.gif>", "a.gif"},
      {"markup bytes in a value", "<img src=\"a<b>.gif\" alt=\"<x>\">", "a<b>.gif"},
      {"a quoted > then the end", "<img alt=\"a>b\" src=\"a.gif\" style=s>", "a.gif"},
      {"a quoted > and no end", "<img alt=\"a>b\" src=\"c", nullptr},
      {"a hit before a quoted > and no end", "<img src=\"a.gif\" alt=\"a>b", "a.gif"},
      {"an odd quote hides the rest", "<img a\"b src=x style=y>", nullptr},
      {"a closing quote past the end", "<img src=\"a.gif>\" lowsrc=l>", "a.gif>"},
      {"cut at the end of the page", "<img src=\"a.gif\" lowsrc=\"l", "a.gif"},
      {"unquoted up to the end", "<img lowsrc=l src=a.gif", "a.gif"},
      {"a zero byte in a value", std::string("<img src=\"a.gif") + '\0' + "\" lowsrc=l>", "a.gif"},
      {"a zero byte between", std::string("<img alt=x") + '\0' + " src=a.gif>", nullptr},
      {"every name of the rule",
       "<img longdesc=d lowsrc=\"l\" src='s' usemap=#m dynsrc=y srcset=\"a 1x, b 2x\" "
       "style=\"background:url(c.gif)\">",
       "s"},
  };
  // The sets differ in size and order, and one includes names that contain "src" (data-src) or
  // share its start. This shows that each result lines up with its own slot in names.
  const std::vector<std::vector<std::string_view>> nameSets = {
      {"longdesc", "lowsrc", "src", "usemap", "dynsrc", "srcset", "style"},
      {"src", "style"},
      {"style", "alt", "src", "data-src"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const char* text = c.Tag.c_str();
    for (const auto& names : nameSets) {
      // false asks for one pass over the tag for all names, true for a pass per name. Each result
      // holds, for each name in order, an optional offset and length within text.
      const auto once = html_detail::TagAttributeValues(text, 4, names, false);
      const auto each = html_detail::TagAttributeValues(text, 4, names, true);
      // The two modes must agree on every slot, not just on src.
      EXPECT_EQ(once, each);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "src") continue;
        // c.Src being null means no src value is expected at all, whether it is absent, empty or
        // hidden behind an odd quote.
        ASSERT_EQ(once[i].has_value(), c.Src != nullptr);
        if (c.Src) {
          // At counts from the start of text, so the value's bytes are read straight from the tag.
          // For example, "a gif" in "<img src=\"a<b>.gif\"" keeps its markup bytes.
          EXPECT_EQ(std::string(text + once[i]->At, once[i]->Length), c.Src);
        }
      }
    }
  }
}

// What replaces a value is written for the quote around it: "&" always as a
// reference, blanks and ">" too where no quote ends the value.
TEST(LocaliseHTMLText, NewValuesAreWrittenForTheirQuotes) {
  TMirror m;
  const std::string pageURL = "http://h/d/p.html";
  // Only the page is stored, so q is not stored and each value turns into an absolute URL. Its
  // "&amp;" is decoded and then written back as "&amp;" inside every kind of quote.
  m.Store(pageURL, ".html");
  struct TCase {
    const char* Name;
    const char* Page;
    const char* Expected;
  };
  const TCase cases[] = {
      {"double quotes", "<a href=\"q?x=1&amp;y=2\">", "<a href=\"http://h/d/q?x=1&amp;y=2\">"},
      {"single quotes", "<a href='q?x=1&amp;y=2'>", "<a href='http://h/d/q?x=1&amp;y=2'>"},
      {"no quotes", "<a href=q?x=1&amp;y=2>", "<a href=http://h/d/q?x=1&amp;y=2>"},
      {"a long value", "<a href=\"q?a=1&amp;b=2&amp;c=3&amp;d=4&amp;e=5&amp;f=6\">",
       "<a href=\"http://h/d/q?a=1&amp;b=2&amp;c=3&amp;d=4&amp;e=5&amp;f=6\">"},
  };
  std::atomic<bool> abort{false};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string page = c.Page;
    LocaliseHTMLText(page, pageURL, m.Root(), abort);
    EXPECT_EQ(page, c.Expected);
  }
}

// A pass shares what each link became among the pages whose links resolve
// alike; every page must still get what it gets on its own. The pages differ
// in what such an answer could wrongly carry over: their folder, their own
// stored name (relative paths start there), the query and parameters that
// links without a path of their own resolve against, and their base.
TEST(LocaliseHTMLText, PagesSharingAPassGetWhatEachGetsAlone) {
  TMirror m;
  // These stored pages differ only in query, parameters, scheme, folder or a trailing slash. A
  // shared answer that carried any of these over would point at the wrong body.
  for (const char* url : {"http://h/d/", "http://h/d/p.html", "http://h/d/q.html?x=1",
                          "http://h/d/p.html?y=2", "http://h/d/q.html;p", "http://h/d/a.html",
                          "http://h/e/p.html", "http://h/", "https://h/d/a.html"})
    m.Store(url, ".html");
  m.Store("http://h/d/img/b.gif", ".gif");
  m.Store("http://h/x.css", ".css");
  const std::string links[] = {
      "a.html", "a.html#f", "./a.html", "../d/a.html", "img/b.gif", "/x.css", "//h/d/a.html",
      "http://h/d/a.html", "missing.html", "?x=1", "?y=2", ";p", "", "#f", "\n?x=1", "\r\n",
      " ?x=1", "p.html", "../e/p.html", "HTTPS://h/d/a.html", "../../x.css", "q.html?x=1#f",
      "a.html?<b>", "q(1).html", "Data.html", "../a.html/Data.ccs",
      // Too long for a pass to keep: worked out each time.
      "a.html?" + std::string(5000, 'x'), "data:image/png;base64," + std::string(6000, 'A')};
  std::string page = "<html><head><title>t</title></head><body>\n";
  for (const std::string& l : links) {
    // Newlines and carriage returns are written as references, so the value still holds them once
    // decoded without breaking the markup.
    const std::string v = Replace(Replace(l, "\n", "&#10;"), "\r", "&#13;");
    // Each link appears five times: as href, as src, as two srcset candidates and inside a style
    // url. Each time it is read in a different way.
    page += "<a href=\"" + v + "\">a</a><img src='" + v + "' srcset=\"" + v + " 2x, " + v +
            " 1x\"><p style=\"background:url('" + v + "')\">\n";
  }
  page += "<meta http-equiv=refresh content=\"0; url=a.html\">\n</body></html>\n";
  // The marked copy carries a base marker, so its links resolve against /d/q.html?x=1 and not
  // against the page address.
  const std::string marked = Replace(page, "<head>", "<head><!--Tvbase href=\"/d/q.html?x=1\"-->");
  // The page addresses include an upper-case scheme, a dot segment, a missing path and a trailing
  // newline. These test whether shared answers are keyed on the address as written or as resolved.
  const std::string pageURLs[] = {"http://h/d/p.html",     "http://h/d/",
                                  "http://h/d/q.html?x=1", "http://h/d/p.html?y=2",
                                  "http://h/d/q.html;p",   "http://h/d/none.html",
                                  "HTTP://h/d/p.html",     "http://h/d/sub/../p.html",
                                  "http://h/e/p.html",     "http://h",
                                  "https://h/d/a.html",    "http://h/d/p.html\n"};
  // Pointers let the loop tell the two texts apart for the trace message.
  const std::string* const texts[] = {&page, &marked};
  std::atomic<bool> abort{false};
  // shared is filled by every page run through it and is kept across both rounds.
  TStoredBodies shared;
  // Twice over, so every page also meets the answers the later ones left.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& url : pageURLs) {
      for (const std::string* text : texts) {
        SCOPED_TRACE(url + (text == &marked ? " with a marker" : ""));
        std::string alone = *text, together = *text;
        std::vector<TTextEdit> aloneEdits, togetherEdits;
        LocaliseHTMLText(alone, url, m.Root(), abort, {}, &aloneEdits);
        // The only difference from the run above is the shared store, so any difference in text or
        // edits comes from answers carried over between pages.
        LocaliseHTMLText(together, url, m.Root(), abort, {}, &togetherEdits, &shared);
        EXPECT_EQ(together, alone);
        EXPECT_EQ(togetherEdits.size(), aloneEdits.size());
        // A link's answer is kept for the way it is written: a refresh
        // names a file, and style-sheet text encodes parentheses.
        if (url == pageURLs[0] && text == &page) {
          // Checks that a refresh link becomes a file URL here, while the same link in an href
          // stays relative.
          EXPECT_NE(together.find("url=file://"), std::string::npos);
          // q(1).html is not stored, so it becomes absolute. Parentheses are kept in an attribute
          // but encoded as %28 and %29 in style-sheet text.
          EXPECT_NE(together.find("href=\"http://h/d/q(1).html\""), std::string::npos);
          EXPECT_NE(together.find("url('http://h/d/q%281%29.html')"), std::string::npos);
        }
      }
    }
  }
}

TEST(LocaliseHTMLFile, MissingOrEmptyStoredPageIsLeftAlone) {
  TMirror m;
  std::atomic<bool> abort{false};
  // An address with no stored body must create nothing. The http folder would exist only if a file
  // had been written under the root.
  LocaliseHTMLFile("http://h/none.html", m.Root(), abort);
  EXPECT_FALSE(std::filesystem::exists(m.Root() + "/http"));
  // An empty stored page must stay empty after the rewrite.
  const std::string file = m.Store("http://h/e.html", ".html", "");
  LocaliseHTMLFile("http://h/e.html", m.Root(), abort);
  EXPECT_EQ(test::ReadBytes(file), "");
}

// Localised links are longer than the originals, so a nearly full disk
// fails the write back; the stored page and sheet must then stay as they were.
TEST(LocaliseStoredFiles, AFailedWriteLeavesTheStoredCopyWhole) {
  TMirror m;
  std::string page, sheet;
  // Each of the 40 links grows from "a.html" to "../a.html/Data.html", 13 bytes more. That is 520
  // bytes for the page and as much for the sheet, far past the 64-byte margin below.
  for (int i = 0; i < 40; ++i) {
    page += "<a href=\"a.html\">" + std::to_string(i) + "</a>\n";
    sheet += "p" + std::to_string(i) + " { background: url(a.html) }\n";
  }
  const std::string pageFile = m.Store("http://h/p.html", ".html", page);
  const std::string sheetFile = m.Store("http://h/s.css", ".css", sheet);
  m.Store("http://h/a.html", ".html");
  std::atomic<bool> abort{false};
  {
    // The limit holds only inside this block: large enough for either stored copy, too small for
    // its rewrite.
    test::TFileSizeLimit limit(std::max(page.size(), sheet.size()) + 64);
    EXPECT_THROW(LocaliseHTMLFile("http://h/p.html", m.Root(), abort), EInOutError);
    EXPECT_THROW(LocaliseCSSFile("http://h/s.css", m.Root(), abort), EInOutError);
  }
  // After the failed writes both files must still hold exactly their original bytes.
  EXPECT_EQ(test::ReadBytes(pageFile), page);
  EXPECT_EQ(test::ReadBytes(sheetFile), sheet);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(m.Root()))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // The three files are the page, the sheet and a.html's body; any fourth file would be left over
  // from the failed writes.
  EXPECT_EQ(names.size(), 3u) << "no temporary file left behind";

  // With room on the disk both are rewritten.
  LocaliseHTMLFile("http://h/p.html", m.Root(), abort);
  LocaliseCSSFile("http://h/s.css", m.Root(), abort);
  EXPECT_EQ(test::ReadBytes(pageFile).find("\"a.html\""), std::string::npos);
  EXPECT_EQ(test::ReadBytes(sheetFile).find("(a.html)"), std::string::npos);
}

// A server may send a page of any size, and a file may claim any size (a
// sparse one, terabytes): a rewrite would hold it whole in memory. Past the
// bound the stored copy is left as it is, and the pass hears why.
TEST(LocaliseStoredFiles, AFileTooLargeToHoldIsLeftAsItIs) {
  TMirror m;
  m.Store("http://h/a.html", ".html");
  std::atomic<bool> abort{false};
  // Two sizes: one byte past the bound, and 2^40 bytes, where the size claimed on disk far exceeds
  // anything read.
  for (const auto size : {std::uintmax_t{kMaxRewrittenFile} + 1, std::uintmax_t{1} << 40}) {
    SCOPED_TRACE(size);
    const std::string pageFile = m.Store("http://h/p.html", ".html", "<a href=\"a.html\">");
    const std::string sheetFile =
        m.Store("http://h/s.css", ".css", "p { background: url(a.html) }");
    // resize_file pads with zero bytes, so the file keeps its link at the start but is now over
    // the bound.
    std::filesystem::resize_file(pageFile, size);
    std::filesystem::resize_file(sheetFile, size);
    try {
      LocaliseHTMLFile("http://h/p.html", m.Root(), abort);
      ADD_FAILURE() << "the page was read";
    } catch (const EInOutError& e) {
      // NativePath brings the separators in the message to the same form as pageFile before the
      // comparison.
      EXPECT_EQ(NativePath(e.what()), "File larger than 64 MB:-\n\n" + pageFile);
    }
    EXPECT_THROW(LocaliseCSSFile("http://h/s.css", m.Root(), abort), EInOutError);
    for (const auto& [file, head] :
         {std::pair{pageFile, std::string("<a href=\"a.html\">")},
          std::pair{sheetFile, std::string("p { background: url(a.html) }")}}) {
      EXPECT_EQ(std::filesystem::file_size(file), size);
      // Reads back just the first bytes to show that the content before the padding is unchanged.
      std::string start(head.size(), '\0');
      std::ifstream(file, std::ios::binary)
          .read(start.data(), static_cast<std::streamsize>(start.size()));
      EXPECT_EQ(start, head);
    }
  }
}

TEST(LocaliseHTMLFile, LetsMessagesRunEvery100TagsAndStopsOnAbort) {
  TMirror m;
  std::string page;
  // Each of the 250 lines holds one link to the stored a.html.
  for (int i = 1; i <= 250; ++i) page += "<a href=\"a.html\">" + std::to_string(i) + "</a>\n";
  const std::string file = m.Store("http://h/p.html", ".html", page);
  m.Store("http://h/a.html", ".html");

  std::atomic<bool> abort{false};
  int calls = 0;
  // The callback raises the abort flag on its first call, so the walk stops where that call falls.
  LocaliseHTMLFile("http://h/p.html", m.Root(), abort, [&] {
    ++calls;
    abort = true;
  });
  // One call shows that the walk stops at the next check after the abort and never reaches the
  // next 100 tags.
  EXPECT_EQ(calls, 1);
  const std::string after = test::ReadBytes(file);
  std::size_t rewritten = 0;
  // Counts every rewritten link, resuming one byte after each match.
  for (std::size_t i = after.find("../a.html/Data.html"); i != std::string::npos;
       i = after.find("../a.html/Data.html", i + 1))
    ++rewritten;
  EXPECT_EQ(rewritten, 99u);  // the 100th tag and those after it are left

  // Without an abort the callback runs at tags 100 and 200 and all are done.
  const std::string file2 = m.Store("http://h/q.html", ".html", page);
  abort = false;
  int runs = 0;
  LocaliseHTMLFile("http://h/q.html", m.Root(), abort, [&] { ++runs; });
  // The 250 links give calls at the 100th and 200th, and none for the 50 after them.
  EXPECT_EQ(runs, 2);
  // No quoted "a.html" is left, so every link in the page was rewritten.
  EXPECT_EQ(test::ReadBytes(file2).find("\"a.html\""), std::string::npos);
}

}  // namespace
}  // namespace qv
