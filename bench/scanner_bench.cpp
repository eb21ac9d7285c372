// Speed of the page and style-sheet scanners on a generated corpus of
// realistic pages and style sheets, against libwget's parsers in the same run.
//
//   scanner_bench [corpus MB of pages, default 52] [repeats, default 5] [parts]
//
// parts: any of "html", "css", "localise" joined by ","; default all.
//
// Prints "name: value" lines: MB/s of each scanner and of the peer (best of the
// repeats), their ratio, and the counts of links each found as a sanity check;
// then MB/s of localising the pages from a scratch mirror, as the localising
// pass does it (its target look-ups shared by the pass) and call by call,
// against reading and writing every page back unchanged (the floor of any
// rewrite from disk).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cssparser.h"
#include "engine/htmlparser.h"
#include "model/streamext.h"
#include "model/tvurlutils.h"
#include "model/vkfile.h"

#ifdef QV_HAVE_LIBWGET
// The peer's header is C: its "restrict" is spelled the C++ compilers' way.
#define restrict __restrict
#include <wget.h>
#undef restrict
#endif

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- corpus

class TGen {
 public:
  // std::mt19937 is fully specified, so the same seed gives the same stream of draws, and with the
  // same standard library the same corpus. Runs can then be compared on identical text.
  explicit TGen(unsigned seed) : Rng(seed) {}
  // Both ends are included: Int(0, 9) yields one of ten values and Int(1, 1) always yields 1.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }
  // Draws 1..100 and succeeds when the draw is at most percent. Chance(30) is true for 30 of the
  // 100 values, and Chance(0) is never true.
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    // v must not be empty: for an empty vector the range would be 0..-1.
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }
  // Joins between lo and hi picked words with single spaces and leaves no trailing space. Words(1,
  // 1) gives one bare word.
  std::string Words(int lo, int hi) {
    // Built once, on the first call, and shared by every later call.
    static const std::vector<std::string> words = {
        "the",      "archive",  "of",      "our",       "local",   "news",       "and",
        "events",   "from",     "across",  "region",    "with",    "photos",     "reports",
        "council",  "meeting",  "library", "opening",   "hours",   "weather",    "for",
        "weekend",  "market",   "results", "community", "project", "volunteers", "museum",
        "exhibit",  "history",  "bridge",  "repairs",   "school",  "concert",    "schedule",
        "download", "brochure", "contact", "details",   "summer",  "program",    "tickets"};
    std::string s;
    int n = Int(lo, hi);
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      s += Pick(words);
    }
    return s;
  }
  std::string Path(const char* dir, const char* ext) {
    static const std::vector<std::string> names = {"index", "about",  "news", "events",  "team",
                                                   "photo", "report", "map",  "history", "faq"};
    // Always gives a root-relative path such as "/img/news-37.jpg". There are 10 names times 400
    // numbers per folder, so the same path turns up again across pages, as links to shared targets
    // would.
    return std::string("/") + dir + "/" + Pick(names) + "-" + std::to_string(Int(1, 400)) + ext;
  }
  std::mt19937 Rng;
};

// Builds one page: a fixed head, a navigation list, then random blocks until the text reaches
// target bytes, then a footer. The last block and the footer take the page past target.
std::string MakePage(TGen& g, int number, std::size_t target) {
  std::string p;
  // The extra 4096 bytes make room for the last block's overshoot and the footer, so most pages
  // are built with one allocation.
  p.reserve(target + 4096);
  p += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  p += "<title>" + g.Words(3, 8) + "</title>\n";
  p += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  p += "<meta name=\"description\" content=\"" + g.Words(8, 20) + "\">\n";
  if (g.Chance(10)) p += "<meta name=\"robots\" content=\"index, follow\">\n";
  // Taking number modulo 40 makes pages share 40 style-sheet addresses; the script addresses below
  // cycle through 25 in the same way.
  p += "<link rel=\"stylesheet\" href=\"/css/site-" + std::to_string(number % 40) + ".css\">\n";
  p += "<link rel=\"icon\" href=\"/favicon.ico\">\n";
  p += "<script src=\"/js/app-" + std::to_string(number % 25) + ".js\"></script>\n";
  // The script text holds a string with an a tag in it and < and > comparisons, so every scanner
  // meets tag-like text inside a script.
  p += "<script>\nwindow.dataLayer = window.dataLayer || [];\nfunction menu(el) {\n"
       "  var html = '<a href=\"#\" class=\"close\">x</a>';\n  el.innerHTML = html + el.title;\n"
       "  for (var i = 0; i < 10; i++) { if (i > 3 && i < 8) console.log(i); }\n}\n</script>\n";
  // An inline style element with a url(), so the page scan also reaches the style-element path.
  p += "<style>\nbody { margin: 0; font-family: sans-serif; }\n.hero { background: "
       "url(\"/img/hero-" +
       std::to_string(number % 9) + ".jpg\") no-repeat; }\n</style>\n</head>\n";
  p += "<body class=\"page page-" + std::to_string(number) + "\">\n<!-- header -->\n";
  p += "<header class=\"site-header\">\n<nav id=\"main-nav\" aria-label=\"Main\">\n<ul>\n";
  // Each page gets 15 to 50 navigation links under /section/.
  int navs = g.Int(15, 50);
  for (int i = 0; i < navs; ++i)
    p += "<li class=\"nav-item\"><a class=\"nav-link\" href=\"" + g.Path("section", ".html") +
         "\">" + g.Words(1, 3) + "</a></li>\n";
  p += "</ul>\n</nav>\n</header>\n<main id=\"content\">\n";
  // The size is checked before each block, so a page whose head and navigation already exceed
  // target gets no body blocks.
  while (p.size() < target) {
    // Cases 0 to 2 share the paragraph block, so paragraphs come up three times in ten and every
    // other block once in ten.
    switch (g.Int(0, 9)) {
      case 0:
      case 1:
      case 2: {
        p += "<p>" + g.Words(10, 40);
        int links = g.Int(0, 3);
        for (int i = 0; i < links; ++i)
          p += " <a href=\"" +
               (g.Chance(30) ? "https://www.example.org" + g.Path("ext", ".html")
                             : g.Path("news", ".html")) +
               "\" title=\"" + g.Words(2, 4) + "\">" + g.Words(1, 5) + "</a> " + g.Words(5, 20);
        p += " <strong>" + g.Words(1, 4) + "</strong> " + g.Words(5, 25) + ".</p>\n";
        break;
      }
      case 3: {
        std::string img = g.Path("img", ".jpg");
        // The image's own path appears again in srcset as its 1x candidate, next to a 2x path, so
        // srcset parsing is exercised on every figure.
        p += "<figure class=\"photo\"><a href=\"" + g.Path("gallery", ".html") + "\"><img src=\"" +
             img + "\" alt=\"" + g.Words(2, 6) + "\" width=\"" + std::to_string(g.Int(100, 1200)) +
             "\" height=\"" + std::to_string(g.Int(100, 900)) + "\" loading=\"lazy\" srcset=\"" +
             img + " 1x, " + g.Path("img2x", ".jpg") + " 2x\"></a>\n<figcaption>" + g.Words(4, 12) +
             "</figcaption></figure>\n";
        break;
      }
      case 4: {
        p += "<table class=\"schedule\">\n<tr><th>Date</th><th>Event</th><th>Place</th></tr>\n";
        int rows = g.Int(3, 12);
        for (int i = 0; i < rows; ++i)
          p += "<tr><td>" + std::to_string(g.Int(1, 28)) + " June</td><td><a href=\"" +
               g.Path("events", ".html") + "\">" + g.Words(2, 5) + "</a></td><td>" + g.Words(1, 3) +
               "</td></tr>\n";
        p += "</table>\n";
        break;
      }
      case 5:
        p += "<!-- " + g.Words(3, 12) + " -->\n<div class=\"card card-" +
             std::to_string(g.Int(1, 9)) + "\" data-id=\"" + std::to_string(g.Int(1, 99999)) +
             "\" data-track=\"click\"><h2>" + g.Words(2, 6) + "</h2><div class=\"card-body\">" +
             g.Words(10, 30) + "</div></div>\n";
        break;
      case 6:
        // A form that uses get, plus an image input whose src is a link; this is the path that
        // takeForm and the input rule read.
        p +=
            "<form action=\"/search\" method=\"get\"><input type=\"text\" name=\"q\" "
            "placeholder=\"Search\"><input type=\"image\" src=\"/img/go.png\" alt=\"Go\"></form>\n";
        break;
      case 7:
        p += "<ul class=\"downloads\">\n";
        for (int i = 0, n = g.Int(2, 8); i < n; ++i)
          p += "<li><a href=\"" + g.Path("files", ".pdf") + "\">" + g.Words(2, 6) +
               "</a> <span class=\"size\">(" + std::to_string(g.Int(10, 900)) +
               " KB)</span></li>\n";
        p += "</ul>\n";
        break;
      case 8:
        p += "<div class=\"video\"><iframe src=\"https://video.example.net/embed/" +
             std::to_string(g.Int(1000, 9999)) +
             "\" width=\"560\" height=\"315\" allowfullscreen></iframe></div>\n";
        break;
      default:
        p += "<blockquote><p>" + g.Words(15, 45) + "</p><cite>" + g.Words(2, 4) +
             "</cite></blockquote>\n";
    }
  }
  p += "</main>\n<footer>\n<p>";
  for (int i = 0; i < 8; ++i)
    p += "<a href=\"" + g.Path("info", ".html") + "\">" + g.Words(1, 2) + "</a> | ";
  p += "</p>\n</footer>\n<script src=\"/js/analytics.js\" async></script>\n</body>\n</html>\n";
  return p;
}

std::string MakeSheet(TGen& g, std::size_t target) {
  // About 30 in 100 sheets are written without spaces or line breaks around separators, so the
  // scanner meets both layouts.
  const bool minified = g.Chance(30);
  const char* sep = minified ? "" : "\n  ";
  const char* colon = minified ? ":" : ": ";
  std::string s;
  s.reserve(target + 1024);
  // Every sheet opens with @charset and an @import written as url("...").
  s += "@charset \"utf-8\";\n@import url(\"/css/base.css\");\n";
  // One url() is quoted and one is bare, each followed by format().
  s += "@font-face {" + std::string(sep) + "font-family" + colon + "\"Site\";" + sep + "src" +
       colon +
       "url(\"/fonts/site.woff2\") format(\"woff2\"), url(/fonts/site.woff) format(\"woff\");\n}\n";
  static const std::vector<std::string> props = {"color",       "margin", "padding", "font-size",
                                                 "line-height", "border", "display", "width"};
  static const std::vector<std::string> values = {"#333", "0 auto",         "1em 2em", "14px",
                                                  "1.5",  "1px solid #ccc", "block",   "100%"};
  while (s.size() < target) {
    s += ".c" + std::to_string(g.Int(1, 5000)) + (g.Chance(40) ? " a:hover" : "") + " {";
    int n = g.Int(2, 7);
    for (int i = 0; i < n; ++i) {
      s += sep;
      // About 18 in 100 declarations are backgrounds. Their url() is double-quoted half the time,
      // single-quoted a quarter of the time and unquoted a quarter of the time.
      if (g.Chance(18)) {
        const char* q = g.Chance(50) ? "\"" : (g.Chance(50) ? "'" : "");
        s += std::string(g.Chance(50) ? "background" : "background-image") + colon + "url(" + q +
             g.Path("img", g.Chance(50) ? ".png" : ".gif") + q + ")" +
             (g.Chance(50) ? " no-repeat 0 0" : "") + ";";
      } else {
        // One index serves both tables, so each property gets its matching value; both tables have
        // eight entries.
        std::size_t k = static_cast<std::size_t>(g.Int(0, static_cast<int>(props.size()) - 1));
        s += props[k] + colon + values[k] + ";";
      }
    }
    s += minified ? "}" : "\n}\n";
  }
  return s;
}

// ---------------------------------------------------------------- our scans

// The url() references of style-sheet text, appended to out.
void AddSheetURLs(const std::string& sheet, std::vector<std::string>& out) {
  const char* p = sheet.c_str();
  // The loop stops at the first empty string NextCSSURL returns; each URL found is appended and
  // stepped over before the next search.
  for (std::string u = qv::NextCSSURL(p); !u.empty(); u = qv::NextCSSURL(p)) {
    p += u.size() + 1;
    out.push_back(std::move(u));
  }
}

// One rule: record the value when there is one. Each value is read as a
// browser reads it once the page is done (the same work, and this stays
// small enough to be inlined at each of its many uses, as the thread's reads
// are).
bool Take(std::vector<std::string>& out, std::string&& v) {
  // A missing or empty attribute returns false, so the caller's || chain goes on to the next rule.
  if (v.empty()) return false;
  out.push_back(std::move(v));
  return true;
}

// A srcset rule: every candidate.
bool TakeList(std::vector<std::string>& out, std::string&& v) {
  if (v.empty()) return false;
  // Character references are decoded before splitting, and the spans index into the decoded list,
  // which is why substr is taken from list. "a.jpg 1x, b.jpg 2x" gives two entries.
  const std::string list = qv::DecodeCharRefs(std::move(v));
  for (const qv::TTextSpan& u : qv::SrcsetURLs(list)) out.push_back(list.substr(u.At, u.Length));
  return true;
}

// The rules of the embedded links, after the anchor's: first the tags with
// one link attribute, then the groups, as the exploring thread tries them.
void EmbeddedLinks(const char* p, std::vector<std::string>& out) {
  using qv::GetTagAttribute;
  // Names as constants, so no call measures their length.
  using namespace std::string_view_literals;
  auto take = [&out](std::string&& v) { return Take(out, std::move(v)); };
  auto takeList = [&out](std::string&& v) { return TakeList(out, std::move(v)); };
  // A form's action, unless the form posts.
  auto takeForm = [&] {
    // Returns true whenever the form has an action, even one that posts, so the chain stops there
    // with nothing recorded.
    std::string action = GetTagAttribute("form"sv, "action"sv, p);
    if (action.empty()) return false;
    // Only a method of exactly "post" skips the recording.
    if (GetTagAttribute("form"sv, "method"sv, p) != "post") take(std::move(action));
    return true;
  };
  // || stops at the first rule that yields a value. Each "(alt read, true)" pair reads alt only
  // for its cost and always gives true, so the && keeps the result of the take before it.
  bool done = take(GetTagAttribute("bgsound"sv, "src"sv, p)) ||
              (take(GetTagAttribute("applet"sv, "codebase"sv, p)) &&
               (GetTagAttribute("applet"sv, "alt"sv, p), true)) ||
              (take(GetTagAttribute("input"sv, "src"sv, p)) &&
               (GetTagAttribute("input"sv, "alt"sv, p), true)) ||
              take(GetTagAttribute("script"sv, "src"sv, p)) ||
              (take(GetTagAttribute("area"sv, "href"sv, p)) &&
               (GetTagAttribute("area"sv, "alt"sv, p), true)) ||
              takeForm() || take(GetTagAttribute("link"sv, "href"sv, p)) ||
              take(GetTagAttribute("body"sv, "background"sv, p)) ||
              take(GetTagAttribute("table"sv, "background"sv, p)) ||
              take(GetTagAttribute("td"sv, "background"sv, p));
  if (!done) {
    // Grouped rules use | rather than ||, so every attribute of the group is read and taken, and
    // done is true if any was found.
    done = take(GetTagAttribute("frame"sv, "longdesc"sv, p)) |
           take(GetTagAttribute("frame"sv, "src"sv, p));
  }
  if (!done) {
    done = take(GetTagAttribute("iframe"sv, "longdesc"sv, p)) |
           take(GetTagAttribute("iframe"sv, "src"sv, p));
  }
  if (!done) {
    done = take(GetTagAttribute("img"sv, "longdesc"sv, p)) |
           take(GetTagAttribute("img"sv, "lowsrc"sv, p)) |
           take(GetTagAttribute("img"sv, "src"sv, p)) |
           take(GetTagAttribute("img"sv, "usemap"sv, p)) |
           take(GetTagAttribute("img"sv, "dynsrc"sv, p)) |
           takeList(GetTagAttribute("img"sv, "srcset"sv, p));
    // The alt text is read and thrown away only when the img gave a link.
    if (done) (void)GetTagAttribute("img"sv, "alt"sv, p);
  }
  if (!done) {
    done = take(GetTagAttribute("embed"sv, "src"sv, p)) |
           take(GetTagAttribute("embed"sv, "pluginspage"sv, p)) |
           take(GetTagAttribute("embed"sv, "codebase"sv, p)) |
           take(GetTagAttribute("embed"sv, "pluginurl"sv, p));
    if (done) (void)GetTagAttribute("embed"sv, "alt"sv, p);
  }
  if (!done) {
    done = take(GetTagAttribute("object"sv, "classid"sv, p)) |
           take(GetTagAttribute("object"sv, "codebase"sv, p)) |
           take(GetTagAttribute("object"sv, "data"sv, p)) |
           take(GetTagAttribute("object"sv, "usemap"sv, p));
  }
  if (!done) {
    done = take(GetTagAttribute("layer"sv, "background"sv, p)) |
           take(GetTagAttribute("layer"sv, "src"sv, p));
  }
  if (!done) {
    done = take(GetTagAttribute("ilayer"sv, "background"sv, p)) |
           take(GetTagAttribute("ilayer"sv, "src"sv, p));
  }
  if (!done) {
    done = take(GetTagAttribute("video"sv, "src"sv, p)) |
           take(GetTagAttribute("video"sv, "poster"sv, p));
  }
  if (!done) done = take(GetTagAttribute("audio"sv, "src"sv, p));
  if (!done) {
    done = take(GetTagAttribute("source"sv, "src"sv, p)) |
           takeList(GetTagAttribute("source"sv, "srcset"sv, p));
  }
  // The last rule; its result is not needed because nothing follows it.
  if (!done) (void)take(GetTagAttribute("track"sv, "src"sv, p));
}

// Reads every link attribute of one page the way the exploring thread does:
// tag by tag, each rule's attributes in turn, written out rule by rule as that
// thread's code reads them; withText adds each anchor's text and image (read
// for its link-follow rules and titles).
std::size_t SpiderLinks(const std::string& page, std::vector<std::string>& out, bool withText) {
  using qv::GetTagAttribute;
  using namespace std::string_view_literals;
  // out is cleared, so the returned count is this page's alone.
  out.clear();
  const char* p = page.c_str();
  auto take = [&out](std::string&& v) { return Take(out, std::move(v)); };
  for (;;) {
    const char* next = p;
    // Stops at the end of the text or when FindNextTag finds no further tag; otherwise p moves to
    // the tag's start.
    if (!*p || !qv::FindNextTag(next)) break;
    p = next;
    // A Tvbase tag yields only its href. tagEnd is not known yet at this point, so FindTagEnd
    // supplies the jump past the tag.
    if (take(GetTagAttribute("Tvbase"sv, "href"sv, p))) {
      p = qv::FindTagEnd(p);
      continue;
    }
    // The tag's end comes from the same pass that looks for its style.
    const char* tagEnd = nullptr;
    if (std::string style = qv::GetAnyTagAttribute("style"sv, p, tagEnd); !style.empty())
      AddSheetURLs(qv::DecodeCharRefs(std::move(style)), out);
    if (std::string_view sheet = qv::StyleElementText(p); !sheet.empty())
      AddSheetURLs(std::string(sheet), out);
    // A copy of p is handed to GetMetaRefreshURL, so p stays at the tag's start for the rules that
    // follow.
    const char* refresh = p;
    if (take(qv::GetMetaRefreshURL(refresh))) {
      p = tagEnd;
      continue;
    }
    if (take(GetTagAttribute("a"sv, "href"sv, p))) {
      p = tagEnd;
      if (withText) {
        std::string image;
        // The link text is read from the tag's end and thrown away; only the anchor's image, when
        // there is one, is recorded.
        std::string text = qv::GetLinkText(p, &image);
        take(std::move(image));
      }
      continue;
    }
    // A robots meta tag carries no link, so the scan moves past it.
    if (!qv::GetMetaRobots(p).empty()) {
      p = tagEnd;
      continue;
    }
    EmbeddedLinks(p, out);
    p = tagEnd;
  }
  // Character references in every collected value are decoded in place once the page is done.
  for (std::string& v : out) v = qv::DecodeCharRefs(std::move(v));
  return out.size();
}

std::size_t SheetURLs(const std::string& sheet, std::vector<std::string>& out) {
  out.clear();
  AddSheetURLs(sheet, out);
  return out.size();
}

// ---------------------------------------------------------------- timing

struct TRun {
  // Seconds holds the fastest pass, and Found holds the count that same pass returned.
  double Seconds = 0;
  std::size_t Found = 0;
};

// Best of `repeats` passes over the whole corpus.
TRun Best(int repeats, const std::function<std::size_t()>& pass) {
  TRun best;
  // Run 0 is always kept, so the initial zero never wins. Callers pass repeats of at least 1,
  // since with none Seconds would stay 0 and the MB/s division would blow up.
  for (int r = 0; r < repeats; ++r) {
    auto t0 = Clock::now();
    std::size_t found = pass();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r == 0 || s < best.Seconds) best = {s, found};
  }
  return best;
}

// Decimal megabytes: 52,000,000 bytes give 52.00.
double MB(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Print(const char* name, double value) { std::printf("%s: %.2f\n", name, value); }
void PrintCount(const char* name, std::size_t value) { std::printf("%s: %zu\n", name, value); }

#ifdef QV_HAVE_LIBWGET
// The libwget callback only counts: ctx is the size_t each pass passes in, and the URL text and
// its position are ignored.
void CountCSSURL(void* ctx, const char*, size_t, size_t) { ++*static_cast<std::size_t*>(ctx); }
#endif

}  // namespace

int main(int argc, char** argv) {
  const double pagesMB = argc > 1 ? std::atof(argv[1]) : 52.0;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  // parts is matched by substring, so any text containing "css" enables the style-sheet timing.
  const std::string parts = argc > 3 ? argv[3] : "html,css,localise";
  auto wanted = [&](const char* part) { return parts.find(part) != std::string::npos; };

  // A fixed seed, so every run builds the same corpus.
  TGen g(20261210);
  std::vector<std::string> pages;
  std::size_t htmlBytes = 0;
  // Pages of 20 to 120 KB are added until the total reaches pagesMB, and the last page takes it
  // past that figure.
  while (MB(htmlBytes) < pagesMB) {
    pages.push_back(MakePage(g, static_cast<int>(pages.size()),
                             static_cast<std::size_t>(g.Int(20000, 120000))));
    htmlBytes += pages.back().size();
  }
  std::vector<std::string> sheets;
  std::size_t cssBytes = 0;
  // Style sheets add up to a third of the pages' size: about 17.3 MB for the default 52.
  while (MB(cssBytes) < pagesMB / 3) {
    sheets.push_back(MakeSheet(g, static_cast<std::size_t>(g.Int(5000, 80000))));
    cssBytes += sheets.back().size();
  }
  Print("corpus_html_mb", MB(htmlBytes));
  PrintCount("corpus_html_pages", pages.size());
  Print("corpus_css_mb", MB(cssBytes));
  PrintCount("corpus_css_sheets", sheets.size());

  std::vector<std::string> found;
  // Either part enables the page, page-with-text and sheet timings together.
  if (wanted("html") || wanted("css")) {
    TRun ourHTML = Best(repeats, [&] {
      std::size_t n = 0;
      // found is reused: each call clears it, and clear keeps its capacity, so later passes do not
      // pay for growing it again.
      for (const auto& page : pages) n += SpiderLinks(page, found, false);
      return n;
    });
    TRun ourHTMLText = Best(repeats, [&] {
      std::size_t n = 0;
      for (const auto& page : pages) n += SpiderLinks(page, found, true);
      return n;
    });
    TRun ourCSS = Best(repeats, [&] {
      std::size_t n = 0;
      for (const auto& sheet : sheets) n += SheetURLs(sheet, found);
      return n;
    });
    Print("html_links_qv_mb_s", MB(htmlBytes) / ourHTML.Seconds);
    PrintCount("html_links_qv_found", ourHTML.Found);
    Print("html_links_and_texts_qv_mb_s", MB(htmlBytes) / ourHTMLText.Seconds);
    Print("css_urls_qv_mb_s", MB(cssBytes) / ourCSS.Seconds);
    PrintCount("css_urls_qv_found", ourCSS.Found);

#ifdef QV_HAVE_LIBWGET
    TRun peerHTML = Best(repeats, [&] {
      std::size_t n = 0;
      for (const auto& page : pages) {
        // libwget gets no encoding and no base; only the number of URIs it returns is counted, and
        // the result is freed inside the timed pass.
        wget_html_parsed_result_t* res = wget_html_get_urls_inline(page.c_str(), nullptr, nullptr);
        if (res) {
          n += static_cast<std::size_t>(wget_vector_size(res->uris));
          wget_html_free_urls_inline(&res);
        }
      }
      return n;
    });
    TRun peerCSS = Best(repeats, [&] {
      std::size_t n = 0;
      for (const auto& sheet : sheets)
        wget_css_parse_buffer(sheet.c_str(), sheet.size(), CountCSSURL, nullptr, &n);
      return n;
    });
    Print("html_links_libwget_mb_s", MB(htmlBytes) / peerHTML.Seconds);
    PrintCount("html_links_libwget_found", peerHTML.Found);
    // The peer's time over ours, so values above 1 mean our scanner was faster: peer 2.0 s against
    // our 0.5 s prints 4.00.
    Print("html_links_ratio_qv_over_libwget", peerHTML.Seconds / ourHTML.Seconds);
    Print("html_links_and_texts_ratio_qv_over_libwget", peerHTML.Seconds / ourHTMLText.Seconds);
    Print("css_urls_libwget_mb_s", MB(cssBytes) / peerCSS.Seconds);
    PrintCount("css_urls_libwget_found", peerCSS.Found);
    Print("css_urls_ratio_qv_over_libwget", peerCSS.Seconds / ourCSS.Seconds);
#endif
  }
  if (!wanted("localise")) return 0;

  // Rewriting for off-line browsing: every page stored in a scratch mirror
  // with the pages its navigation links to, then localised from disk.
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "qv-scanner-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in tmpl's own buffer and creates the folder; if that fails the run
  // ends with 1.
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  std::vector<std::string> urls;
  for (std::size_t i = 0; i < pages.size(); ++i)
    urls.push_back("http://www.example.com/pages/p" + std::to_string(i) + ".html");
  // i takes 134 values (1, 4, ..., 400) for each of 3 names, giving 402 stub pages under
  // /section/. Only navigation links with those names and numbers find a stored target; the rest
  // find none.
  for (int i = 1; i <= 400; i += 3) {
    for (const char* name : {"index", "news", "events"}) {
      std::string body = qv::NativePath(qv::URLToLocalPath(
          root,
          "http://www.example.com/section/" + std::string(name) + "-" + std::to_string(i) + ".html",
          "Data", ".html"));
      fs::create_directories(fs::path(body).parent_path());
      std::ofstream(body) << "x";
    }
  }
  // Writes every page again and truncates what is there, undoing the last pass's rewrites.
  auto storePages = [&] {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::string body = qv::NativePath(qv::URLToLocalPath(root, urls[i], "Data", ".html"));
      fs::create_directories(fs::path(body).parent_path());
      std::ofstream(body, std::ios::binary | std::ios::trunc) << pages[i];
    }
  };
  // Never set, so every call runs to the end.
  std::atomic<bool> abort{false};
  // As the localising pass calls it (one look-up of each link target for the
  // whole pass), and on its own (each call looks its targets up afresh).
  auto filePass = [&](bool shared) {
    double best = 0;
    // At most two rounds, because each round stores every page again before it runs.
    for (int r = 0; r < std::min(repeats, 2); ++r) {
      // Each round starts from the pages as generated, not from pages a previous round rewrote.
      storePages();
      // Storing leaves its pages for the disk to write; the pass would pay
      // for that writing-out in whatever state the disk happened to be.
      ::sync();
      // A fresh set each round: look-ups shared within one round are not carried into the next.
      // Passing nullptr makes each call look its targets up on its own.
      qv::TStoredBodies bodies;
      auto t0 = Clock::now();
      for (const auto& url : urls)
        qv::LocaliseHTMLFile(url, root, abort, {}, shared ? &bodies : nullptr);
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (r == 0 || s < best) best = s;
    }
    return best;
  };
  // The floor of any rewrite from disk: every page read and written back
  // unchanged, the way the pass writes one it changed.
  auto copyFloor = [&] {
    double best = 0;
    for (int r = 0; r < std::min(repeats, 2); ++r) {
      storePages();
      ::sync();
      auto t0 = Clock::now();
      for (const auto& url : urls) {
        // The same file names the pass reads and writes, so the two times cover the same files.
        const std::string name = qv::URLToLocalPath(root, url, "Data", ".html");
        qv::WriteFileString(name, qv::ReadFileString(name));
      }
      double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (r == 0 || s < best) best = s;
    }
    return best;
  };
  // The floor is timed first, then the shared pass; filePass(false) runs later with its own fresh
  // store.
  const double floorSeconds = copyFloor();
  const double sharedSeconds = filePass(true);
  Print("localise_html_file_mb_s", MB(htmlBytes) / sharedSeconds);
  Print("localise_html_file_own_lookups_mb_s", MB(htmlBytes) / filePass(false));
  Print("localise_copy_floor_mb_s", MB(htmlBytes) / floorSeconds);
  // Above 1 means the rewrite costs more than plain copying: 3.0 s against 1.5 s prints 2.00.
  Print("ratio_localise_html_file_to_copy_floor_time", sharedSeconds / floorSeconds);
  // Localising the same pages in memory, with no disk: each call works on a copy, so pages stays
  // as generated for the next repeat.
  TRun text = Best(std::min(repeats, 2), [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::string page = pages[i];
      std::vector<qv::TTextEdit> edits;
      qv::LocaliseHTMLText(page, urls[i], root, abort, {}, &edits);
      // Found here counts edits, the links rewritten, rather than links found.
      n += edits.size();
    }
    return n;
  });
  Print("localise_html_text_mb_s", MB(htmlBytes) / text.Seconds);
  PrintCount("localise_html_links_rewritten", text.Found);
  std::error_code ec;
  // The error_code overload keeps a failure to remove the scratch folder from throwing at the end.
  fs::remove_all(root, ec);
  return 0;
}
