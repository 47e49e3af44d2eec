// A plain libcurl client for the fixtures' own tests: one request the way the
// launcher makes them (certificates checked against the given authority only,
// no proxy, redirects not followed), with the status, headers and body kept.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/https_server.h"

namespace tavrin::testing {

struct Fetch {
  std::filesystem::path ca_file;  // empty: plain http
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
};

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::vector<Header> headers;  // of the last head received
  std::string body;

  // Every value of a header, by case-insensitive name, in order.
  std::vector<std::string> values(std::string_view name) const;
  // The first value of a header.
  std::optional<std::string> header(std::string_view name) const;
};

Fetched fetch(const std::string& url, const Fetch& options = {});

}  // namespace tavrin::testing
