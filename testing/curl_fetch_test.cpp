/*
 * Performs one blocking HTTP request with libcurl and collects the reply in a Fetched. fetch()
 * gives libcurl the address of its local result; keep_header and keep_body fill it while
 * curl_easy_perform runs, and the status is added afterwards. Only the global libcurl setup
 * outlasts a call.
 */
#include "testing/curl_fetch_test.h"

#include <gtest/gtest.h>
#include <strings.h>

namespace tavrin::testing {
namespace {

// Called once per chunk, so it appends. Returning any count other than the one received would make
// libcurl abort the transfer.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<Fetched*>(out)->body.append(data, size * count);
  return size * count;
}

std::size_t keep_header(char* data, std::size_t size, std::size_t count, void* out) {
  auto& fetched = *static_cast<Fetched*>(out);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    fetched.headers.clear();  // a new head, e.g. after "100 Continue"
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    // "Content-Type: text/plain" is stored as "Content-Type" and "text/plain"; a line with nothing
    // but spaces after the colon gets an empty value.
    const auto value_start = line.find_first_not_of(' ', colon + 1);
    fetched.headers.emplace_back(line.substr(0, colon),
                                 value_start == std::string::npos ? "" : line.substr(value_start));
  }
  return size * count;
}

}  // namespace

std::vector<std::string> Fetched::values(std::string_view name) const {
  std::vector<std::string> found;
  for (const auto& [key, value] : headers) {
    // Header names are case-insensitive in HTTP, and a repeated header gives one value per
    // occurrence, in arrival order.
    if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) found.push_back(value);
  }
  return found;
}

std::optional<std::string> Fetched::header(std::string_view name) const {
  auto found = values(name);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

Fetched fetch(const std::string& url, const Fetch& options) {
  // A function-local static, so the setup runs once, before the first handle is made.
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  EXPECT_TRUE(curl_ready);
  Fetched fetched;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& header : options.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Changes only the method word; whether a body is sent depends on the POSTFIELDS options below.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (options.body) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
    // options.body must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
  }
  if (!options.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    // Drops the default certificate directory, so that it adds no authorities to those in ca_file.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keep_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched);
  // A failed transfer is reported to the caller in code, not as a test failure; status is 0 if no
  // response code arrived.
  fetched.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return fetched;
}

}  // namespace tavrin::testing
