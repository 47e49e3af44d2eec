/*
 * Reaches through the variant to the error it holds: inner() feeds the text and the source link,
 * while debug() also names the alternative.
 */
#include "core/game/launch_error.h"

#include "platform/debug_format.h"

namespace tavrin::core::game {

const platform::Error& LaunchError::inner() const {
  // The spelled-out return type gives every alternative one common base reference, which points
  // into value_.
  return std::visit([](const auto& v) -> const platform::Error& { return v.error; }, value_);
}

std::string LaunchError::debug() const {
  return std::visit(platform::Overloaded{
                        [](const Install& v) { return platform::debug_tuple("Install", v.error); },
                        [](const Auth& v) { return platform::debug_tuple("Auth", v.error); },
                        [](const Start& v) { return platform::debug_tuple("Start", v.error); },
                        [](const Io& v) { return platform::debug_tuple("Io", v.error); },
                    },
                    value_);
}

}  // namespace tavrin::core::game
