// Which program a release feed carries.
#pragma once

#include <string_view>

namespace tavrin::core {

enum class Product { Game, Launcher };

// "game" / "launcher", as release records spell it.
constexpr std::string_view product_wire_name(Product p) { return p == Product::Game ? "game" : "launcher"; }

// "Game" / "Launcher", as diagnostic texts spell it.
constexpr std::string_view product_display_name(Product p) {
  return p == Product::Game ? "Game" : "Launcher";
}

}  // namespace tavrin::core
