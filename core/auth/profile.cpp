/*
 * Keeps a local copy of each account's profile: one JSON record per subject and at most one avatar
 * image that it names. refresh_profile asks the service, filters the answer through read_userinfo,
 * brings the avatar file in line and then writes the record; load_profile reads the same files
 * without the network. Both end in build_account_profile, which shows an avatar only if its file
 * is there. Whatever comes from the service or from disk is checked before it becomes a path or a
 * request.
 */
#include "core/auth/profile.h"

#include <utility>
#include <variant>

#include "core/auth/email_mask.h"
#include "core/auth/tokens.h"
#include "core/base/sha256.h"
#include "core/json/record.h"
#include "core/net/http_fetch.h"
#include "platform/file_ops.h"

namespace tavrin::core::auth {
namespace {

// Shared by the code that names avatar files and the code that checks the names; changing it makes
// names already stored invalid.
constexpr std::size_t avatar_digest_chars = 16;

// True for empty text, so callers check the length themselves.
bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// False as well when the metadata cannot be read, for instance because nothing is there.
bool is_plain_file(const std::filesystem::path& path) {
  auto metadata = platform::symlink_metadata(path);
  return metadata && metadata->is_file();
}

bool host_allowed(std::string_view host, std::span<const std::string_view> image_hosts) {
  for (std::string_view entry : image_hosts) {
    if (entry.starts_with("*.")) {
      // "*.example.com" gives the suffix "example.com". "a.example.com" passes, "example.com"
      // itself is too short, and "badexample.com" fails because the character before the suffix is
      // no dot.
      const std::string_view suffix = entry.substr(2);
      if (host.size() > suffix.size() + 1 && host.ends_with(suffix) &&
          host[host.size() - suffix.size() - 1] == '.') {
        return true;
      }
    } else if (host == entry) {
      return true;
    }
  }
  return false;
}

// Flags are limited to lower-case ASCII letters, digits and underscores; an empty one is refused.
bool is_profile_flag(std::string_view flag) {
  if (flag.empty() || flag.size() > max_profile_flag_bytes) return false;
  for (char c : flag) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

struct Picture {
  std::string address;  // as the service wrote it: the cache compares it byte for byte
  Url url;
};

struct Userinfo {
  std::optional<Picture> picture;
  std::optional<std::string> email;
  std::vector<std::string> flags;
};

// Takes what it can use and skips the rest: a member of the wrong type, too long or not allowed is
// treated as absent and does not fail the refresh. For the picture this has an effect on disk,
// since update_avatar removes the stored avatar when none is given.
Userinfo read_userinfo(const json::Members& object, const Url& userinfo_url,
                       std::span<const std::string_view> image_hosts) {
  Userinfo info;
  for (const json::Member& member : object) {
    const std::string* text = member.value.string();
    if (member.key == "picture" && text != nullptr && text->size() <= max_picture_url_bytes) {
      if (auto url = parse_url(*text); url && picture_url_allowed(*url, userinfo_url, image_hosts)) {
        info.picture = Picture{*text, std::move(*url)};
      }
    } else if (member.key == "email" && text != nullptr && text->size() <= max_profile_email_bytes &&
               text->find('@') != std::string::npos) {
      // Only the result of mask_email is kept, so that is what the record and the profile show.
      info.email = mask_email(*text);
    } else if (member.key == "tavrin_flags" && member.value.array() != nullptr) {
      for (const json::Value& element : *member.value.array()) {
        // Counts accepted flags; malformed ones do not use up the limit.
        if (info.flags.size() == max_profile_flags) break;
        if (const std::string* flag = element.string(); flag != nullptr && is_profile_flag(*flag)) {
          info.flags.push_back(*flag);
        }
      }
    }
  }
  return info;
}

// The image at `url`, when it answers 200 with a known image of at most
// 2 MiB; nothing otherwise.
std::optional<std::string> download_image(const AuthClient& client, const Url& url) {
  // Sets no headers, so the access token is not passed on to the image host.
  auto response = client.http().send(HttpRequest{.method = "GET", .url = url});
  if (!response || response->status() != 200) return std::nullopt;
  // One byte more than allowed is requested, which tells an image of exactly the limit from one
  // that is too large.
  auto body = read_at_most(*response, max_avatar_bytes + 1);
  if (!body || body->size() > max_avatar_bytes || !image_extension(*body)) return std::nullopt;
  return std::move(*body);
}

void remove_quietly(const std::filesystem::path& path) { (void)platform::remove_file(path); }

// The new record's picture, after the avatar file has been brought in line.
std::optional<StoredPicture> update_avatar(const std::filesystem::path& profiles, const AuthClient& client,
                                           std::string_view subject, const std::optional<Picture>& picture,
                                           const std::optional<StoredPicture>& previous) {
  if (!picture) {
    if (previous) remove_quietly(profiles / previous->file);
    return std::nullopt;
  }
  // The same address with its file still present means no download, so a new image behind an
  // unchanged address is not noticed.
  if (previous && previous->url == picture->address && is_plain_file(profiles / previous->file)) {
    return previous;
  }
  auto image = download_image(client, picture->url);
  // From here on a failure keeps the previous picture, with its old address, so the next refresh
  // tries the new one again.
  if (!image) return previous;
  // Named after subject and content: 64 hex digits, "-", 16 hex digits of the image's hash and the
  // extension. A changed image thus gets a new name and does not overwrite the old file.
  const std::string file = sha256_hex(subject) + "-" + sha256_hex(*image).substr(0, avatar_digest_chars) +
                           "." + std::string(*image_extension(*image));
  if (!is_avatar_file_name(file)) return previous;
  if (!platform::create_dir_all(profiles) || !write_profile_file(profiles / file, *image)) return previous;
  // The old file goes only after the new one is written. The same image at a new address gives the
  // same name, and removing it would delete the file just stored.
  if (previous && previous->file != file) remove_quietly(profiles / previous->file);
  return StoredPicture{picture->address, file};
}

}  // namespace

// Hashing gives a name of fixed length and keeps the subject's own characters, such as a slash,
// out of the path.
std::filesystem::path profile_record_path(const std::filesystem::path& profiles, std::string_view subject) {
  return profiles / (sha256_hex(subject) + ".json");
}

std::optional<ProfileRecord> read_profile_record(const std::filesystem::path& profiles,
                                                 std::string_view subject) {
  auto file = platform::File::open(profile_record_path(profiles, subject), {.read = true});
  if (!file) return std::nullopt;
  std::string text;
  std::array<std::byte, 16 * 1024> buffer{};
  for (;;) {
    auto n = file->read(buffer);
    // A read error part way gives no record at all, never a truncated one.
    if (!n) return std::nullopt;
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  auto record = parse_profile_record(text);
  if (!record) return std::nullopt;
  // The name is later joined to the profiles directory, for showing and for deleting. A bad one
  // costs only the picture; email and flags stay.
  if (record->picture && !is_avatar_file_name(record->picture->file)) record->picture.reset();
  return std::move(*record);
}

AccountProfile build_account_profile(const std::filesystem::path& profiles, const ProfileRecord& record) {
  AccountProfile profile{.email = record.email, .avatar = std::nullopt, .flags = record.flags};
  if (record.picture && is_avatar_file_name(record.picture->file)) {
    std::filesystem::path avatar = profiles / record.picture->file;
    if (is_plain_file(avatar)) profile.avatar = std::move(avatar);
  }
  return profile;
}

// Without a readable record the profile is empty; the caller sees no error.
AccountProfile load_profile(const std::filesystem::path& profiles, std::string_view subject) {
  auto record = read_profile_record(profiles, subject);
  if (!record) return {};
  return build_account_profile(profiles, *record);
}

// Every error returns before anything on disk is touched, so a failed refresh leaves the stored
// profile as it was. Trouble with the avatar or with writing the record is not an error.
std::expected<AccountProfile, AuthError> refresh_profile(const std::filesystem::path& profiles,
                                                         const AuthClient& client, std::string_view subject,
                                                         std::string_view access_token,
                                                         std::span<const std::string_view> image_hosts) {
  const HttpRequest request{
      .method = "GET",
      .url = client.userinfo_endpoint(),
      .headers = {{"Authorization", "Bearer " + std::string(access_token)}},
  };
  auto response = client.http().send(request);
  if (!response) return std::unexpected(AuthError::Network{});
  const std::uint16_t status = response->status();
  // Kept apart from other refusals: the service did not accept the access token, which is reported
  // as Expired.
  if (status == 401 || status == 403) return std::unexpected(AuthError::Expired{});
  if (status != 200) return std::unexpected(AuthError::Rejected{status_with_reason(status)});
  auto body = read_at_most(*response, max_userinfo_bytes + 1);
  if (!body) return std::unexpected(AuthError::Network{});
  if (body->size() > max_userinfo_bytes) return std::unexpected(AuthError::Invalid{});
  auto value = json::from_json<json::Value>(*body);
  if (!value || value->object() == nullptr) return std::unexpected(AuthError::Invalid{});

  Userinfo info = read_userinfo(*value->object(), client.userinfo_endpoint(), image_hosts);
  // Read before the new record replaces it, because update_avatar needs the old address and file
  // name.
  const auto previous = read_profile_record(profiles, subject);
  ProfileRecord record{
      .picture =
          update_avatar(profiles, client, subject, info.picture, previous ? previous->picture : std::nullopt),
      .email = std::move(info.email),
      .flags = std::move(info.flags),
  };
  (void)platform::create_dir_all(profiles);
  (void)write_profile_file(profile_record_path(profiles, subject), serialize_profile_record(record));
  // Built from the record in memory, so the caller gets the fresh email and flags even if the
  // record could not be written.
  return build_account_profile(profiles, record);
}

bool write_profile_file(const std::filesystem::path& path, std::string_view bytes) {
  // Refuses a bare name such as "a.png", which would land in the current directory.
  if (!path.has_parent_path()) return false;
  return platform::write_file_atomic(path, bytes).has_value();
}

// Goes by the first bytes, not by the address or a declared type; the rest of the image is not
// examined.
std::optional<std::string_view> image_extension(std::string_view bytes) {
  if (bytes.starts_with("GIF8")) return "gif";
  if (bytes.starts_with("\x89PNG")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  // The length is checked first, as substr(8, 4) throws on fewer than 8 bytes. Bytes 4 to 7 may
  // hold anything.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  return std::nullopt;
}

bool is_avatar_file_name(std::string_view name) {
  constexpr std::size_t subject_chars = 64;
  constexpr std::size_t stem_chars = subject_chars + 1 + avatar_digest_chars;
  // The dot belongs at index 64 + 1 + 16 = 81. Requiring more than 82 characters makes both index
  // reads valid and leaves at least one for the extension. A name that passes contains no path
  // separator.
  if (name.size() <= stem_chars + 1 || name[subject_chars] != '-' || name[stem_chars] != '.') return false;
  if (!is_lower_hex(name.substr(0, subject_chars)) ||
      !is_lower_hex(name.substr(subject_chars + 1, avatar_digest_chars)))
    return false;
  const std::string_view extension = name.substr(stem_chars + 1);
  return extension == "gif" || extension == "png" || extension == "jpg" || extension == "webp";
}

// The service's own origin needs no entry in the list. Any other host must be a domain name that
// the list allows, so an IP address passes only as that same origin.
bool picture_url_allowed(const Url& picture, const Url& userinfo,
                         std::span<const std::string_view> image_hosts) {
  if (!check_service_url(picture)) return false;
  if (picture.origin() == userinfo.origin()) return true;
  const auto* domain = picture.host() ? std::get_if<DomainHost>(&*picture.host()) : nullptr;
  return domain != nullptr && host_allowed(domain->name, image_hosts);
}

}  // namespace tavrin::core::auth
