#include "engine/htmlparser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/cssparser.h"
#include "engine/scantext.h"
#include "model/streamext.h"
#include "model/strutils.h"
#include "model/tvurlutils.h"
#include "model/uriparser.h"
#include "model/vkfile.h"

namespace qv {

using scan::IsBlank;
using scan::IsLetter;
using scan::StartsWith;
using scan::StartsWithIC;

namespace {

constexpr std::string_view kMarkerKeyword = "TVBASE";

// "<!--" is followed by the marker keyword and a blank or the end.
bool IsMarkerAt(const char* p) {
  return StartsWithIC(p, kMarkerKeyword) &&
         (IsBlank(p[kMarkerKeyword.size()]) || p[kMarkerKeyword.size()] == '\0');
}

// A link's text is looked for within this many bytes of its start tag: a page
// without closing tags would otherwise make every anchor's text the rest of the
// page (a huge title each, and quadratic time over the page).
constexpr std::size_t kLinkWalkLimit = 64 * 1024;
constexpr std::size_t kLinkTextLimit = 4 * 1024;

// A value found in a tag: its trimmed bytes, whether its closing quote lies
// inside the tag (a value without one must never be rewritten: it would run
// to the end of the page), and the quote around it (0 when unquoted).
struct TAttrSpan {
  const char* Start = nullptr;
  std::size_t Length = 0;
  bool Closed = false;
  char Quote = 0;
};

bool ReadValue(const char* s, const char* p, const char* end, bool marker, bool needClosed,
               TAttrSpan& out);

// The attribute's value in the tag whose attributes start at s. Closed is
// worked out only with needClosed (it costs a second look at the tag);
// otherwise it means nothing. marker: the tag is the base marker, whose
// unquoted value runs into the comment's closing "--". With tagEnd, the
// tag's end (FindTagEnd of s) is given too.
bool FindAttributeFrom(const char* s, std::string_view attribute, bool marker, TAttrSpan& out,
                       bool needClosed, const char** tagEnd = nullptr) {
  if (attribute.empty()) {
    if (tagEnd) *tagEnd = FindTagEnd(s);
    return false;
  }

  // The attribute is the first occurrence of its name outside double-quoted
  // runs, before the tag's end, that stands alone: a blank-set character or ";"
  // before it and "=" after it (blanks allowed). Occurrences inside longer
  // names ("lowsrc", "data-src", "srcset") are passed over, so the real
  // attribute after them is still found. One pass finds it and the tag's end
  // together; only a ">" inside quotes before it calls for FindTagEnd's
  // fallback rule.
  const unsigned char first = static_cast<unsigned char>(attribute[0]) | 0x20;
  const char* p = nullptr;
  const char* hit = nullptr;
  bool inQuote = false;
  bool quotedGt = false;
  const char lower = static_cast<char>(first);
  const char upper = static_cast<char>(scan::Upper(lower));
  for (const char* h = s;; ++h) {
    if (inQuote) {
      h = scan::FindAnyOf(h, '"', '>');
      if (*h == '>') {
        quotedGt = true;
        continue;
      }
    } else {
      h = scan::FindAnyOf(h, '"', '>', lower, upper);
    }
    const char c = *h;
    if (c == '\0') break;
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (c == '>') {
      // Outside quotes: the tag's end, which a caller wanting it is spared
      // a second pass over the tag for.
      if (tagEnd) *tagEnd = h;
      tagEnd = nullptr;
      break;
    }
    if (!StartsWithIC(h, attribute)) continue;
    if (!IsBlank(h[-1]) && h[-1] != ';') continue;
    const char* eq = scan::SkipBlanks(h + attribute.size());
    if (*eq != '=') continue;
    hit = h;
    p = scan::SkipBlanks(eq + 1);
    break;
  }
  if (tagEnd) *tagEnd = FindTagEnd(s);
  if (!hit) return false;
  const char* end = nullptr;  // found when needed
  if (quotedGt) {
    end = FindTagEnd(s);
    if (hit >= end) return false;
  }
  return ReadValue(s, p, end, marker, needClosed, out);
}

// The value that starts at p (past the "=" and its blanks) in the tag whose
// attributes start at s; end is FindTagEnd(s), or null to find it when a
// quoted value needs it.
bool ReadValue(const char* s, const char* p, const char* end, bool marker, bool needClosed,
               TAttrSpan& out) {
  const char* vb;
  const char* ve;
  bool closed = true;
  const char quote = *p == '\'' || *p == '"' ? *p : '\0';
  if (quote) {
    vb = p + 1;
    const char* q = std::strchr(vb, *p);
    if (q) {
      ve = q;
      // A closing quote past the tag's end belongs to later text.
      if (needClosed) {
        if (!end) end = FindTagEnd(s);
        closed = q < end;
      }
    } else {
      ve = vb + std::strlen(vb);
      closed = false;
    }
  } else {
    vb = p;
    ve = p;
    while (*ve && !IsBlank(*ve) && *ve != '>') ++ve;
  }
  if (marker) {
    for (int i = 0; i < 2 && ve > vb && ve[-1] == '-'; ++i) --ve;
  }
  scan::Trim(vb, ve);
  if (vb == ve) return false;
  out.Start = vb;
  out.Length = static_cast<std::size_t>(ve - vb);
  out.Closed = closed;
  out.Quote = quote;
  return true;
}

// FindAttributeFrom (with needClosed) for several names, in one pass over
// the tag instead of one per name: the rewrite asks a tag for every URL
// attribute it may have and for its style, and most tags have few of them.
// Bit i of the result is set when names[i] was found, into out[i].
//
// Each name's hit is where its own pass would stop: the first "=" outside
// double-quoted runs, before the tag's end, that the name (blanks allowed
// between) follows, with a blank-set character or ";" before the name. A
// name and the blanks after it hold no quote, ">" or "=", so the "=" sees
// the quote count the name's own start saw, and the hits come in the order
// a pass per name meets them.
// The most names a tag is asked at once: an image's six and its style.
constexpr std::size_t kMaxNamesAtOnce = 8;
unsigned FindAttributesFrom(const char* s, const std::string_view* names, std::size_t count,
                            TAttrSpan* out) {
  const char* hit[kMaxNamesAtOnce];
  const char* value[kMaxNamesAtOnce];
  unsigned pending = (1u << count) - 1;
  unsigned found = 0;
  bool inQuote = false;
  const char* quotedGt = nullptr;  // the first ">" inside quotes
  const char* end = nullptr;       // the first ">" outside them
  const char* h = s;
  for (;; ++h) {
    if (inQuote) {
      h = quotedGt ? scan::FindAnyOf(h, '"') : scan::FindAnyOf(h, '"', '>');
      if (*h == '>') {
        quotedGt = h;
        continue;
      }
    } else {
      h = scan::FindAnyOf(h, '"', '>', '=', '=');
    }
    const char c = *h;
    if (c == '\0') break;
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (c == '>') {
      end = h;
      break;
    }
    if (!pending) continue;
    const char* n = h;
    while (n > s && IsBlank(n[-1])) --n;
    for (unsigned rest = pending; rest; rest &= rest - 1) {
      const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
      const std::size_t length = names[i].size();
      if (static_cast<std::size_t>(n - s) < length) continue;
      const char* b = n - length;
      if ((!IsBlank(b[-1]) && b[-1] != ';') || !StartsWithIC(b, names[i])) continue;
      hit[i] = b;
      value[i] = scan::SkipBlanks(h + 1);
      pending &= ~(1u << i);
      found |= 1u << i;
    }
  }
  // Without a ">" outside quotes, FindTagEnd falls back on the first ">" at
  // all, and a name's own pass that met one inside quotes before its hit
  // finds nothing.
  if (!end) {
    end = quotedGt ? quotedGt : h;
    if (quotedGt)
      for (unsigned rest = found; rest; rest &= rest - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
        if (hit[i] > quotedGt) found &= ~(1u << i);
      }
  }
  for (unsigned rest = found; rest; rest &= rest - 1) {
    const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
    if (!ReadValue(s, value[i], end, false, true, out[i])) found &= ~(1u << i);
  }
  return found;
}

}  // namespace

std::vector<std::optional<html_detail::TFoundValue>> html_detail::TagAttributeValues(
    const char* text, std::size_t from, const std::vector<std::string_view>& names, bool oneByOne) {
  const char* s = text + from;
  std::vector<std::optional<TFoundValue>> values(names.size());
  TAttrSpan found[kMaxNamesAtOnce];
  const std::size_t count = std::min(names.size(), kMaxNamesAtOnce);
  const unsigned bits = oneByOne ? 0 : FindAttributesFrom(s, names.data(), count, found);
  for (std::size_t i = 0; i < count; ++i) {
    TAttrSpan one;
    const TAttrSpan* v = nullptr;
    if (oneByOne) {
      if (FindAttributeFrom(s, names[i], false, one, true)) v = &one;
    } else if ((bits >> i) & 1u) {
      v = &found[i];
    }
    if (v)
      values[i] =
          TFoundValue{static_cast<std::size_t>(v->Start - text), v->Length, v->Closed, v->Quote};
  }
  return values;
}

namespace {

// The attribute of the tag under the cursor when the tag is named tag; with
// an empty tag, searched after the first ";" from the cursor.
bool FindAttribute(std::string_view tag, std::string_view attribute, const char* cursor,
                   TAttrSpan& out, bool needClosed = true) {
  const char* s;
  if (!tag.empty()) {
    if (!StartsWithIC(cursor, tag)) return false;
    char after = cursor[tag.size()];
    if (!IsBlank(after) && after != '\0') return false;
    s = cursor + tag.size();
  } else {
    s = std::strchr(cursor, ';');
    if (!s) return false;
    ++s;
  }
  return FindAttributeFrom(s, attribute, scan::EqualsIC(tag, kMarkerKeyword), out, needClosed);
}

// The attribute of the tag under the cursor whatever its name; never of the
// base marker, whose text is the program's own. With tagEnd, the tag's end
// (FindTagEnd of the cursor) is given too.
bool FindAnyTagAttribute(std::string_view attribute, const char* cursor, TAttrSpan& out,
                         bool needClosed = true, const char** tagEnd = nullptr) {
  // A quote ends the name too: FindTagEnd counts the quotes from the
  // cursor, and so must the search.
  const char* s = cursor;
  while (*s && !IsBlank(*s) && *s != '>' && *s != '"') ++s;
  if (!IsBlank(*s) || IsMarkerAt(cursor)) {
    if (tagEnd) *tagEnd = FindTagEnd(s);
    return false;
  }
  return FindAttributeFrom(s, attribute, false, out, needClosed, tagEnd);
}

// The URL of a meta refresh under the cursor, located in the page itself.
bool FindMetaRefresh(const char* cursor, TAttrSpan& out, bool needClosed = true) {
  TAttrSpan h;
  if (!FindAttribute("meta", "http-equiv", cursor, h, false) ||
      !scan::EqualsIC(std::string_view(h.Start, h.Length), "refresh"))
    return false;
  TAttrSpan content;
  if (!FindAttribute("meta", "content", cursor, content, needClosed)) return false;
  // The URL is looked for inside the content value only, which a copy bounds.
  std::string copy(content.Start, content.Length);
  TAttrSpan url;
  if (!FindAttribute("", "url", copy.c_str(), url, needClosed)) return false;
  out.Start = content.Start + (url.Start - copy.c_str());
  out.Length = url.Length;
  out.Closed = content.Closed && url.Closed;
  // What is written back goes into the content value.
  out.Quote = content.Quote;
  return true;
}

}  // namespace

bool FindNextTag(const char*& cursor, std::string_view tag) {
  const char* p = cursor;
  while (*p) {
    if (*p != '<') {
      p = scan::FindAnyOf(p, '<');
      continue;
    }
    ++p;
    if (p[0] == '!' && p[1] == '-' && p[2] == '-') {
      p += 3;
      if (IsMarkerAt(p)) {
        cursor = p;
        return true;
      }
      if (const char* e = std::strstr(p, "-->")) p = e + 3;
    }
    // An inline script's code is no markup and is passed over whole. A
    // script that names its file is a link like an image's: its tag is
    // reported, or the stored page would keep an address that no longer
    // resolves from where the page is stored. Its body is empty (a browser
    // ignores it), so reporting the tag scans no code.
    TAttrSpan src;
    if (StartsWith(p, "script") && !FindAttribute("script", "src", p, src, false)) {
      p += 6;
      if (const char* e = std::strstr(FindTagEnd(p), "</script>")) p = e + 9;
    }
    if (!tag.empty()) {
      if (StartsWithIC(p, tag)) {
        char after = p[tag.size()];
        if (IsBlank(after) || after == '>' || after == '\0') {
          cursor = p;
          return true;
        }
      }
    } else if (IsLetter(*p)) {
      cursor = p;
      return true;
    }
  }
  cursor = p;
  return false;
}

bool FindNextTagAt(const std::string& text, std::size_t& index, std::string_view tag) {
  const char* base = text.c_str();
  const char* const end = base + text.size();
  const char* p = base + (index < text.size() ? index : text.size());
  bool found = FindNextTag(p, tag);
  // A zero byte in a page hides nothing after it from a browser.
  while (!found && p < end) found = FindNextTag(++p, tag);
  index = static_cast<std::size_t>(p - base);
  return found;
}

const char* FindTagEnd(const char* p) {
  bool inQuote = false;
  for (const char* q = p;; ++q) {
    q = inQuote ? scan::FindAnyOf(q, '"') : scan::FindAnyOf(q, '"', '>');
    if (*q == '\0') break;
    if (*q == '"')
      inQuote = !inQuote;
    else if (!inQuote)
      return q;
  }
  return strchrnul(p, '>');
}

bool MatchWord(const char*& cursor, std::string_view word) {
  const char* p = scan::SkipBlanks(cursor);
  if (!StartsWithIC(p, word)) return false;
  cursor = p + word.size();
  return true;
}

std::string html_detail::GetNamedTagAttribute(std::string_view tag, std::string_view attribute,
                                              const char*& cursor, bool advance) {
  TAttrSpan v;
  if (!FindAttribute(tag, attribute, cursor, v, false)) return {};
  if (advance) cursor = v.Start;
  return std::string(v.Start, v.Length);
}

std::string GetAnyTagAttribute(std::string_view attribute, const char* cursor) {
  TAttrSpan v;
  if (!FindAnyTagAttribute(attribute, cursor, v, false)) return {};
  return std::string(v.Start, v.Length);
}

std::string GetAnyTagAttribute(std::string_view attribute, const char* cursor,
                               const char*& tagEnd) {
  TAttrSpan v;
  if (!FindAnyTagAttribute(attribute, cursor, v, false, &tagEnd)) return {};
  return std::string(v.Start, v.Length);
}

namespace {

struct TNamedReference {
  std::string_view Name;
  char Byte;
};

// HTML's names of the printable ASCII bytes and of tab and line feed: what a
// URL can carry. The first eight also stand without their ";".
constexpr TNamedReference kNamedReferences[] = {
    {"amp", '&'},          {"AMP", '&'},
    {"lt", '<'},           {"LT", '<'},
    {"gt", '>'},           {"GT", '>'},
    {"quot", '"'},         {"QUOT", '"'},
    {"apos", '\''},        {"Tab", '\t'},
    {"NewLine", '\n'},     {"excl", '!'},
    {"num", '#'},          {"dollar", '$'},
    {"percnt", '%'},       {"lpar", '('},
    {"rpar", ')'},         {"ast", '*'},
    {"midast", '*'},       {"plus", '+'},
    {"comma", ','},        {"period", '.'},
    {"sol", '/'},          {"colon", ':'},
    {"semi", ';'},         {"equals", '='},
    {"quest", '?'},        {"commat", '@'},
    {"lsqb", '['},         {"lbrack", '['},
    {"bsol", '\\'},        {"rsqb", ']'},
    {"rbrack", ']'},       {"Hat", '^'},
    {"lowbar", '_'},       {"UnderBar", '_'},
    {"grave", '`'},        {"DiacriticalGrave", '`'},
    {"lcub", '{'},         {"lbrace", '{'},
    {"verbar", '|'},       {"vert", '|'},
    {"VerticalLine", '|'}, {"rcub", '}'},
    {"rbrace", '}'},
};
constexpr std::size_t kLegacyNames = 8;

bool IsAlnum(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reference that starts with the "&" at i: its text appended to out and
// its length in length; false (nothing appended) when it is none.
bool DecodeReferenceAt(std::string_view v, std::size_t i, std::string& out, std::size_t& length) {
  std::size_t j = i + 1;
  if (j < v.size() && v[j] == '#') {
    ++j;
    const bool hex = j < v.size() && (v[j] == 'x' || v[j] == 'X');
    if (hex) ++j;
    const std::size_t digits = j;
    std::uint32_t cp = 0;
    for (; j < v.size(); ++j) {
      const int d = hex ? HexDigit(v[j]) : (v[j] >= '0' && v[j] <= '9' ? v[j] - '0' : -1);
      if (d < 0) break;
      // Past U+10FFFF the number only has to stay there.
      if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (j == digits) return false;
    if (j < v.size() && v[j] == ';') ++j;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    AppendUtf8(out, cp);
    length = j - i;
    return true;
  }
  while (j < v.size() && IsAlnum(v[j])) ++j;
  const std::string_view name = v.substr(i + 1, j - i - 1);
  const bool semicolon = j < v.size() && v[j] == ';';
  if (!semicolon && j < v.size() && v[j] == '=') return false;
  for (std::size_t k = 0; k < std::size(kNamedReferences); ++k) {
    if (kNamedReferences[k].Name != name || (!semicolon && k >= kLegacyNames)) continue;
    out += kNamedReferences[k].Byte;
    length = j - i + (semicolon ? 1 : 0);
    return true;
  }
  return false;
}

// DecodeCharRefs into out. With rawAt, rawAt[k] is the offset in v of the
// text out's byte k came from, and one more entry holds v's size, so a span
// of out maps back onto the bytes of v it was read from.
void DecodeInto(std::string_view v, std::string& out, std::vector<std::size_t>* rawAt) {
  out.reserve(out.size() + v.size());
  std::size_t i = 0;
  while (i < v.size()) {
    std::size_t amp = v.find('&', i);
    if (amp == std::string_view::npos) amp = v.size();
    out.append(v.data() + i, amp - i);
    if (rawAt)
      for (std::size_t k = i; k < amp; ++k) rawAt->push_back(k);
    i = amp;
    if (i == v.size()) break;
    const std::size_t before = out.size();
    std::size_t length = 1;
    if (!DecodeReferenceAt(v, i, out, length)) out += '&';
    if (rawAt)
      for (std::size_t k = before; k < out.size(); ++k) rawAt->push_back(i);
    i += length;
  }
  if (rawAt) rawAt->push_back(v.size());
}

}  // namespace

std::string html_detail::DecodedCharRefs(std::string_view value) {
  std::string out;
  DecodeInto(value, out, nullptr);
  return out;
}

std::vector<TTextSpan> SrcsetURLs(std::string_view s) {
  // ASCII whitespace, as the candidate list counts it.
  auto space = [](char c) { return IsBlank(c) || c == '\f'; };
  std::vector<TTextSpan> urls;
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (;;) {
    while (i < n && (space(s[i]) || s[i] == ',')) ++i;
    if (i >= n) break;
    const std::size_t b = i;
    while (i < n && !space(s[i])) ++i;
    std::size_t e = i;
    if (s[e - 1] == ',') {
      // Commas that end the URL end the candidate too: it has no descriptors.
      while (e > b && s[e - 1] == ',') --e;
      urls.push_back({b, e - b});
      continue;
    }
    urls.push_back({b, e - b});
    // The descriptors run to a comma outside parentheses.
    bool inParens = false;
    for (; i < n; ++i) {
      if (s[i] == '(') {
        inParens = true;
      } else if (s[i] == ')') {
        inParens = false;
      } else if (s[i] == ',' && !inParens) {
        ++i;
        break;
      }
    }
  }
  return urls;
}

std::string_view StyleElementText(const char* cursor) {
  if (!StartsWithIC(cursor, "style") || !(IsBlank(cursor[5]) || cursor[5] == '>')) return {};
  const char* e = FindTagEnd(cursor);
  if (*e != '>') return {};
  const char* b = e + 1;
  const char* p = b;
  for (;; ++p) {
    p = scan::FindAnyOf(p, '<');
    if (*p == '\0') break;
    if (p[1] == '/' && StartsWithIC(p + 2, "style")) {
      const char after = p[7];
      if (IsBlank(after) || after == '>' || after == '/' || after == '\0') break;
    }
  }
  return {b, static_cast<std::size_t>(p - b)};
}

std::string GetTagAttributeAt(std::string_view tag, std::string_view attribute,
                              const std::string& text, std::size_t& index, bool advance) {
  const char* base = text.c_str();
  const char* p = base + (index < text.size() ? index : text.size());
  std::string v = GetTagAttribute(tag, attribute, p, advance);
  index = static_cast<std::size_t>(p - base);
  return v;
}

std::string CleanLinkText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  auto at = [&](std::size_t k, std::string_view w) {
    return k + w.size() <= n && scan::EqualsIC(text.substr(k, w.size()), w);
  };
  std::size_t i = 0;
  while (i < n) {
    // Copy the run of ordinary bytes in one go.
    std::size_t j = i;
    while (j < n && !IsBlank(text[j]) && text[j] != '<' && text[j] != '&') ++j;
    out.append(text.data() + i, j - i);
    i = j;
    if (i >= n) break;
    const char c = text[i];
    if (c == '<' && at(i, "<br>")) {
      out += "\n\r";
      i += 4;
    } else if (c == '&' && at(i, "&nbsp")) {
      out += "\n\r";
      i += 5;
    } else if (IsBlank(c)) {
      while (i < n && IsBlank(text[i])) ++i;
      out += ' ';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string GetLinkText(const char* tagEnd, std::string* imageURL) {
  if (!tagEnd || *tagEnd != '>') return {};
  const char* p = tagEnd + 1;
  bool inTag = false;
  bool inQuote = false;
  for (std::size_t walked = 0; walked < kLinkWalkLimit; ++walked, ++p) {
    char c = *p;
    if (c == '\0') return {};
    if (c == '<' && p[1] == '/') return {};
    if (inQuote) {
      if (c == '"') inQuote = false;
      continue;
    }
    if (c == '<' && IsLetter(p[1])) {
      const char* t = p + 1;
      if (imageURL) *imageURL = GetTagAttribute("img", "src", t);
      std::string alt = GetTagAttribute("img", "alt", t);
      if (!alt.empty()) return CleanLinkText(alt);
      inTag = true;
      continue;
    }
    if (c == '>') {
      inTag = false;
      continue;
    }
    if (inTag) {
      if (c == '"') inQuote = true;
      continue;
    }
    // Text: up to the next closing tag, within a bounded window.
    const char* stop = p;
    for (std::size_t k = 0; k < kLinkTextLimit && *stop; ++k, ++stop)
      if (stop[0] == '<' && stop[1] == '/') break;
    const char* b = p;
    const char* e = stop;
    scan::Trim(b, e);
    if (b < e && *b == '<') {
      const char* t = b + 1;
      std::string img = GetTagAttribute("img", "src", t);
      if (imageURL) *imageURL = img;
      std::string alt = GetTagAttribute("img", "alt", t);
      if (!alt.empty()) return CleanLinkText(alt);
      if (!img.empty()) return {};
    }
    return CleanLinkText(std::string_view(b, static_cast<std::size_t>(e - b)));
  }
  return {};
}

std::string GetMetaRefreshURL(const char*& cursor, bool advance) {
  if ((static_cast<unsigned char>(*cursor) | 0x20) != 'm') return {};
  TAttrSpan url;
  if (!FindMetaRefresh(cursor, url, false)) return {};
  if (advance) cursor = url.Start;
  return std::string(url.Start, url.Length);
}

std::string GetMetaRefreshURLAt(const std::string& text, std::size_t& index, bool advance) {
  const char* base = text.c_str();
  const char* p = base + (index < text.size() ? index : text.size());
  std::string v = GetMetaRefreshURL(p, advance);
  index = static_cast<std::size_t>(p - base);
  return v;
}

std::string GetMetaRobots(const char* cursor) {
  if ((static_cast<unsigned char>(*cursor) | 0x20) != 'm') return {};
  const char* p = cursor;
  std::string n = GetTagAttribute("meta", "name", p);
  if (n.empty()) n = GetTagAttribute("meta", "http-equiv", p);
  if (!scan::EqualsIC(scan::Trimmed(n), "robots")) return {};
  return GetTagAttribute("meta", "content", p);
}

namespace {

// Text of a URL written into a page's base element or marker: a double quote
// would end the attribute early and a ">" could end the marker comment; an
// "&" is written as the reference a reader of the value decodes.
std::string QuoteSafe(const std::string& url) {
  // Every stored page gets its base written; few addresses hold any of these.
  // A byte loop: find_first_of asks the set for every byte.
  std::size_t first = 0;
  for (; first < url.size(); ++first) {
    const char c = url[first];
    if (c == '&' || c == '"' || c == '<' || c == '>') break;
  }
  if (first == url.size()) return url;
  std::string out;
  out.reserve(url.size() + 8);
  out.append(url, 0, first);
  for (char c : std::string_view(url).substr(first)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "%22";
        break;
      case '<':
        out += "%3C";
        break;
      case '>':
        out += "%3E";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Byte offset of p in text.
std::size_t Offset(const std::string& text, const char* p) {
  return static_cast<std::size_t>(p - text.c_str());
}

// Where a base goes: right after the ">" of the first head tag, else of the
// first html tag, else of the first doctype declaration; npos when none.
std::size_t BaseInsertPosition(const std::string& page) {
  for (std::string_view name : {std::string_view("head"), std::string_view("html")}) {
    std::size_t i = 0;
    while (FindNextTagAt(page, i, name)) {
      const char* p = page.c_str() + i;
      char after = p[name.size()];
      if (StartsWithIC(p, name) && (IsBlank(after) || after == '>')) {
        const char* e = FindTagEnd(p);
        return Offset(page, *e ? e + 1 : e);
      }
      ++i;
    }
  }
  for (std::size_t i = page.find('<'); i != std::string::npos; i = page.find('<', i + 1)) {
    const char* p = page.c_str() + i;
    if (StartsWithIC(p + 1, "!DOCTYPE") && (IsBlank(p[9]) || p[9] == '>')) {
      const char* e = FindTagEnd(p + 1);
      return Offset(page, *e ? e + 1 : e);
    }
  }
  return std::string::npos;
}

// Names a stored body: its last path component, without query and fragment,
// is "Data" plus an extension ("Data.html"; never "MyData.pdf" or a fragment
// such as "#ctypes._CData.from_address").
bool NamesStoredBody(std::string_view link) {
  // Byte loops: find_first_of and find_last_of ask the set for every byte.
  std::size_t end = 0;
  while (end < link.size() && link[end] != '?' && link[end] != '#') ++end;
  std::size_t from = end;
  while (from > 0 && link[from - 1] != '/' && link[from - 1] != '\\') --from;
  const std::string_view name = link.substr(from, end - from);
  return name.size() > 5 && name.substr(0, 5) == "Data." &&
         name.find('.', 5) == std::string_view::npos;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// The next component of path at or after byte i, as [b, e); i moves past
// it. False when none is left.
bool NextComponent(std::string_view path, std::size_t& i, std::size_t& b, std::size_t& e) {
  while (i < path.size() && IsPathSeparator(path[i])) ++i;
  if (i >= path.size()) return false;
  b = i;
  while (i < path.size() && !IsPathSeparator(path[i])) ++i;
  e = i;
  return true;
}

// The components of a file name in order, "/" and "\\" both separating
// them (the stored names' own form and the file system's), empty ones passed
// over.
class TComponents {
 public:
  explicit TComponents(std::string_view path) : FPath(path) {
    FParts.reserve(16);
    bool plain = true;  // see TPathShape
    for (std::size_t i = 0, b = 0, e = 0; NextComponent(path, i, b, e);) {
      if (!FParts.empty()) plain = plain && b == FParts.back().At + FParts.back().Length + 1;
      FParts.push_back({b, e - b});
    }
    if (plain && FParts.size() >= 3 && FParts.back().At + FParts.back().Length == path.size())
      FParentEnd = FParts[FParts.size() - 2].At;
  }
  std::size_t Size() const { return FParts.size(); }
  std::string_view operator[](std::size_t i) const {
    return {FPath.data() + FParts[i].At, FParts[i].Length};
  }
  std::string_view Path() const { return FPath; }
  // How many components end by byte `end`.
  std::size_t EndingBy(std::size_t end) const {
    std::size_t n = 0;
    while (n < FParts.size() && FParts[n].At + FParts[n].Length <= end) ++n;
    return n;
  }
  // Where the name's last folder starts: the bytes before it name that
  // folder's own folder, up to and with its separator. 0 when the name has no
  // such folder or is not plain (see TPathShape).
  std::size_t ParentEnd() const { return FParentEnd; }

 private:
  struct TPart {
    std::size_t At, Length;
  };
  std::string_view FPath;
  std::vector<TPart> FParts;
  std::size_t FParentEnd = 0;
};

// How many components a file name has, and whether they can be written out
// as they stand, their separators turned into "/": each parted from the next
// by a single separator and none after the last, as in every name the mirror
// gives.
struct TPathShape {
  std::size_t Parts = 0;
  bool Plain = true;
  bool Backslashes = false;
};
TPathShape ShapeOf(std::string_view path) {
  TPathShape shape;
  std::size_t i = 0;
  while (i < path.size() && IsPathSeparator(path[i])) ++i;
  bool inside = false;  // within a component
  for (; i < path.size(); ++i) {
    if (IsPathSeparator(path[i])) {
      shape.Plain = shape.Plain && inside;
      shape.Backslashes = shape.Backslashes || path[i] == '\\';
      inside = false;
    } else if (!inside) {
      ++shape.Parts;
      inside = true;
    }
  }
  shape.Plain = shape.Plain && (inside || shape.Parts == 0);
  return shape;
}

// Appends the path of target relative to the folder of base (both absolute
// file names, in either form). Folder names compare as the file system does:
// case-sensitively. A caller that looks at one target from many pages gives
// its shape, worked out once.
void AppendRelativePath(std::string& out, const TComponents& base, std::string_view target,
                        const TPathShape& shape) {
  const std::string_view from = base.Path();
  // Most targets lie beside the page's own folder, in another one: the path
  // climbs out of the page's folder once and goes down the rest of target's
  // name as it stands.
  const std::size_t parent = base.ParentEnd();
  if (parent != 0 && shape.Plain && !shape.Backslashes && target.size() > parent &&
      std::memcmp(target.data(), from.data(), parent) == 0) {
    const char* const rest = target.data() + parent;
    const std::size_t restSize = target.size() - parent;
    const std::string_view own = base[base.Size() - 2];
    const bool inOwn = restSize >= own.size() && std::memcmp(rest, own.data(), own.size()) == 0 &&
                       (restSize == own.size() || IsPathSeparator(rest[own.size()]));
    if (!inOwn) {
      out.append("../", 3);
      out.append(rest, restSize);
      return;
    }
  }
  // The two names share their mirror's root and more: the components in the
  // bytes both begin with are the same, and only the rest of target is read.
  const std::size_t shorter = std::min(from.size(), target.size());
  std::size_t same = 0;
  while (same + 8 <= shorter && std::memcmp(from.data() + same, target.data() + same, 8) == 0)
    same += 8;
  while (same < shorter && from[same] == target[same]) ++same;
  while (same > 0 && !IsPathSeparator(from[same - 1])) --same;
  const std::size_t lead = base.EndingBy(same);  // components of both
  // The components before `same` are the same in both: lead of them.
  const std::size_t rest = shape.Parts - lead;  // target's after them
  const std::size_t parts = lead + rest;
  const std::size_t bases = base.Size() > 0 ? base.Size() - 1 : 0;  // less the page's own name
  // The components both folders begin with, at least one of target's left.
  std::size_t common = parts == 0 ? 0 : std::min({lead, bases, parts - 1});
  std::size_t next = same;  // where target's component number `common` starts
  if (common == lead) {
    for (std::size_t i = same, b = 0, e = 0; common < bases && common + 1 < parts; ++common) {
      NextComponent(target, i, b, e);
      if (base[common] != target.substr(b, e - b)) break;
      next = i;
    }
  }
  for (std::size_t i = common; i < bases; ++i) out += "../";
  bool first = true;
  for (std::size_t i = common; i < lead; ++i, first = false) {
    if (!first) out += '/';
    out += base[i];
  }
  if (shape.Plain) {
    while (next < target.size() && IsPathSeparator(target[next])) ++next;
    if (next == target.size()) return;
    if (!first) out += '/';
    const std::size_t at = out.size();
    out.append(target, next);
    if (shape.Backslashes)
      std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '\\', '/');
    return;
  }
  for (std::size_t i = next, b = 0, e = 0; NextComponent(target, i, b, e); first = false) {
    if (!first) out += '/';
    out.append(target, b, e - b);
  }
}

}  // namespace

std::string html_detail::RelativePath(std::string_view from, std::string_view target) {
  std::string out;
  AppendRelativePath(out, TComponents(from), target, ShapeOf(target));
  return out;
}

namespace {

// An absolute file name as a "file://" URL, with the bytes a URL (or the
// attribute or style sheet it is written into) cannot carry percent-encoded.
std::string FileURL(const std::string& nativePath) {
  static const char kHex[] = "0123456789ABCDEF";
  static const auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[static_cast<std::size_t>(c)] =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (unsigned char c : std::string_view("/-._~!$+,;=:@")) t[c] = true;
    return t;
  }();
  std::string out;
  out.reserve(7 + nativePath.size());
  out = "file://";
  // Runs of plain bytes go in whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < nativePath.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(nativePath[i]);
    if (kPlain[c]) continue;
    out.append(nativePath, run, i - run);
    run = i + 1;
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  out.append(nativePath, run, std::string::npos);
  return out;
}

// Where the URLs of a value lie: the whole value, the candidates of a
// srcset list, or the url() references of style-sheet text.
enum class TValueKind { Link, Srcset, Sheet };

// How a rewritten URL is written: a relative path (else an absolute URL), a
// "file://" URL, or a relative path inside style-sheet text.
enum class TLinkForm { Relative = 0, FileURL = 1, Sheet = 2 };

struct TLinkAttribute {
  std::string_view Name;
  TValueKind Kind = TValueKind::Link;
};

// The rewrite table: tags whose first found attribute is rewritten, then
// groups whose every attribute is.
struct TLinkRule {
  std::string_view Tag;
  std::vector<TLinkAttribute> Attributes;
};

const std::vector<TLinkRule>& FirstHitRulesAfterMeta() {
  static const std::vector<TLinkRule> rules = {
      {"bgsound", {{"src"}}},   {"script", {{"src"}}},      {"area", {{"href"}}},
      {"link", {{"href"}}},     {"body", {{"background"}}}, {"table", {{"background"}}},
      {"td", {{"background"}}}, {"applet", {{"codebase"}}},
  };
  return rules;
}

// A stored page is opened from its own folder, so a relative address left
// as written resolves one folder off: every URL attribute of HTML is here.
const std::vector<TLinkRule>& GroupRules() {
  static const std::vector<TLinkRule> rules = {
      {"input", {{"src"}, {"formaction"}}},
      {"frame", {{"src"}, {"longdesc"}}},
      {"iframe", {{"src"}, {"longdesc"}}},
      {"img",
       {{"longdesc"}, {"lowsrc"}, {"src"}, {"usemap"}, {"dynsrc"}, {"srcset", TValueKind::Srcset}}},
      {"embed", {{"src"}, {"pluginspage"}, {"codebase"}, {"pluginurl"}}},
      {"object", {{"classid"}, {"codebase"}, {"data"}, {"usemap"}}},
      {"layer", {{"src"}, {"background"}}},
      {"ilayer", {{"src"}, {"background"}}},
      {"form", {{"action"}}},
      {"button", {{"formaction"}}},
      {"video", {{"src"}, {"poster"}}},
      {"audio", {{"src"}}},
      {"source", {{"src"}, {"srcset", TValueKind::Srcset}}},
      {"track", {{"src"}}},
      {"blockquote", {{"cite"}}},
      {"q", {{"cite"}}},
      {"del", {{"cite"}}},
      {"ins", {{"cite"}}},
  };
  return rules;
}

// Style sheets were once stored as "Data.ccs" and are stored as "Data.css"
// now. A page localised back then names the old file, which the sheet's next
// download replaces; the link then follows it to the new name.
bool EndsWithEarlierSheetName(std::string_view link) {
  link = link.substr(0, link.find('#'));
  return link.size() >= 8 && link.substr(link.size() - 8) == "Data.ccs";
}

std::string FollowRenamedSheet(const std::string& link, const std::string& pageFile) {
  const std::size_t hash = link.find('#');
  const std::string path = link.substr(0, hash);
  if (pageFile.empty() || path[0] == '/' || !ParseURL(path).Scheme.empty()) return link;
  const std::string native = NativePath(pageFile);
  const std::string folder = native.substr(0, native.rfind('/') + 1);
  std::error_code ec;
  const std::string old = folder + PercentDecoded(path);
  if (std::filesystem::is_regular_file(old, ec)) return link;
  if (!std::filesystem::is_regular_file(old.substr(0, old.size() - 4) + ".css", ec)) return link;
  return path.substr(0, path.size() - 4) + ".css" +
         (hash == std::string::npos ? std::string() : link.substr(hash));
}

}  // namespace

// What LinkToLocalFrom gives a link, as far as the page's own stored name
// does not decide it: a pass keeps it for every page whose links resolve
// alike.
struct TLocalForm {
  enum class TKind : unsigned char {
    Given,    // Local, whatever the page's stored name
    Stored,   // the path to Target from the page's stored name, then Fragment;
              // Local when the page has no stored name
    Renamed,  // a link to a style sheet's earlier name, followed from the page's folder
  };
  TKind Kind = TKind::Given;
  std::string Local;
  std::string Target;
  std::string Fragment;
  // False when the answer also depends on the working folder (a mirror
  // given by a relative name, whose targets become "file:" URLs).
  bool Lasting = true;
};

namespace {

// See LinkToLocalFrom; pageURL is the base the link resolves against.
TLocalForm LocalFormOf(const std::string& webDir, const std::string& pageURL,
                       const std::string& link, bool force, bool asFileURL, TStoredBodies& bodies,
                       bool orAbsolute) {
  TLocalForm f;
  if (NamesStoredBody(link)) {
    if (EndsWithEarlierSheetName(link))
      f.Kind = TLocalForm::TKind::Renamed;
    else
      f.Local = link;
    return f;
  }
  std::size_t hash = link.find('#');
  std::string fragment = hash == std::string::npos ? std::string() : link.substr(hash);
  const std::string target = NormaliseURL(link);
  // No form at all: AbsoluteLink has none either.
  if (target.empty()) {
    f.Local = std::move(fragment);
    return f;
  }
  if (HasURLScheme(target, "file:")) {
    f.Local = target + fragment;
    return f;
  }

  const std::string resolved = ResolveURL(pageURL, target);
  const TStoredBodies::TBody found = bodies.Find(webDir, resolved);
  // An empty name is a URL that has no place inside the mirror.
  if (!found.File.empty() && (force || found.Stored)) {
    if (asFileURL) {
      std::string native = NativePath(std::string(found.File));
      if (native.empty() || native[0] != '/') {
        native = std::filesystem::absolute(native).string();
        f.Lasting = false;
      }
      f.Local = FileURL(native) + fragment;
      return f;
    }
    f.Kind = TLocalForm::TKind::Stored;
    f.Target = std::string(found.File);
    f.Fragment = fragment;
    // Without a stored name of its own, the page's path to the target is the
    // fragment alone, or nothing (and then the absolute form below).
    if (!fragment.empty()) {
      f.Local = std::move(fragment);
      return f;
    }
  }
  if (!orAbsolute || !URLScheme(target).empty() || NamesStoredBody(target)) return f;
  // The link resolves as its normal form does, unless that form is line
  // breaks alone (resolving drops them, and a bare fragment then resolves
  // otherwise than nothing does).
  const bool breaks =
      target.find('\r') != std::string::npos || target.find('\n') != std::string::npos;
  f.Local = (breaks ? ResolveURL(pageURL, link) : resolved) + fragment;
  return f;
}

// LinkToLocal with the page's own stored name found at most once (it costs a
// folder listing) and kept in pageFile for the page's further links. With
// orAbsolute, where that gives "" it gives AbsoluteLink instead, from the
// same reading of the link.
std::string LinkToLocalFrom(const std::string& webDir, const std::string& pageURL,
                            const std::string& link, bool force, bool asFileURL,
                            std::optional<std::string>& pageFile, TStoredBodies& bodies,
                            bool orAbsolute = false) {
  TLocalForm f = LocalFormOf(webDir, pageURL, link, force, asFileURL, bodies, orAbsolute);
  if (f.Kind == TLocalForm::TKind::Given) return std::move(f.Local);
  if (!pageFile) pageFile = std::string(bodies.Find(webDir, pageURL).File);
  if (f.Kind == TLocalForm::TKind::Renamed) return FollowRenamedSheet(link, *pageFile);
  if (pageFile->empty()) return std::move(f.Local);
  std::string local;
  AppendRelativePath(local, TComponents(*pageFile), f.Target, ShapeOf(f.Target));
  local += f.Fragment;
  return local;
}

// A rewrite held back: Length bytes at byte At of the page become the
// NewLength bytes at NewAt of the held text (TPageRewrite::HeldText).
struct THeldEdit {
  std::size_t At = 0;
  std::size_t Length = 0;
  std::size_t NewAt = 0;
  std::size_t NewLength = 0;
};

}  // namespace

// What a link becomes in a page, worked out once for the pages whose links
// resolve alike: a link with a path of its own resolves against the base's
// scheme, network location and folder alone (ResolveURL merges the path onto
// the folder), so the pages of one folder share it; a link without one
// ("?q", ";p", or line breaks alone) resolves against the whole base. Only a
// link to a stored target still depends on the page: its path starts from the
// page's stored name.
struct TLinkAnswer {
  enum class TKind : unsigned char {
    Stays,   // the link stays as it is
    Text,    // Text replaces it
    Stored,  // the path to Target from the page's stored name, then Fragment;
             // Text replaces it in a page without a stored name
    Asked,   // worked out afresh in each page
  };
  TKind Kind = TKind::Stays;
  // A Stored answer's path is written as it is: neither the target's name
  // nor the fragment holds a byte LinkForText changes (besides "\\",
  // which the path never holds).
  bool AsIs = false;
  std::string_view Text;    // as written, LinkForText applied; "" in a Stored answer: it stays
  std::string_view Target;  // with "/" between its components
  std::string_view Fragment;
  std::uint32_t TargetParts = 0;  // Target's components
  bool PlainTarget = false;       // see TPathShape

  // As kept in a pass's table: the kind, AsIs, PlainTarget, TargetParts,
  // the lengths of Text and Target, then the three texts.
  void AppendTo(std::string& out) const {
    out += static_cast<char>(Kind);
    out += static_cast<char>(AsIs);
    out += static_cast<char>(PlainTarget);
    AppendLength(out, TargetParts);
    AppendLength(out, Text.size());
    AppendLength(out, Target.size());
    out += Text;
    out += Target;
    out += Fragment;
  }
  static TLinkAnswer From(std::string_view kept) {
    TLinkAnswer a;
    a.Kind = static_cast<TKind>(kept[0]);
    a.AsIs = kept[1] != 0;
    a.PlainTarget = kept[2] != 0;
    std::uint32_t text, target;
    std::memcpy(&a.TargetParts, kept.data() + 3, sizeof a.TargetParts);
    std::memcpy(&text, kept.data() + 3 + sizeof a.TargetParts, sizeof text);
    std::memcpy(&target, kept.data() + 3 + sizeof a.TargetParts + sizeof text, sizeof target);
    kept.remove_prefix(3 + sizeof a.TargetParts + sizeof text + sizeof target);
    a.Text = kept.substr(0, text);
    a.Target = kept.substr(text, target);
    a.Fragment = kept.substr(text + target);
    return a;
  }

 private:
  static void AppendLength(std::string& out, std::size_t n) {
    const auto length = static_cast<std::uint32_t>(n);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
  }
};

struct TStoredBodies::TLinkAnswers {
  // The links that resolve alike against one base's folder, or against one
  // whole base, share a context. An answer is kept under its context's
  // number, its TLinkForm and the link's bytes.
  std::unordered_map<std::string, std::uint32_t> Contexts;
  TPassTable Answers;
  // A bound on what one pass over a huge mirror keeps; a full set starts
  // again empty, as a page's rewrite starts.
  static constexpr std::size_t kMaxBytes = 16u << 20;
  static constexpr std::size_t kMaxContexts = 50000;
  bool Full() const { return Answers.Bytes() >= kMaxBytes || Contexts.size() >= kMaxContexts; }

  std::uint32_t Context(const std::string& key) {
    return Contexts.try_emplace(key, static_cast<std::uint32_t>(Contexts.size())).first->second;
  }
};

TStoredBodies::TStoredBodies() = default;
TStoredBodies::~TStoredBodies() = default;

namespace {

// The key of the links that resolve alike against base because they have a
// path of their own: the scheme, network location and folder ResolveURL
// takes from the base (its CR and LF removed first, as ResolveURL does).
std::string FolderKey(std::string base) {
  StrRemCh(base, "\r\n");
  const TURLParts b = ParseURL(base);
  // No part holds a line break any more: it parts them.
  std::string key = b.Scheme;
  key += '\n';
  key += b.NetLoc;
  key += '\n';
  key += BaseFolder(b.Path);
  return key;
}

// The key of the links that resolve against the whole base; told from every
// folder key by its first byte.
std::string WholeBaseKey(std::string base) {
  StrRemCh(base, "\r\n");
  return '\r' + base;
}

// Whether a link has no path of its own (ResolveURL then takes the base's
// path, params and query): it is nothing, or starts with "?", ";" or "#",
// once its line breaks are gone.
bool ResolvesAgainstWholeBase(std::string_view link) {
  for (char c : link)
    if (c != '\r' && c != '\n') return c == '?' || c == ';' || c == '#';
  return true;
}

// What one page's rewrite needs: the mirror, the base its links resolve
// against, and the pass's answers for the links of the base's folder.
struct TPageRewrite {
  TPageRewrite(const std::string& webDir, const std::string& base, std::vector<TTextEdit>* edits,
               TStoredBodies& bodies)
      : WebDir(webDir),
        Base(base),
        Edits(edits),
        Bodies(bodies),
        Answers(bodies.LinkAnswers(webDir)),
        Folder(Answers.Context(FolderKey(base))) {}

  const std::string& WebDir;
  const std::string& Base;
  std::vector<TTextEdit>* Edits;
  TStoredBodies& Bodies;
  TStoredBodies::TLinkAnswers& Answers;
  std::uint32_t Folder;                  // the context of the links with a path of their own
  std::optional<std::uint32_t> Whole;    // of the others; found when first needed
  std::optional<std::string> BaseFile;   // the base's stored name
  std::string BasePath;                  // BaseFile with "/" between its components
  std::optional<TComponents> BaseParts;  // BasePath split
  // When set, a rewrite is held back here instead of made in the page, and
  // Unseen is cleared when the rest of the walk could see the difference
  // (see LocaliseHTMLText). The held rewrites' new texts, one after another.
  std::vector<THeldEdit>* Held = nullptr;
  bool Unseen = true;
  std::string HeldText;
  // Some rewrite gave other bytes than it replaced; InPlace: some tag was
  // rewritten in place, where a later rewrite of the tag could give back
  // what an earlier one replaced.
  bool Changed = false;
  bool InPlace = false;
  // Kept from value to value so their room is made once for the page.
  std::string Decoded, Out, Asked, Path, Key, Kept;
  std::vector<std::size_t> RawAt;

  // The text that replaces link as ReplaceLinkAt would write it; "" when
  // the link stays. Good until the next call.
  std::string_view TextFor(std::string_view text, TLinkForm form) {
    // A bare fragment stays whatever the page (LocalFormOf gives it back).
    if (!text.empty() && text[0] == '#') return {};
    const std::uint32_t context = ResolvesAgainstWholeBase(text) ? WholeContext() : Folder;
    // Written into room kept from link to link: asked for every link.
    const std::size_t keySize = sizeof context + 1 + text.size();
    if (Key.size() < keySize) Key.resize(keySize);
    std::memcpy(Key.data(), &context, sizeof context);
    Key[sizeof context] = static_cast<char>(form);
    if (!text.empty()) std::memcpy(Key.data() + sizeof context + 1, text.data(), text.size());
    const std::string_view key(Key.data(), keySize);
    TLinkAnswer a;
    if (std::optional<std::string_view> kept = Answers.Answers.Find(key)) {
      a = TLinkAnswer::From(*kept);
    } else {
      const std::string link(text);
      TLocalForm f;
      a = AnswerFor(link, form, f);
      Kept.clear();
      a.AppendTo(Kept);
      a = TLinkAnswer::From(Answers.Answers.Add(key, Kept));
    }
    switch (a.Kind) {
      case TLinkAnswer::TKind::Stays:
        return {};
      case TLinkAnswer::TKind::Text:
        return a.Text;
      case TLinkAnswer::TKind::Stored:
        // Worked out in each page that asks, rather than kept with the
        // answer: a page seldom repeats a link, and a pass keeps an answer
        // for every link of a site.
        if (!BaseFile) BaseFile = std::string(Bodies.Find(WebDir, Base).File);
        if (BaseFile->empty()) return a.Text;
        // In the form the answers keep their targets in, so that the two
        // names' shared beginning is found byte for byte.
        if (!BaseParts) {
          BasePath = ForwardSlashes(*BaseFile);
          BaseParts.emplace(BasePath);
        }
        Path.clear();
        AppendRelativePath(Path, *BaseParts, a.Target, {a.TargetParts, a.PlainTarget, false});
        Path += a.Fragment;
        if (Path == text) return {};
        if (a.AsIs) return Path;
        Asked = Written(Path, text, form);
        return Asked;
      case TLinkAnswer::TKind::Asked:
        break;
    }
    Asked = Written(LinkToLocalFrom(WebDir, Base, std::string(text), false,
                                    form == TLinkForm::FileURL, BaseFile, Bodies, true),
                    text, form);
    return Asked;
  }

 private:
  std::uint32_t WholeContext() {
    if (!Whole) Whole = Answers.Context(WholeBaseKey(Base));
    return *Whole;
  }

  // A link's local form as written: "" when it stays.
  static std::string Written(const std::string& local, std::string_view link, TLinkForm form) {
    if (local.empty() || local == link) return {};
    return scan::LinkForText(local, form == TLinkForm::Sheet ? "()" : "");
  }

  // The answer for link; f holds the texts it names until it is kept.
  TLinkAnswer AnswerFor(const std::string& link, TLinkForm form, TLocalForm& f) {
    TLinkAnswer a;
    f = LocalFormOf(WebDir, Base, link, false, form == TLinkForm::FileURL, Bodies, true);
    if (f.Kind == TLocalForm::TKind::Renamed || !f.Lasting) {
      a.Kind = TLinkAnswer::TKind::Asked;
      return a;
    }
    Asked = Written(f.Local, link, form);
    a.Text = Asked;
    if (f.Kind == TLocalForm::TKind::Stored) {
      a.Kind = TLinkAnswer::TKind::Stored;
      const std::string_view extra = form == TLinkForm::Sheet ? "()" : "";
      std::replace(f.Target.begin(), f.Target.end(), '\\', '/');
      a.AsIs = scan::StaysInLinkText(f.Target, extra) && scan::StaysInLinkText(f.Fragment, extra);
      a.Target = f.Target;
      a.Fragment = f.Fragment;
      const TPathShape shape = ShapeOf(f.Target);
      a.TargetParts = static_cast<std::uint32_t>(shape.Parts);
      a.PlainTarget = shape.Plain;
    } else {
      a.Kind = a.Text.empty() ? TLinkAnswer::TKind::Stays : TLinkAnswer::TKind::Text;
    }
    return a;
  }
};

// The first byte of text at or after from that is one of Bytes; npos when
// none. Values and link texts are short but many: sixteen bytes a step,
// the last step overlapping the one before, and a table below sixteen.
template <char... Bytes>
std::size_t FindAnyIn(std::string_view text, std::size_t from) {
  static constexpr auto kIn = [] {
    std::array<bool, 256> t{};
    ((t[static_cast<unsigned char>(Bytes)] = true), ...);
    return t;
  }();
  std::size_t i = from;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  if (i < n && n - i >= 16) {
    auto block = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      __m128i hit = _mm_setzero_si128();
      ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(Bytes)))), ...);
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };
    for (; i + 16 <= n; i += 16)
      if (const unsigned bits = block(i)) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    if (i == n) return std::string_view::npos;
    const unsigned bits = block(n - 16) >> (16 - (n - i));
    return bits ? i + static_cast<std::size_t>(__builtin_ctz(bits)) : std::string_view::npos;
  }
#endif
  for (; i < n; ++i)
    if (kIn[static_cast<unsigned char>(text[i])]) return i;
  return std::string_view::npos;
}

// A value written back into an attribute, appended to out: "&" and the quote
// around it as references, and without quotes also the blanks and ">" that
// would end it.
void AppendForAttribute(std::string& out, std::string_view value, char quote) {
  // Runs of bytes that stay as they are go in whole.
  std::size_t run = 0;
  if (quote) {
    // Inside quotes only "&" and the quote itself need a reference.
    auto next = [&](std::size_t from) {
      return quote == '"' ? FindAnyIn<'&', '"'>(value, from) : FindAnyIn<'&', '\''>(value, from);
    };
    for (std::size_t i = next(0); i != std::string_view::npos; i = next(i + 1)) {
      out.append(value, run, i - run);
      run = i + 1;
      out += value[i] == '&' ? "&amp;" : quote == '"' ? "&quot;" : "&#39;";
    }
    out.append(value, run, std::string_view::npos);
    return;
  }
  // The bytes that may need a reference without quotes.
  static const auto kMaybe = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("&\"' \t\n\r>")) t[c] = true;
    return t;
  }();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (!kMaybe[static_cast<unsigned char>(c)]) continue;
    const char* reference = nullptr;
    std::string numeric;
    if (c == '&') {
      reference = "&amp;";
    } else if (c == '"') {
      reference = "&quot;";
    } else if (c == '\'') {
      reference = "&#39;";
    } else {
      numeric = "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
    }
    out.append(value, run, i - run);
    run = i + 1;
    out += reference ? std::string_view(reference) : std::string_view(numeric);
  }
  out.append(value, run, std::string_view::npos);
}

std::string EncodeForAttribute(std::string_view value, char quote) {
  std::string out;
  out.reserve(value.size() + 8);
  AppendForAttribute(out, value, quote);
  return out;
}

bool HoldsMarkupByte(std::string_view text) {
  return FindAnyIn<'<', '>', '"', '\'', '\0'>(text, 0) != std::string_view::npos;
}

// Replaces each URL in page's bytes [at, at + length) by its new text. In an
// attribute value the URLs are read with their character references decoded
// and the new text is encoded for the value's quote; style-sheet text inside
// a style element is taken as it is. The bytes between the URLs stay.
void RewriteURLsIn(std::string& page, std::size_t at, std::size_t length, TValueKind kind,
                   TLinkForm form, bool attribute, char quote, TPageRewrite& rewrite) {
  // Read in place: nothing changes the page before the end.
  const std::string_view raw(page.data() + at, length);
  std::string& decoded = rewrite.Decoded;
  std::vector<std::size_t>& rawAt = rewrite.RawAt;  // empty: the text is raw itself
  decoded.clear();
  rawAt.clear();
  if (attribute && raw.find('&') != std::string::npos) {
    DecodeInto(raw, decoded, &rawAt);
  } else if (kind == TValueKind::Sheet) {
    decoded = raw;  // the style-sheet reader wants its text to end
  }
  const std::string_view text =
      rawAt.empty() && kind != TValueKind::Sheet ? raw : std::string_view(decoded);
  auto from = [&](std::size_t i) { return rawAt.empty() ? i : rawAt[i]; };

  std::string& out = rewrite.Out;
  out.clear();
  std::size_t done = 0;  // raw bytes taken into out so far
  bool changed = false;
  auto take = [&](std::size_t b, std::size_t n) {
    const std::string_view local = rewrite.TextFor(text.substr(b, n), form);
    if (local.empty()) return;
    out.append(raw, done, from(b) - done);
    if (attribute)
      AppendForAttribute(out, local, quote);
    else
      out += local;
    done = from(b + n);
    changed = true;
  };
  if (kind == TValueKind::Link) {
    take(0, text.size());
  } else if (kind == TValueKind::Srcset) {
    for (const TTextSpan& url : SrcsetURLs(text)) take(url.At, url.Length);
  } else {
    for (std::size_t pos = 0;;) {
      TCSSReference ref;
      if (!FindCSSReference(decoded.c_str() + pos, ref)) break;
      const std::size_t b = static_cast<std::size_t>(ref.Start - decoded.c_str());
      // A value without its end runs into the rules after it.
      if (!ref.Closed) {
        pos = b;
        continue;
      }
      take(b, ref.Length);
      pos = b + ref.Length;
    }
  }
  if (!changed) return;
  out.append(raw, done, std::string::npos);
  if (out != raw) rewrite.Changed = true;
  if (rewrite.Held) {
    // The tag and comment searches of the walk pass over the bytes of a
    // double-quoted value alike whatever they are, as long as neither form
    // holds a byte those searches stop at. Style-sheet text lies past its
    // tag, and LocaliseTagAtOnce judges it.
    if (attribute && (quote != '"' || HoldsMarkupByte(raw) || HoldsMarkupByte(out)))
      rewrite.Unseen = false;
    rewrite.Held->push_back({at, length, rewrite.HeldText.size(), out.size()});
    rewrite.HeldText += out;
    return;
  }
  rewrite.InPlace = true;
  if (rewrite.Edits) rewrite.Edits->push_back({at, std::string(raw), out});
  page.replace(at, length, out);
}

// Rewrites a found attribute value in place unless its closing quote is
// missing (it would then run to the end of the page).
void RewriteValue(std::string& page, const TAttrSpan& v, TPageRewrite& rewrite, TLinkForm form,
                  TValueKind kind = TValueKind::Link) {
  if (!v.Closed) return;
  RewriteURLsIn(page, Offset(page, v.Start), v.Length, kind, form, true, v.Quote, rewrite);
}

// The rule of a tag by its name: a tag meets a rule's name only when its
// name token (up to a blank or the end) is that name, ignoring case, so at
// most one rule can apply to it, and the walk asks only that one. first:
// the rule's first attribute found is rewritten; else every one is.
struct TRuleOfTag {
  std::string_view Name;
  const TLinkRule* Rule = nullptr;  // none: the anchor or the meta refresh
  bool First = false;
  // What a tag of this name is asked in one pass (LocaliseTagAtOnce): the
  // attributes rewritten as links, with their kinds, and "style" last.
  std::vector<std::string_view> Names;
  std::vector<TValueKind> Kinds;
};

const TRuleOfTag* RuleOfTag(const char* tag) {
  struct TTable {
    std::vector<TRuleOfTag> Rules;
    std::array<std::vector<const TRuleOfTag*>, 26> ByLetter;  // by the name's first letter
    std::size_t Longest = 0;
  };
  static const TTable table = [] {
    TTable t;
    t.Rules = {{"a", nullptr, true, {"href"}, {TValueKind::Link}}, {"meta", nullptr, true, {}, {}}};
    for (const TLinkRule& r : FirstHitRulesAfterMeta())
      t.Rules.push_back({r.Tag, &r, true, {r.Attributes[0].Name}, {r.Attributes[0].Kind}});
    for (const TLinkRule& r : GroupRules()) {
      TRuleOfTag rule{r.Tag, &r, false, {}, {}};
      for (const TLinkAttribute& a : r.Attributes) {
        rule.Names.push_back(a.Name);
        rule.Kinds.push_back(a.Kind);
      }
      t.Rules.push_back(std::move(rule));
    }
    for (TRuleOfTag& r : t.Rules) {
      r.Names.push_back("style");
      // One pass over a tag finds at most kMaxNamesAtOnce names.
      if (r.Names.size() > kMaxNamesAtOnce)
        throw std::logic_error("a link rule has too many names");
    }
    for (const TRuleOfTag& r : t.Rules) {
      t.ByLetter[static_cast<std::size_t>(r.Name[0] - 'a')].push_back(&r);
      t.Longest = std::max(t.Longest, r.Name.size());
    }
    return t;
  }();
  // A byte that folds onto a letter is that letter; the rest match no name.
  const unsigned first = (static_cast<unsigned char>(tag[0]) | 0x20u) - 'a';
  if (first >= 26) return nullptr;
  // The names are letters alone: a name token holding anything else (up to
  // a blank or the end) is none of them.
  std::size_t n = 1;
  for (; IsLetter(tag[n]); ++n)
    if (n == table.Longest) return nullptr;
  if (tag[n] && !IsBlank(tag[n])) return nullptr;
  for (const TRuleOfTag* r : table.ByLetter[first])
    if (r->Name.size() == n && StartsWithIC(tag, r->Name)) return r;
  return nullptr;
}

// Rewrites the links of the tag at index: its URL attributes, the url()
// references of its style attribute and, for a style element, of its text.
// Each lookup starts again at the tag: a rewrite made in place changes only
// bytes after it, but may change what a later lookup of the tag meets.
void LocaliseTagByName(std::string& page, std::size_t index, TPageRewrite& rewrite) {
  TAttrSpan v;
  auto at = [&] { return page.c_str() + index; };
  auto rules = [&] {
    const TRuleOfTag* r = RuleOfTag(at());
    if (!r) return;
    if (!r->Rule) {
      if (r->Name == "a") {
        if (FindAttribute("a", "href", at(), v))
          RewriteValue(page, v, rewrite, TLinkForm::Relative);
      } else if (FindMetaRefresh(at(), v)) {
        RewriteValue(page, v, rewrite, TLinkForm::FileURL);
      }
      return;
    }
    const TLinkRule& rule = *r->Rule;
    if (r->First) {
      if (FindAttribute(rule.Tag, rule.Attributes[0].Name, at(), v))
        RewriteValue(page, v, rewrite, TLinkForm::Relative);
      return;
    }
    for (const TLinkAttribute& attribute : rule.Attributes) {
      if (FindAttribute(rule.Tag, attribute.Name, at(), v))
        RewriteValue(page, v, rewrite, TLinkForm::Relative, attribute.Kind);
    }
  };
  rules();
  if (FindAnyTagAttribute("style", at(), v))
    RewriteValue(page, v, rewrite, TLinkForm::Sheet, TValueKind::Sheet);
  const std::string_view sheet = StyleElementText(at());
  if (!sheet.empty())
    RewriteURLsIn(page, Offset(page, sheet.data()), sheet.size(), TValueKind::Sheet,
                  TLinkForm::Sheet, false, 0, rewrite);
}

// LocaliseTagByName for a walk that holds its rewrites back: the page stays
// as it is while the tag is read, so one pass over the tag finds every value
// the lookups one by one would find.
void LocaliseTagAtOnce(std::string& page, std::size_t index, TPageRewrite& rewrite) {
  const char* tag = page.c_str() + index;
  if (const TRuleOfTag* r = RuleOfTag(tag)) {
    TAttrSpan v[kMaxNamesAtOnce];
    const std::size_t style = r->Names.size() - 1;
    const unsigned found = FindAttributesFrom(tag + r->Name.size(), r->Names.data(), style + 1, v);
    TAttrSpan refresh;
    if (!r->Rule && r->Name == "meta" && FindMetaRefresh(tag, refresh))
      RewriteValue(page, refresh, rewrite, TLinkForm::FileURL);
    for (std::size_t i = 0; i < style; ++i)
      if (found & (1u << i)) RewriteValue(page, v[i], rewrite, TLinkForm::Relative, r->Kinds[i]);
    if (found & (1u << style))
      RewriteValue(page, v[style], rewrite, TLinkForm::Sheet, TValueKind::Sheet);
  } else {
    TAttrSpan v;
    if (FindAnyTagAttribute("style", tag, v))
      RewriteValue(page, v, rewrite, TLinkForm::Sheet, TValueKind::Sheet);
  }
  const std::string_view sheet = StyleElementText(tag);
  if (sheet.empty()) return;
  const std::size_t mark = rewrite.Held->size();
  RewriteURLsIn(page, Offset(page, sheet.data()), sheet.size(), TValueKind::Sheet, TLinkForm::Sheet,
                false, 0, rewrite);
  if (rewrite.Held->size() == mark) return;
  // After this tag the walk reads on only to the next "<". While neither the
  // tag, its style sheet nor the sheet's new text holds one (or a zero byte,
  // where that search stops too), the next tag lies past the sheet and no
  // search of the walk can tell the held rewrite from one made in place,
  // whatever quotes the sheet holds.
  const THeldEdit& e = rewrite.Held->back();
  const std::string_view now(rewrite.HeldText.data() + e.NewAt, e.NewLength);
  const std::size_t read = static_cast<std::size_t>(sheet.data() + sheet.size() - tag);
  if (std::memchr(tag, '<', read) || now.find('<') != std::string_view::npos ||
      now.find('\0') != std::string_view::npos)
    rewrite.Unseen = false;
}

void LocaliseTag(std::string& page, std::size_t index, TPageRewrite& rewrite) {
  if (rewrite.Held)
    LocaliseTagAtOnce(page, index, rewrite);
  else
    LocaliseTagByName(page, index, rewrite);
}

// The rewrites held back so far (all of them lie before the tag being
// read, unless End says otherwise), their effect on the page's length, and
// where the last of them ends.
struct THeldRun {
  std::ptrdiff_t Delta = 0;
  std::size_t End = 0;

  // Takes the rewrites of one tag, held[mark] on: each is reported where the
  // page, rewritten in place, would have had it then, behind the rewrites of
  // the earlier tags and of this tag's earlier ones before it.
  void Take(const std::string& page, const std::vector<THeldEdit>& held,
            const std::string& heldText, std::size_t mark, std::vector<TTextEdit>* edits) {
    const std::ptrdiff_t earlierTags = Delta;
    for (std::size_t k = mark; k < held.size(); ++k) {
      const THeldEdit& e = held[k];
      if (edits) {
        std::ptrdiff_t before = earlierTags;
        for (std::size_t m = mark; m < k; ++m)
          if (held[m].At < e.At)
            before += static_cast<std::ptrdiff_t>(held[m].NewLength) -
                      static_cast<std::ptrdiff_t>(held[m].Length);
        edits->push_back({static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e.At) + before),
                          page.substr(e.At, e.Length), heldText.substr(e.NewAt, e.NewLength)});
      }
      Delta += static_cast<std::ptrdiff_t>(e.NewLength) - static_cast<std::ptrdiff_t>(e.Length);
      End = std::max(End, e.At + e.Length);
    }
  }

  // Makes the held rewrites in the page, in one pass; gives where index
  // (which no rewrite spans) lies in the rewritten page.
  std::size_t Make(std::string& page, std::vector<THeldEdit>& held, std::string& heldText,
                   std::size_t index) {
    if (held.empty()) return index;
    std::sort(held.begin(), held.end(),
              [](const THeldEdit& a, const THeldEdit& b) { return a.At < b.At; });
    std::string out;
    out.reserve(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(page.size()) + Delta));
    std::size_t from = 0;
    std::size_t moved = index;
    for (const THeldEdit& e : held) {
      out.append(page, from, e.At - from);
      out.append(heldText, e.NewAt, e.NewLength);
      from = e.At + e.Length;
      if (from <= index) moved = moved - e.Length + e.NewLength;
    }
    out.append(page, from, std::string::npos);
    page.swap(out);
    held.clear();
    heldText.clear();
    Delta = 0;
    End = 0;
    return moved;
  }
};

void Insert(std::string& page, std::size_t at, const std::string& text,
            std::vector<TTextEdit>* edits) {
  page.insert(at, text);
  if (edits) edits->push_back({at, {}, text});
}

}  // namespace

// Whether the walk for base tags below could stop at one: "base" in any
// case, followed by what ends a tag's name, where the walk reads a name.
// It reads one after "<", and where what it passes over ends: a comment
// ("-->", or the "<!--" of one never closed) or an inline script
// ("</script>", or the "<script" of one never closed), so after "<", ">",
// "-" or "t". Most pages have none, and a look at each "b" costs far less
// than the walk.
bool html_detail::MayHoldBaseTag(const std::string& page) {
  const char* const begin = page.c_str();
  const char* const end = begin + page.size();
  for (const char* p = begin;; ++p) {
    p = scan::FindAnyOf(p, 'b', 'B');
    if (p == end) return false;
    if (p == begin || *p == '\0') continue;
    const char before = p[-1];
    if ((before == '<' || before == '>' || before == '-' || before == 't') &&
        scan::StartsWithIC(p, "base") && (IsBlank(p[4]) || p[4] == '>' || p[4] == '\0'))
      return true;
  }
}

namespace {

std::string InsertBaseImpl(std::string& page, const std::string& url, bool asMarker,
                           std::vector<TTextEdit>* edits) {
  // The walk stops only at base tags (and at markers), where every tag
  // would cost a look at its name here.
  const bool mayHold = html_detail::MayHoldBaseTag(page);
  for (std::size_t i = 0; mayHold && FindNextTagAt(page, i, "base"); ++i) {
    const char* p = page.c_str() + i;
    TAttrSpan v;
    if (FindAttribute("base", "href", p, v)) {
      const std::string href = DecodeCharRefs(std::string(v.Start, v.Length));
      if (asMarker) {
        std::size_t open = Offset(page, p);  // just after the tag's "<"
        std::size_t close = Offset(page, FindTagEnd(p));
        Insert(page, close, "--", edits);
        Insert(page, open, "!--Tv", edits);
      }
      // A relative base ("/", very common) means nothing without the page's
      // own address; resolved, it can serve as the base of the page's links.
      return url.empty() ? href : ResolveURL(url, href);
    }
  }
  if (url.empty()) return {};
  std::size_t at = BaseInsertPosition(page);
  if (at == std::string::npos) return {};
  const std::string quoted = QuoteSafe(url);
  Insert(
      page, at,
      asMarker ? "\n<!--TvBASE HREF=\"" + quoted + "\"-->\n" : "\n<BASE HREF=\"" + quoted + "\">\n",
      edits);
  return url;
}

}  // namespace

std::string InsertBase(std::string& page, const std::string& url, bool asMarker) {
  return InsertBaseImpl(page, url, asMarker, nullptr);
}

void TStoredBodies::UseMirror(const std::string& webDir) {
  // A pass works in one mirror: the answers are kept for that mirror.
  if (webDir == WebDir) return;
  Known.Clear();
  Missing = {};
  Links.reset();
  WebDir = webDir;
}

TStoredBodies::TBody TStoredBodies::Find(const std::string& webDir, std::string_view url) {
  UseMirror(webDir);
  auto bodyOf = [](std::string_view kept) { return TBody{kept.substr(1), kept[0] == '1'}; };
  if (std::optional<std::string_view> kept = Known.Find(url)) return bodyOf(*kept);
  TStoredFile stored = FindStoredFile(webDir, url, "Data", &Missing);
  Unkept = stored.Exists ? "1" : "0";
  Unkept += stored.Path;
  if (url.size() > kMaxKeptURL) return bodyOf(Unkept);
  // The link answers keep copies of what they took from here.
  if (Known.Bytes() >= kMaxKnownBytes) Known.Clear();
  return bodyOf(Known.Add(url, Unkept));
}

TStoredBodies::TLinkAnswers& TStoredBodies::LinkAnswers(const std::string& webDir) {
  UseMirror(webDir);
  // Asked as a page's rewrite starts, which is when the answers may go.
  if (!Links || Links->Full()) Links = std::make_unique<TLinkAnswers>();
  return *Links;
}

std::string LinkToLocal(const std::string& webDir, const std::string& pageURL,
                        const std::string& link, bool force, bool asFileURL,
                        TStoredBodies* bodies) {
  TStoredBodies own;
  std::optional<std::string> pageFile;
  return LinkToLocalFrom(webDir, pageURL, link, force, asFileURL, pageFile, bodies ? *bodies : own);
}

std::string AbsoluteLink(const std::string& webDir, const std::string& pageURL,
                         const std::string& link) {
  if (!ParseURL(link).Scheme.empty()) return {};
  const std::string normal = NormaliseURL(link);
  if (normal.empty() || NamesStoredBody(normal)) return {};
  // Resolving drops the fragment; the link would then land at the top of
  // the page instead of the place it names.
  const std::size_t hash = link.find('#');
  return ResolveURL(pageURL, link) + (hash == std::string::npos ? "" : link.substr(hash));
}

void ReplaceLinkAt(std::string& page, std::size_t index, const std::string& webDir,
                   const std::string& pageURL, const std::string& link, bool asFileURL) {
  const std::string decoded = DecodeCharRefs(link);
  std::string local = LinkToLocal(webDir, pageURL, decoded, false, asFileURL);
  if (local.empty()) local = AbsoluteLink(webDir, pageURL, decoded);
  if (local.empty() || local == decoded || index > page.size()) return;
  page.replace(index, std::min(link.size(), page.size() - index),
               EncodeForAttribute(scan::LinkForText(local), '"'));
}

namespace {

// What a rewrite did to its page: nothing, something, or something that may
// have given the page back as it was (TPageRewrite::InPlace).
enum class TPageChange { None, Changed, Unsure };

TPageChange LocaliseText(std::string& page, const std::string& pageURL, const std::string& webDir,
                         const std::atomic<bool>& abort, const TProcessMessages& processMessages,
                         std::vector<TTextEdit>* edits, TStoredBodies* bodies, bool holdBack) {
  TStoredBodies own;
  TStoredBodies& known = bodies ? *bodies : own;
  // A page saved with a marker of the base it had on the web gets a real base
  // element pointing at that base's stored body, and its links resolve
  // against that base.
  std::string base = pageURL;
  bool baseInserted = false;
  std::size_t index = 0;
  for (int n = 0; n < 10 && FindNextTagAt(page, index); ++n) {
    const std::string href = DecodeCharRefs(GetTagAttributeAt("Tvbase", "href", page, index, true));
    if (!href.empty()) {
      base = ResolveURL(pageURL, href);
      const std::size_t size = page.size();
      InsertBaseImpl(page, LinkToLocal(webDir, pageURL, href, true, true, &known), false, edits);
      // No rewrite of the walk reaches into the inserted element.
      baseInserted = page.size() != size;
      break;
    }
  }

  // Made in place, each rewrite would move the rest of the page, for every
  // link: a tag's rewrites are held back instead and made in one pass at the
  // end. The walk reads the page as it was; that is the page as rewritten as
  // far as every search of the walk can tell, while each held rewrite lies in
  // a double-quoted value or in style-sheet text, holds no byte a search
  // stops at, and lies before the tag being read. A tag whose rewrites are
  // not so is rewritten in place, after the rewrites held until then.
  TPageRewrite rewrite(webDir, base, edits, known);
  std::vector<THeldEdit> held;
  // Room for the rewrites of a page of links, made once; bounded, as a huge
  // page with few links would otherwise hold half its size again for nothing.
  held.reserve(64);
  rewrite.HeldText.reserve(std::min<std::size_t>(page.size() / 2, 64 * 1024));
  THeldRun run;
  index = 0;
  for (long count = 1; FindNextTagAt(page, index); ++count) {
    if (count % 100 == 0) {
      if (processMessages) processMessages();
      if (abort.load()) break;
    }
    if (run.End > index) index = run.Make(page, held, rewrite.HeldText, index);
    const std::size_t mark = held.size();
    rewrite.Held = holdBack ? &held : nullptr;
    rewrite.Unseen = holdBack;
    LocaliseTag(page, index, rewrite);
    rewrite.Held = nullptr;
    if (!holdBack) continue;
    if (rewrite.Unseen) {
      run.Take(page, held, rewrite.HeldText, mark, edits);
    } else {
      held.resize(mark);
      index = run.Make(page, held, rewrite.HeldText, index);
      LocaliseTag(page, index, rewrite);
    }
  }
  run.Make(page, held, rewrite.HeldText, index);
  if (baseInserted) return TPageChange::Changed;
  if (!rewrite.Changed) return TPageChange::None;
  return rewrite.InPlace ? TPageChange::Unsure : TPageChange::Changed;
}

}  // namespace

void LocaliseHTMLText(std::string& page, const std::string& pageURL, const std::string& webDir,
                      const std::atomic<bool>& abort, const TProcessMessages& processMessages,
                      std::vector<TTextEdit>* edits, TStoredBodies* bodies) {
  LocaliseText(page, pageURL, webDir, abort, processMessages, edits, bodies, true);
}

void html_detail::LocaliseHTMLTextInPlace(std::string& page, const std::string& pageURL,
                                          const std::string& webDir, const std::atomic<bool>& abort,
                                          const TProcessMessages& processMessages,
                                          std::vector<TTextEdit>* edits, TStoredBodies* bodies) {
  LocaliseText(page, pageURL, webDir, abort, processMessages, edits, bodies, false);
}

void LocaliseHTMLFile(const std::string& pageURL, const std::string& webDir,
                      const std::atomic<bool>& abort, const TProcessMessages& processMessages,
                      TStoredBodies* bodies) {
  TStoredBodies own;
  TStoredBodies& known = bodies ? *bodies : own;
  const TStoredBodies::TBody stored = known.Find(webDir, pageURL);
  if (!stored.Stored) return;
  const std::string file(stored.File);
  TFileSeen seen;
  std::string page = ReadFileString(file, seen, kMaxRewrittenFile);
  if (page.empty()) return;
  const std::size_t size = page.size();
  const TPageChange change =
      LocaliseText(page, pageURL, webDir, abort, processMessages, nullptr, &known, true);
  // A copy already localised stays untouched: a second pass writes nothing.
  // The rewrites tell whether the page changed, without a copy to compare
  // with, except when a tag's were made one after another in place.
  if (change == TPageChange::None) return;
  if (change == TPageChange::Unsure && page.size() == size) {
    TFileSeen again;
    if (page == ReadFileString(file, again, kMaxRewrittenFile)) return;
  }
  WriteFileString(file, page, seen);
}

}  // namespace qv
