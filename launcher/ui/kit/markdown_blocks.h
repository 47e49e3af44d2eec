// Splitting a Markdown text (the patch notes) into the blocks the notes view
// draws: runs of text, shown by a Markdown text view, and images, each drawn
// on its own full-width row with an optional link.
//
// Rules: lines end at a line feed (a carriage return before it is dropped).
// Inside a code fence (a line of more than two characters, trimmed, starting
// with ``` or ~~~, closed by the next such line of either kind) nothing is an
// image. Elsewhere an image is ![alt](target) with no "[", "]" in the alt and
// no "(" in the target; its source is the target's first word (a blank target
// is no image). Written as [![alt](source)](link) it is a linked image whose
// link is the link target's first word. Text that is only white space never
// becomes a block.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::launcher::ui {

struct MarkdownText {
  std::string text;
  bool operator==(const MarkdownText&) const = default;
};

struct MarkdownImage {
  std::string alt;
  std::string source;  // an image address or an embedded picture path
  std::optional<std::string> link;
  bool operator==(const MarkdownImage&) const = default;
};

using MarkdownBlock = std::variant<MarkdownText, MarkdownImage>;

std::vector<MarkdownBlock> split_markdown(std::string_view text);

}  // namespace tavrin::launcher::ui
