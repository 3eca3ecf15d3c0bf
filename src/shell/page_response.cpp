/*
 * Turns a page URI into a lookup path, finds the embedded asset and unpacks it, with failures
 * going through the same response builder as successes so they carry the same headers.
 */
#include "shell/page_response.h"

#include "shell/app_config.h"

namespace kelo::shell {

namespace {

PageResponse make(int status, std::string content_type, std::string body, std::string_view csp) {
  PageResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  // Reads the type back from the response because the parameter was moved from above.
  response.headers = {
      {"Content-Type", response.content_type},
      {"Content-Security-Policy", std::string(csp)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-cache"},
  };
  return response;
}

// "kelo://localhost/assets/a.js?x#y" -> "/assets/a.js"; empty when the URI is
// not under the page origin.
std::string page_path(std::string_view uri) {
  const std::string_view origin = kPageOrigin;
  if (!uri.starts_with(origin)) return {};
  uri.remove_prefix(origin.size());
  if (!uri.empty() && uri.front() != '/') return {};  // e.g. kelo://localhostile/
  // Without a query or fragment the search gives npos, so substr keeps everything. Cutting first
  // lets "/?x" become "/" and reach the index page below.
  uri = uri.substr(0, uri.find_first_of("?#"));
  if (uri.empty() || uri == "/") return "/index.html";
  return std::string(uri);
}

}  // namespace

PageResponse serve_page_request(const AssetTable& table, std::string_view uri, std::string_view csp) {
  const std::string path = page_path(uri);
  // An empty path skips the lookup and shares the 404 of an unknown asset.
  const EmbeddedFile* file = path.empty() ? nullptr : find_asset(table, path);
  if (!file) return make(404, "text/plain; charset=utf-8", "not found", csp);
  auto body = decompress_asset(*file);
  if (!body) return make(500, "text/plain; charset=utf-8", body.message(), csp);
  return make(200, std::string(file->mime_type), std::move(*body), csp);
}

}  // namespace kelo::shell
