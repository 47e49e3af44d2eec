// The secrets of a browser sign-in: the PKCE pair (RFC 7636, S256) and the
// state value that ties the browser's return to this sign-in.
//
// Both come from the operating system's random source. Comparisons of such
// secrets go through equal_in_constant_time, so their timing tells an
// attacker on the loopback interface nothing about how much of a guess was
// right.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace tavrin::core::auth {

struct PkcePair {
  std::string verifier;   // 43 base64url characters from 32 random bytes
  std::string challenge;  // base64url of the verifier's SHA-256
};

std::expected<PkcePair, platform::OsError> make_pkce_pair();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// A fresh state value: 22 base64url characters from 16 random bytes.
std::expected<std::string, platform::OsError> make_state();

// Byte-for-byte equality whose time depends only on the lengths.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace tavrin::core::auth
