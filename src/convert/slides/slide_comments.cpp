/*
 * Renders slide comments as Markdown quotations. Author parts are first gathered into a map from
 * id to name, which the comment renderer then consults, so the map must be filled beforehand for
 * names to appear. One formatting function builds each quotation and does the escaping, so callers
 * pass raw text.
 */
#include "convert/slides/slide_comments.h"

#include "convert/slides/slide_markdown_text.h"
#include "convert/slides/slide_paragraphs.h"

namespace qw::convert {

namespace {

constexpr std::string_view kUnknownAuthor = "unknown";

// Legacy comments hold their text in p:text, modern ones in a text body.
std::string comment_text(const XmlElement& comment) {
  // A text child wins even when it is empty; with neither child the quotation has no text.
  if (auto text = comment.child("text")) return std::string(text->text());
  if (auto body = comment.child("txBody")) return text_body_plain_text(*body);
  return "";
}

std::string comment_block(const XmlElement& comment, std::string_view label, const CommentAuthors& authors) {
  // A missing or unlisted id yields an empty name, which comment_quotation shows as "unknown".
  auto author = authors.find(comment.attribute("authorId").value_or(""));
  std::string_view name = author == authors.end() ? std::string_view() : std::string_view(author->second);
  // The "dt" attribute is preferred, and "created" is read only when it is absent.
  auto date = comment.attribute("dt");
  if (!date) date = comment.attribute("created");
  return comment_quotation(name, label, date, comment_text(comment));
}

}  // namespace

std::string comment_quotation(std::string_view author, std::string_view label, std::optional<std::string_view> date,
                              std::string_view text) {
  std::string out = "> **" + escape_slide_markdown(author.empty() ? kUnknownAuthor : author) + " (" + std::string(label);
  if (date) out += ", " + std::string(*date);
  return out + "):** " + clean_slide_text(text);
}

void add_comment_authors(const XmlTree& authors, CommentAuthors& out) {
  for (const XmlElement& author : authors.root().children()) {
    auto id = author.attribute("id");
    // An entry without an id is skipped, and a repeated id takes the later name.
    if (id) out[std::string(*id)] = std::string(author.attribute("name").value_or(""));
  }
}

std::vector<std::string> render_comments(const XmlTree& comments, const CommentAuthors& authors) {
  std::vector<std::string> blocks;
  for (const XmlElement& comment : comments.root().children("cm")) {
    blocks.push_back(comment_block(comment, "Comment", authors));
    auto replies = comment.child("replyLst");
    if (!replies) continue;
    for (const XmlElement& reply : replies->children("reply")) blocks.push_back(comment_block(reply, "Reply", authors));
  }
  return blocks;
}

}  // namespace qw::convert
