/*
 * Runs split_markdown over a table of inputs and compares the blocks with expected ones. The small
 * builders text and image keep the table short, and describe turns both block lists into strings,
 * so a failed case prints readable blocks next to its name.
 */
#include "launcher/ui/kit/markdown_blocks.h"

#include <gtest/gtest.h>

namespace tavrin::launcher::ui {
namespace {

MarkdownBlock text(std::string value) { return MarkdownText{std::move(value)}; }
MarkdownBlock image(std::string alt, std::string source, std::optional<std::string> link = std::nullopt) {
  return MarkdownImage{std::move(alt), std::move(source), std::move(link)};
}

// A missing link is written as "-", so the block for "![b](b.png)" reads "image[b|b.png|-] ". The
// brackets around each value make stray spaces and line feeds at its ends visible.
std::string describe(const std::vector<MarkdownBlock>& blocks) {
  std::string out;
  for (const MarkdownBlock& block : blocks) {
    if (const auto* t = std::get_if<MarkdownText>(&block)) {
      out += "text[" + t->text + "] ";
    } else {
      const auto& i = std::get<MarkdownImage>(block);
      out += "image[" + i.alt + "|" + i.source + "|" + i.link.value_or("-") + "] ";
    }
  }
  return out;
}

TEST(MarkdownBlocks, SplitsTextAndImages) {
  struct Case {
    const char* name;
    std::string_view input;
    std::vector<MarkdownBlock> expected;
  };
  // Expected text ends in a line feed even where the input has none, because the splitter adds one
  // to each line it keeps. Text cut off by an image has none: "see ![a](a.png) here" gives "see "
  // before the image and " here\n" after it. Where nothing but white space follows an image, no
  // text block is expected.
  const Case cases[] = {
      {"plain text keeps its lines", "# Notes\n- one\r\n- two", {text("# Notes\n- one\n- two\n")}},
      {"blank text gives nothing", " \n\t\n", {}},
      {"image alone on a line", "![Map](https://x.test/map.png)", {image("Map", "https://x.test/map.png")}},
      {"title after the source is ignored",
       "![a](https://x.test/a.png \"Title\")",
       {image("a", "https://x.test/a.png")}},
      {"only a linked image",
       "[![Shot](https://x.test/s.png)](https://x.test/page)",
       {image("Shot", "https://x.test/s.png", "https://x.test/page")}},
      {"linked image with a blank link has none", "[![Shot](s.png)]( )", {image("Shot", "s.png")}},
      {"two images with text between",
       "![a](a.png) and then ![b](b.png)",
       {image("a", "a.png"), text(" and then "), image("b", "b.png")}},
      {"text around an image",
       "Before\nsee ![a](a.png) here\nAfter",
       {text("Before\nsee "), image("a", "a.png"), text(" here\nAfter\n")}},
      {"an opening parenthesis in the target is no image",
       "![shot](file(1).png)",
       {text("![shot](file(1).png)\n")}},
      {"a bracket in the alt is no image, the next candidate still counts",
       "![a[b](x.png) ![c](c.png)",
       {text("![a[b](x.png) "), image("c", "c.png")}},
      {"a blank target is no image", "![a]( )", {text("![a]( )\n")}},
      {"empty alt", "![](p.png)", {image("", "p.png")}},
      {"images inside a code fence stay text, closed by either fence kind",
       "```\n![a](a.png)\n~~~\n![b](b.png)",
       {text("```\n![a](a.png)\n~~~\n"), image("b", "b.png")}},
      {"a two-character fence is no fence", "``\n![a](a.png)", {text("``\n"), image("a", "a.png")}},
      {"an indented fence line opens a block",
       "  ~~~ text\n![a](a.png)",
       {text("  ~~~ text\n![a](a.png)\n")}},
  };
  for (const Case& c : cases) {
    // Both sides pass through describe, so two lists count as equal when their kinds, values and
    // order print the same.
    EXPECT_EQ(describe(split_markdown(c.input)), describe(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::launcher::ui
