#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets.h"

namespace kelo::shell {

// What the page scheme answers for one request.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Serves kelo://localhost/{path} from the carried page. Every answer, the
// not-found one included, carries the content security policy and its
// Content-Type in the headers (WebKit refuses a style sheet under nosniff
// when the type only comes from the response object).
PageResponse serve_page_request(const AssetTable& table, std::string_view uri, std::string_view csp);

}  // namespace kelo::shell
