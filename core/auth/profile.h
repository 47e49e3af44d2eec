// An account's profile as the home screen shows it (masked e-mail, avatar,
// badge flags), fetched from the identity service's userinfo endpoint and
// cached in the profiles folder so it shows at once on the next start.
//
// The folder holds, per account, a record named by the lower-case hex
// SHA-256 of the subject with ".json", and normally one avatar image named
// "<subject sha256>-<first 16 hex of the image's sha256>.<gif|png|jpg|webp>".
//
// Guarantees:
// - The avatar is fetched only from https addresses on the identity
//   service's own origin or on an allowed image host, without the access
//   token, at most 2 MiB, and only when its first bytes name a known image
//   type. Each address is downloaded once while its file is present.
// - A cached record is trusted for nothing but its own fields: a picture
//   file name that is not exactly of the generated form (so no "..", no
//   folder, no other file) is dropped, and only that.
// - Files are replaced by renaming, so a reader sees the old or the new one.
//   Failing to write or delete a cached file never fails a refresh.
// - Only the userinfo request itself fails a refresh.
// refresh_profile blocks on the network: run it on a background task.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/auth/account_errors.h"
#include "core/auth/account_records.h"
#include "core/auth/auth_client.h"
#include "core/net/url.h"

namespace tavrin::core::auth {

inline constexpr std::uint64_t max_userinfo_bytes = 64 * 1024;
inline constexpr std::uint64_t max_avatar_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t max_picture_url_bytes = 2048;
inline constexpr std::size_t max_profile_email_bytes = 320;
inline constexpr std::size_t max_profile_flags = 16;
inline constexpr std::size_t max_profile_flag_bytes = 40;

// Image hosts besides the identity service's own origin. A plain entry is
// one host; "*." and a suffix is every host below that suffix (not the
// suffix itself). IP addresses match no entry.
inline constexpr std::array<std::string_view, 3> allowed_image_hosts = {
    "avatars.tavrin.com", "static.tavrin.com", "*.tavrinusercontent.com"};

struct AccountProfile {
  std::optional<std::string> email;             // masked
  std::optional<std::filesystem::path> avatar;  // an existing regular file
  std::vector<std::string> flags;

  bool operator==(const AccountProfile&) const = default;
};

std::filesystem::path profile_record_path(const std::filesystem::path& profiles, std::string_view subject);

// The cached record, or nothing when it cannot be read or parsed; a picture
// whose file name is not of the generated form is dropped.
std::optional<ProfileRecord> read_profile_record(const std::filesystem::path& profiles,
                                                 std::string_view subject);
AccountProfile build_account_profile(const std::filesystem::path& profiles, const ProfileRecord& record);
// The cached profile, or an empty one.
AccountProfile load_profile(const std::filesystem::path& profiles, std::string_view subject);

// Asks userinfo with the access token, brings the avatar up to date, writes
// the new record, and gives the new profile. Network, Expired (401 or 403),
// Rejected ("NNN Reason") or Invalid (a body over 64 KiB, or not a JSON
// object). `image_hosts` replaces the built-in allow-list (tests).
std::expected<AccountProfile, AuthError> refresh_profile(
    const std::filesystem::path& profiles, const AuthClient& client, std::string_view subject,
    std::string_view access_token, std::span<const std::string_view> image_hosts = allowed_image_hosts);

// Replaces the file whole through a temporary file in its folder.
bool write_profile_file(const std::filesystem::path& path, std::string_view bytes);

// The extension of the image type the bytes start with, or nothing.
std::optional<std::string_view> image_extension(std::string_view bytes);
// Exactly the generated avatar file name form.
bool is_avatar_file_name(std::string_view name);
// The picture address rule: https without credentials or fragment, and the
// userinfo endpoint's origin or an allowed host.
bool picture_url_allowed(const Url& picture, const Url& userinfo,
                         std::span<const std::string_view> image_hosts);

}  // namespace tavrin::core::auth
