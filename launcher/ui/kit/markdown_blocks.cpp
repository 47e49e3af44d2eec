/*
 * Cuts a Markdown text into text and image blocks in one pass. split_markdown feeds lines to a
 * Splitter, which gathers text in pending_ and, at an image found by image_at, flushes that text
 * before storing the image, so blocks keep the order of the input. The in_code_ flag carries over
 * from line to line and turns the image search off inside a fence. finish() must come last: it
 * flushes the remaining text and moves the blocks out.
 */
#include "launcher/ui/kit/markdown_blocks.h"

namespace tavrin::launcher::ui {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string_view first_word(std::string_view text) {
  text = trim(text);
  std::size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  return text.substr(0, end);
}

bool is_fence(std::string_view line) {
  const std::string_view trimmed = trim(line);
  return trimmed.size() > 2 && (trimmed.starts_with("```") || trimmed.starts_with("~~~"));
}

struct FoundImage {
  std::size_t begin;  // first character of the image (its "[" when linked)
  std::size_t end;    // one past its last ")"
  MarkdownImage image;
};

// The image whose "![" starts at `at`, when the text there is one.
std::optional<FoundImage> image_at(std::string_view line, std::size_t at) {
  // Stopping at "[" as well as "]" refuses an alt with a nested bracket: in "![a[b](x.png)" the
  // scan ends at the second "[".
  std::size_t close = at + 2;
  while (close < line.size() && line[close] != '[' && line[close] != ']') ++close;
  if (close >= line.size() || line[close] != ']') return std::nullopt;
  if (close + 1 >= line.size() || line[close + 1] != '(') return std::nullopt;
  const std::size_t target_begin = close + 2;
  std::size_t target_end = target_begin;
  while (target_end < line.size() && line[target_end] != ')' && line[target_end] != '(') ++target_end;
  if (target_end >= line.size() || line[target_end] != ')') return std::nullopt;
  const std::string_view source = first_word(line.substr(target_begin, target_end - target_begin));
  if (source.empty()) return std::nullopt;

  FoundImage found{at,
                   target_end + 1,
                   {std::string(line.substr(at + 2, close - at - 2)), std::string(source), std::nullopt}};
  // In "[![Shot](s.png)](x)" the image starts at 1 and ends at 15; the wrapper widens that to 0
  // and 19. A blank link target still widens the range but sets no link. Without a closing ")" the
  // image stays unlinked and the brackets around it stay text.
  if (at > 0 && line[at - 1] == '[' && line.substr(found.end).starts_with("](")) {
    const std::size_t link_begin = found.end + 2;
    const std::size_t link_end = line.find(')', link_begin);
    if (link_end != std::string_view::npos) {
      const std::string_view link = first_word(line.substr(link_begin, link_end - link_begin));
      if (!link.empty()) found.image.link = std::string(link);
      found.begin = at - 1;
      found.end = link_end + 1;
    }
  }
  return found;
}

class Splitter {
 public:
  void line(std::string_view line) {
    if (in_code_) {
      if (!is_fence(line)) {
        append_line(line);
        return;
      }
      in_code_ = false;  // the closing fence is an ordinary line
    } else if (is_fence(line)) {
      in_code_ = true;
      append_line(line);
      return;
    }
    std::size_t from = 0;
    std::size_t search = 0;
    bool had_image = false;
    while ((search = line.find("![", search)) != std::string_view::npos) {
      std::optional<FoundImage> found = image_at(line, search);
      if (!found) {
        // Since from does not move, the refused candidate stays in the text, and the search goes
        // on just behind its "![".
        search += 2;
        continue;
      }
      pending_.append(line.substr(from, found->begin - from));
      flush_text();
      blocks_.push_back(std::move(found->image));
      had_image = true;
      from = search = found->end;
    }
    const std::string_view rest = line.substr(from);
    // Blank text behind an image is dropped together with its line feed, but a blank line without
    // an image is kept, because it separates Markdown paragraphs.
    if (!(had_image && is_blank(rest))) append_line(rest);
  }

  std::vector<MarkdownBlock> finish() {
    flush_text();
    return std::move(blocks_);
  }

 private:
  void append_line(std::string_view text) {
    pending_.append(text);
    pending_.push_back('\n');
  }

  void flush_text() {
    if (is_blank(pending_)) return;
    blocks_.push_back(MarkdownText{std::move(pending_)});
    // A moved-from string has an unspecified value, so it is emptied before reuse.
    pending_.clear();
  }

  std::vector<MarkdownBlock> blocks_;
  std::string pending_;
  bool in_code_ = false;
};

}  // namespace

std::vector<MarkdownBlock> split_markdown(std::string_view text) {
  Splitter splitter;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only a carriage return right before a line feed is dropped; one at the very end of the text
    // stays.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    splitter.line(line);
  }
  return splitter.finish();
}

}  // namespace tavrin::launcher::ui
