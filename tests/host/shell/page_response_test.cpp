/*
 * Asks serve_page_request for page addresses and compares status, body and headers with what a web
 * view should get. Good addresses are answered from a table of files built into the program, whose
 * unpacked bytes must equal the fixture files on disk. Refused addresses and a damaged entry must
 * still carry the content policy the caller passed in.
 */
#include "shell/page_response.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kelo::generated {
// The extern is needed because a const at namespace scope is otherwise private to its own source
// file.
extern const shell::AssetTable fixture_page;
}

namespace kelo::shell {
namespace {

constexpr const char* kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'";

// Gives the first header with exactly this name. The marker for a missing one keeps it apart from
// a header that is present but empty.
std::string header(const PageResponse& response, const std::string& name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

std::string source_file(const std::string& relative) {
  // Binary mode keeps line endings unchanged for the byte comparison. A file that cannot be opened
  // reads as empty text. The relative path brings its own leading slash.
  std::ifstream in(std::string(KELO_FIXTURE_PAGE) + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PageResponse, ServesTheCarriedFilesByteForByteWithTheirTypes) {
  struct Case {
    const char* uri;
    const char* file;
    const char* type;
  };
  // An empty path and "/" both mean the index page. The query and fragment are cut before the
  // lookup, so "/assets/app.js?v=1#top" finds "/assets/app.js".
  const Case cases[] = {
      {"kelo://localhost/index.html", "/index.html", "text/html; charset=utf-8"},
      {"kelo://localhost/", "/index.html", "text/html; charset=utf-8"},
      {"kelo://localhost", "/index.html", "text/html; charset=utf-8"},
      {"kelo://localhost/assets/app.css", "/assets/app.css", "text/css; charset=utf-8"},
      {"kelo://localhost/assets/app.js?v=1#top", "/assets/app.js", "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    PageResponse response = serve_page_request(generated::fixture_page, c.uri, kPolicy);
    EXPECT_EQ(response.status, 200) << c.uri;
    EXPECT_EQ(response.body, source_file(c.file)) << c.uri;
    EXPECT_EQ(response.content_type, c.type) << c.uri;
    // nosniff refuses a style sheet whose type is not in the headers.
    EXPECT_EQ(header(response, "Content-Type"), c.type) << c.uri;
  }
}

TEST(PageResponse, EveryAnswerCarriesThePolicyIncludingRefusals) {
  // Paths with ".." are refused even where resolving them would lead to the index page.
  // "localhostile" begins with "localhost", so comparing just the start of the host would let it
  // through.
  const char* uris[] = {
      "kelo://localhost/index.html",    "kelo://localhost/missing.js",           "kelo://localhost/assets/",
      "kelo://localhost/../index.html", "kelo://localhost/assets/../index.html", "kelo://elsewhere/index.html",
      "kelo://localhostile/index.html", "https://localhost/index.html",
  };
  for (const char* uri : uris) {
    PageResponse response = serve_page_request(generated::fixture_page, uri, kPolicy);
    EXPECT_EQ(header(response, "Content-Security-Policy"), kPolicy) << uri;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << uri;
    // The one address in the list that is served. Wrapping it in std::string compares the text,
    // not the pointers.
    if (std::string(uri) != "kelo://localhost/index.html") {
      EXPECT_EQ(response.status, 404) << uri;
      EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8") << uri;
    }
  }
}

TEST(PageResponse, ADamagedCarriedFileIsAnErrorNotAPartialPage) {
  const unsigned char garbage[] = {1, 2, 3, 4};
  // The entry promises 100 bytes after unpacking, but its four stored bytes do not unpack to that.
  const EmbeddedFile files[] = {{"/index.html", "text/html; charset=utf-8", garbage, sizeof garbage, 100}};
  PageResponse response = serve_page_request(AssetTable{files, 1}, "kelo://localhost/index.html", kPolicy);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "carried page file /index.html is damaged");
  EXPECT_EQ(header(response, "Content-Security-Policy"), kPolicy);
}

TEST(Assets, TheCarriedFilesAreCompressed) {
  // A file that compresses well must be stored smaller than it is.
  const EmbeddedFile* html = find_asset(generated::fixture_page, "/index.html");
  // ASSERT ends the test here on null, before the pointer is used below.
  ASSERT_NE(html, nullptr);
  EXPECT_LT(html->size, html->original_size);
  EXPECT_EQ(find_asset(generated::fixture_page, "/nothing"), nullptr);
}

}  // namespace
}  // namespace kelo::shell
