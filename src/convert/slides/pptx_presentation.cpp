/*
 * Opens a zipped presentation package, resolves its slide list and renders one slide per call.
 * Opening goes from the package's relationships to the presentation part, its relationships, its
 * slide list and last the comment authors. Rendering reads the slide part, follows its
 * relationships to a layout and from there to a master, and hands the parsed trees to
 * render_pptx_slide. Slides point into the stored relationships, and layouts and masters stay
 * cached between calls.
 */
#include "convert/slides/pptx_presentation.h"

#include <map>
#include <optional>
#include <vector>

#include "convert/package/ooxml_relationships.h"
#include "convert/package/xml_tree.h"
#include "convert/slides/pptx_slide.h"
#include "convert/slides/slide_comments.h"

namespace qw::convert {

namespace {

constexpr std::string_view kDefaultPresentationPart = "ppt/presentation.xml";

using PartResult = std::expected<XmlTree, std::string>;

// A slide part of the list, with the further entries that name it again.
struct ListedSlide {
  // Valid as long as Impl's relationships are neither replaced nor changed.
  const PackageRelationship* relationship;  // into the presentation's relationships
  std::size_t repeats = 0;
};

}  // namespace

struct PptxPresentation::Impl {
  ZipReader archive;
  PackageRelationships relationships;  // of the presentation part, which the slides point into
  std::vector<ListedSlide> slides;
  CommentAuthors authors;
  // Kept rather than failing the open; each slide's source receives a copy, and rendering decides
  // whether to report it.
  std::optional<std::string> authors_problem;
  std::map<std::string, PartResult, std::less<>> shared_parts;  // layouts and masters, read once

  // A layout or master, from the cache; none with the error in `problems` when unreadable.
  const XmlTree* shared_part(const std::string& part, std::vector<std::string>& problems) {
    // Failed reads are cached too, so a broken layout is read once but reported for each slide
    // that asks for it. The returned pointer survives later insertions because std::map does not
    // move its nodes.
    auto found = shared_parts.find(part);
    if (found == shared_parts.end()) found = shared_parts.emplace(part, read_xml_part(archive, part)).first;
    if (found->second) return &*found->second;
    problems.push_back(found->second.error());
    return nullptr;
  }

  // The part that `part` relates to by a relationship of `kind`, with its own relationships.
  std::optional<std::string> related(const std::string& part, std::string_view kind, std::vector<std::string>& problems) {
    auto relationships = read_package_relationships(archive, part);
    if (!relationships) {
      problems.push_back(relationships.error());
      return std::nullopt;
    }
    const PackageRelationship* relationship = relationships->first_of(kind);
    // A part without such a relationship is no problem and adds no message, unlike relationships
    // that cannot be read.
    if (relationship == nullptr || relationship->external) return std::nullopt;
    return relationship->target;
  }

  // Tries both kinds of author part and adds what it reads to one collection. A failure in one
  // does not stop the other; if both fail, the second error is the one kept.
  void read_authors(const PackageRelationships& relationships) {
    for (std::string_view kind : {"commentAuthors", "authors"}) {
      const PackageRelationship* relationship = relationships.first_of(kind);
      if (relationship == nullptr || relationship->external) continue;
      auto part = read_xml_part(archive, relationship->target);
      if (part) {
        add_comment_authors(*part, authors);
      } else {
        authors_problem = part.error();
      }
    }
  }
};

std::expected<PptxPresentation, std::string> PptxPresentation::open(std::string_view bytes, ZipLimits limits) {
  auto archive = ZipReader::open(bytes, limits);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto impl = std::make_unique<Impl>(Impl{.archive = std::move(*archive)});
  auto package = read_package_relationships(impl->archive, "");
  if (!package) return std::unexpected(std::move(package.error()));
  const PackageRelationship* document = package->first_of("officeDocument");
  // Without an officeDocument relationship the conventional path is tried, and reading it fails
  // the open if nothing is there.
  std::string presentation_part = document ? document->target : std::string(kDefaultPresentationPart);
  auto presentation = read_xml_part(impl->archive, presentation_part);
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  auto relationships = read_package_relationships(impl->archive, presentation_part);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  // Must be in place before the slide list is read, since the entries store pointers into it.
  impl->relationships = std::move(*relationships);
  if (auto list = presentation->root().child("sldIdLst")) {
    // A part named again, under its own relationship or another, is shown once, where it is
    // first listed. A missing part is not merged: loading it fails the conversion anyway.
    std::map<std::string, std::size_t, std::less<>> slide_of_entry;
    for (const XmlElement& slide : list->children("sldId")) {
      std::string_view id = slide.prefixed_attribute("id").value_or("");
      const PackageRelationship* relationship = impl->relationships.by_id(id);
      // An entry that leads to no part inside the package fails the whole open, so no slide drops
      // out unnoticed.
      if (relationship == nullptr || relationship->external) {
        return std::unexpected(presentation_part + ": no slide part for relationship " + std::string(id));
      }
      if (auto entry = impl->archive.name_ignoring_case(relationship->target)) {
        auto [listed, added] = slide_of_entry.emplace(std::move(*entry), impl->slides.size());
        if (!added) {
          // A list naming parts A, B, A gives two slides, with A's repeats at 1.
          ++impl->slides[listed->second].repeats;
          continue;
        }
      }
      impl->slides.push_back({relationship});
    }
  }
  impl->read_authors(impl->relationships);
  return PptxPresentation(std::move(impl));
}

PptxPresentation::PptxPresentation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PptxPresentation::PptxPresentation(PptxPresentation&&) noexcept = default;
PptxPresentation& PptxPresentation::operator=(PptxPresentation&&) noexcept = default;
PptxPresentation::~PptxPresentation() = default;

std::size_t PptxPresentation::slide_count() const { return impl_->slides.size(); }

// Only an unreadable slide part is an error here. Trouble with its relationships, layout or master
// goes into the source's problems, and the slide is rendered with what remains.
std::expected<RenderedSlide, std::string> PptxPresentation::render_slide(std::size_t position) {
  const ListedSlide& listed = impl_->slides[position];
  const std::string& part = listed.relationship->target;
  auto slide = read_xml_part(impl_->archive, part);
  if (!slide) return std::unexpected(std::move(slide.error()));
  PptxSlideSource source;
  source.number = position + 1;
  source.slide = &*slide;
  source.authors = &impl_->authors;
  source.authors_problem = impl_->authors_problem;
  auto relationships = read_package_relationships(impl_->archive, part);
  // Declared outside the branch because the source keeps a pointer to it until rendering is done.
  PackageRelationships none;
  if (relationships) {
    source.relationships = &*relationships;
  } else {
    source.problems.push_back(relationships.error());
    source.relationships = &none;
  }
  const PackageRelationship* layout = source.relationships->first_of("slideLayout");
  if (layout != nullptr && !layout->external) {
    source.layout = impl_->shared_part(layout->target, source.problems);
    if (source.layout != nullptr) {
      // The master is reached through the layout, so a slide whose layout cannot be read gets
      // neither.
      if (auto master = impl_->related(layout->target, "slideMaster", source.problems)) {
        source.master = impl_->shared_part(*master, source.problems);
      }
    }
  }
  RenderedSlide rendered = render_pptx_slide(source, impl_->archive);
  if (listed.repeats > 0) {
    rendered.warnings.insert(rendered.warnings.begin(), repeated_slide_warning(source.number, listed.repeats));
  }
  return rendered;
}

}  // namespace qw::convert
