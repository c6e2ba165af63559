/*
 * Checks ValidateURI, which parses text as a request URI and then accepts only the http and https
 * schemes, and ParseRequestURI, which splits a URI into lowercased scheme, unescaped userinfo and
 * path, host with port, and raw query.
 */
#include "pkg/utils/uri.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

TEST(ValidateURITest, SchemesAndParseErrors) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"http://h/metrics", ""},
      {"https://user:pw@h:9100/metrics?x=1", ""},
      {"HTTPS://h/metrics", ""},
      {"HtTp://[fe80::1%25en0]:80/", ""},
      {"http:opaque", ""},
      {"http://h", ""},
      {"http://h/a#frag", ""},
      {"ftp://host/x", "unsupported scheme: ftp"},
      {"/metrics", "unsupported scheme: "},
      {"*", "unsupported scheme: "},
      {"mailto:a@b", "unsupported scheme: mailto"},
      {"foo", "invalid URI format: parse \"foo\": invalid URI for request"},
      {"h:80", "unsupported scheme: h"},
      {"1http://h/", "invalid URI format: parse \"1http://h/\": invalid URI for request"},
      {"://h/", "invalid URI format: parse \"://h/\": missing protocol scheme"},
      {"http://h:x/", "invalid URI format: parse \"http://h:x/\": invalid port \":x\" after host"},
      {"http://[::1/", "invalid URI format: parse \"http://[::1/\": missing ']' in host"},
      {"http://h/%zz", "invalid URI format: parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h/%4", "invalid URI format: parse \"http://h/%4\": invalid URL escape \"%4\""},
      {"http://h%41/", "invalid URI format: parse \"http://h%41/\": invalid URL escape \"%41\""},
      {"http://h{x}/",
       "invalid URI format: parse \"http://h{x}/\": invalid character \"{\" in host name"},
      {"http://a b@h/", "invalid URI format: parse \"http://a b@h/\": net/url: invalid userinfo"},
      {"http://h/\n",
       "invalid URI format: parse \"http://h/\\n\": net/url: invalid control character in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const errors::Status got = ValidateURI(c.text);
    // An absent error compares as the empty string, which rows use to mean the URI is accepted.
    EXPECT_EQ(got ? got->Message() : "", c.error);
  }
}

TEST(ParseRequestURITest, Parts) {
  // Scheme lowercased, %41 unescaped in userinfo, host keeping its port, %20 unescaped in the
  // path, query left raw.
  auto uri = ParseRequestURI("HTTP://u%41:p@Host:80/a%20b?q=1");
  ASSERT_TRUE(uri.has_value()) << uri.error().Message();
  EXPECT_EQ(uri->scheme, "http");
  EXPECT_EQ(uri->userinfo, "uA:p");
  EXPECT_EQ(uri->host, "Host:80");
  EXPECT_EQ(uri->path, "/a b");
  EXPECT_EQ(uri->raw_query, "q=1");
}

}  // namespace
}  // namespace utils
