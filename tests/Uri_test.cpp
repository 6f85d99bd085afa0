/*
 * Pins down the URI code with tables of texts and expected results. Parsing, turning a URI into an
 * address the HTTP client can use, and resolving a reference against a base are checked apart,
 * since a text may pass the first and still be refused by the second. The escaping helpers work on
 * plain strings and need no parsed URI.
 */
#include "Uri.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(UriTest, ParsesValidReferencesAndRejectsBrokenOnes) {
  struct Case {
    const char* text;
    bool parses;
  };
  // Only the syntax counts here. The bracketed host with nine groups fails because IPv6 has eight,
  // while `::` may stand for the groups left out. Escapes need two hex digits, so both `%2` and
  // `%zz` fail.
  const Case cases[] = {
      {"http://127.0.0.1:8080/tsw/QL4271GetSNMeta?sn=0X1A2B3C4D", true},
      {"https://www.tamsenorworks.com/", true},
      {"http://[::1]:80/a", true},
      {"http://[fe80::1:2:3]/a", true},
      {"http:///tsw/x", true},  // parses, but names no host
      {"/relative/path?q=1#frag", true},
      {"../x", true},
      {"http://host/a%20b", true},
      {"http://host/a b", false},
      {"http://host/a\"b", false},
      {"http://host/a%2", false},
      {"http://host/a%zz", false},
      {"http://host/{x}", false},
      {"http://ho st/", false},
      {"http://[::1/x", false},
      {"http://[1:2:3:4:5:6:7:8:9]/", false},
      {"http://host:80a/", false},
      {"1http://host/", false},
      {"http://host/\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Uri::parse(c.text).has_value(), c.parses) << c.text;
  }
}

TEST(UriTest, GivesTheBackendFormOrNothing) {
  struct Case {
    const char* text;
    const char* expected;  // scheme|host|port|target, or "" for no usable address
  };
  // The scheme and host come out in lower case, user info and fragment are dropped, and IPv6 hosts
  // lose their brackets. A missing or empty port becomes 80 or 443 by scheme, and an empty path
  // becomes "/". Ports 0 and 65536 lie just outside the usable range.
  const Case cases[] = {
      {"http://host:8080/tsw/Q?sn=0X1", "http|host|8080|/tsw/Q?sn=0X1"},
      {"HTTPS://WWW.Example.COM", "https|www.example.com|443|/"},
      {"http://user:pw@127.0.0.1/x", "http|127.0.0.1|80|/x"},
      {"http://[::1]:81/x#frag", "http|::1|81|/x"},
      {"http://host:/x", "http|host|80|/x"},
      {"http:///tsw/x", ""},
      {"http://a%20b/x", ""},
      {"http://host_name/x", ""},
      {"http://host:0/", ""},
      {"http://host:65536/", ""},
      {"ftp://host/", ""},
      {"/just/a/path", ""},
  };
  for (const Case& c : cases) {
    std::optional<Uri> uri = Uri::parse(c.text);
    // The refused texts must parse as well, so that an empty result can come only from toHttpUrl.
    ASSERT_TRUE(uri) << c.text;
    std::optional<HttpUrl> url = uri->toHttpUrl();
    std::string got = url ? url->scheme + "|" + url->host + "|" + std::to_string(url->port) + "|" +
                                url->target
                          : "";
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// The examples of RFC 3986 section 5.4.
TEST(UriTest, ResolvesReferencesAsTheRfcExamplesDo) {
  const Uri base = *Uri::parse("http://a/b/c/d;p?q");
  // A relative path replaces what follows the base's last slash: `../g` is joined to `/b/c/` and
  // gives `/b/g`. Steps above the root are dropped, so `../../../g` gives `/g`. An empty reference
  // keeps the base's query, while `?y` replaces it.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},     {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},   {"..", "http://a/b/"},
      {"../g", "http://a/b/g"}, {"../..", "http://a/"},
      {"../../g", "http://a/g"}, {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},   {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"}, {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"}, {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [reference, expected] : cases) {
    std::optional<Uri> parsed = Uri::parse(reference);
    ASSERT_TRUE(parsed) << reference;
    EXPECT_EQ(Uri::resolve(base, *parsed).toString(), expected) << reference;
  }
}

TEST(UriTest, EncodesAQueryValueByteByByte) {
  EXPECT_EQ(Uri::encodeQueryValue("0X1A2B3C4D"), "0X1A2B3C4D");
  EXPECT_EQ(Uri::encodeQueryValue("a-._~z"), "a-._~z");
  // A blank becomes %20 rather than a plus sign, and a literal plus is escaped, so the two stay
  // distinct.
  EXPECT_EQ(Uri::encodeQueryValue("0X 1\t2&3#4=5+6/7?8%"), "0X%201%092%263%234%3D5%2B6%2F7%3F8%25");
  EXPECT_EQ(Uri::encodeQueryValue("\xC3\xA9"), "%C3%A9");
}

TEST(UriTest, EscapesBlanksInTheWholeAddress) {
  // Just the blank and the tab change; the delimiters stay, because the input is a whole address
  // and not a single value.
  EXPECT_EQ(Uri::escapeBlanks("http://a b/\tc?d e"), "http://a%20b/%09c?d%20e");
}

}  // namespace
}  // namespace ql
