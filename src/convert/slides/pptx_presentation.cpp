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

}  // namespace

struct PptxPresentation::Impl {
  ZipReader archive;
  std::vector<std::string> slide_parts;
  CommentAuthors authors;
  std::optional<std::string> authors_problem;
  std::map<std::string, PartResult, std::less<>> shared_parts;  // layouts and masters, read once

  // A layout or master, from the cache; none with the error in `problems` when unreadable.
  const XmlTree* shared_part(const std::string& part, std::vector<std::string>& problems) {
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
    if (relationship == nullptr || relationship->external) return std::nullopt;
    return relationship->target;
  }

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
  std::string presentation_part = document ? document->target : std::string(kDefaultPresentationPart);
  auto presentation = read_xml_part(impl->archive, presentation_part);
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  auto relationships = read_package_relationships(impl->archive, presentation_part);
  if (!relationships) return std::unexpected(std::move(relationships.error()));
  if (auto list = presentation->root().child("sldIdLst")) {
    for (const XmlElement& slide : list->children("sldId")) {
      const PackageRelationship* relationship = relationships->by_id(slide.prefixed_attribute("id").value_or(""));
      if (relationship == nullptr || relationship->external) {
        return std::unexpected(presentation_part + ": no slide part for relationship " +
                               std::string(slide.prefixed_attribute("id").value_or("")));
      }
      impl->slide_parts.push_back(relationship->target);
    }
  }
  impl->read_authors(*relationships);
  return PptxPresentation(std::move(impl));
}

PptxPresentation::PptxPresentation(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PptxPresentation::PptxPresentation(PptxPresentation&&) noexcept = default;
PptxPresentation& PptxPresentation::operator=(PptxPresentation&&) noexcept = default;
PptxPresentation::~PptxPresentation() = default;

std::size_t PptxPresentation::slide_count() const { return impl_->slide_parts.size(); }

std::expected<RenderedSlide, std::string> PptxPresentation::render_slide(std::size_t position) {
  const std::string& part = impl_->slide_parts[position];
  auto slide = read_xml_part(impl_->archive, part);
  if (!slide) return std::unexpected(std::move(slide.error()));
  PptxSlideSource source;
  source.number = position + 1;
  source.slide = &*slide;
  source.authors = &impl_->authors;
  source.authors_problem = impl_->authors_problem;
  auto relationships = read_package_relationships(impl_->archive, part);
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
      if (auto master = impl_->related(layout->target, "slideMaster", source.problems)) {
        source.master = impl_->shared_part(*master, source.problems);
      }
    }
  }
  return render_pptx_slide(source, impl_->archive);
}

}  // namespace qw::convert
