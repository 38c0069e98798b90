/*
 * Resolves one side of a relation against an archive in memory, either to the text of a drawing or
 * to a pass or a failure. Both entry points first settle the side as a typed endpoint, then
 * std::visit picks the overload of Describe or CheckArchived for its kind. Both visitors find
 * records through the same ArchiveLookup, but each has its own messages, and the check asks more
 * of a canvas object than the description does. A new endpoint kind needs an overload in both
 * visitors before this compiles.
 */
#include "relations/archive_endpoint.h"

#include <variant>

#include "relations/endpoint_key.h"
#include "relations/frozen_scene.h"

namespace qw::relations {

namespace {

constexpr std::string_view kDescribeDocumentMissing = "关系文稿缺失";
constexpr std::string_view kDescribeAnchorMissing = "关系片段缺失";
constexpr std::string_view kDescribeContextMissing = "关系场景缺失";
constexpr std::string_view kArchivedKeyMismatch = "归档关系端点标识不一致";
constexpr std::string_view kArchivedDocumentMissing = "归档关系引用了缺失的文稿";
constexpr std::string_view kArchivedAnchorMissing = "归档关系引用了缺失的片段";
constexpr std::string_view kArchivedContextMissing = "归档关系的场景来源缺失";
constexpr std::string_view kArchivedSceneEndpointInvalid = "归档场景端点无效";

error::ApiError invalid(std::string_view message) { return error::api_error_invalid_input(message); }

// Returns by value, so either branch leaves the caller with an endpoint of its own that lives
// through the visit.
records::ResearchEndpoint endpoint_or_document(std::string_view id,
                                               const std::optional<records::ResearchEndpoint>& endpoint) {
  if (endpoint) return *endpoint;
  return records::ResearchDocument{std::string(id)};
}

using Description = std::expected<EndpointDescription, error::ApiError>;

struct Describe {
  const ArchiveLookup& archive;

  Description operator()(const records::ResearchDocument& ref) const {
    const records::Document* document = archive.document(ref.id);
    if (!document) return std::unexpected(invalid(kDescribeDocumentMissing));
    // Shows the document's current version, while an anchor shows the version stored with it.
    return EndpointDescription{document->title, "文稿 · 版本 " + std::to_string(document->current_version)};
  }
  Description operator()(const records::ResearchAnchor& ref) const {
    const records::Anchor* anchor = archive.anchor(ref.id);
    if (!anchor) return std::unexpected(invalid(kDescribeAnchorMissing));
    std::string subtitle = "选段 · 版本 " + std::to_string(anchor->version);
    // Version 3 with page 7 gives "选段 · 版本 3 · 第 7 页"; without a page the text ends after the
    // version.
    if (anchor->page) subtitle += " · 第 " + std::to_string(*anchor->page) + " 页";
    return EndpointDescription{anchor->quote, std::move(subtitle)};
  }
  Description operator()(const records::ResearchCanvasObject& ref) const {
    const records::Context* context = archive.context(ref.context_id);
    if (!context) return std::unexpected(invalid(kDescribeContextMissing));
    // Searches the scenes kept in the context, not the archive's canvas list, so a description
    // works even when the canvas itself is absent.
    auto found = find_frozen_scene_object(context->scenes, ref.canvas_id, ref.instance_id);
    if (!found) return std::unexpected(found.error());
    const records::SceneObject& object = found->object;
    return EndpointDescription{object.text.empty() ? object.label : object.text,
                               "画布想法 · 布局版本 " + std::to_string(found->scene.revision)};
  }
};

using Checked = std::expected<void, error::ApiError>;

struct CheckArchived {
  const ArchiveLookup& archive;

  Checked operator()(const records::ResearchDocument& ref) const {
    if (!archive.document(ref.id)) return std::unexpected(invalid(kArchivedDocumentMissing));
    return {};
  }
  Checked operator()(const records::ResearchAnchor& ref) const {
    if (!archive.anchor(ref.id)) return std::unexpected(invalid(kArchivedAnchorMissing));
    return {};
  }
  Checked operator()(const records::ResearchCanvasObject& ref) const {
    const records::Context* context = archive.context(ref.context_id);
    if (!context) return std::unexpected(invalid(kArchivedContextMissing));
    auto found = find_frozen_scene_object(context->scenes, ref.canvas_id, ref.instance_id);
    if (!found) return std::unexpected(found.error());
    // Finding the object in a scene does not prove that its canvas is in the archive, so the
    // canvas is looked up separately. Both conditions share one message.
    if (!archive.canvas(ref.canvas_id) || !is_unlinked_free_idea(found->object)) {
      return std::unexpected(invalid(kArchivedSceneEndpointInvalid));
    }
    return {};
  }
};

}  // namespace

std::expected<EndpointDescription, error::ApiError> describe_export_endpoint(
    const ArchiveLookup& archive, std::string_view id,
    const std::optional<records::ResearchEndpoint>& endpoint) {
  records::ResearchEndpoint side = endpoint_or_document(id, endpoint);
  // The cast presents the endpoint to std::visit as its underlying std::variant.
  return std::visit(Describe{archive}, static_cast<const records::ResearchEndpoint::variant&>(side));
}

std::expected<void, error::ApiError> check_archived_relation_endpoint(
    const ArchiveLookup& archive, std::string_view id,
    const std::optional<records::ResearchEndpoint>& endpoint) {
  records::ResearchEndpoint side = endpoint_or_document(id, endpoint);
  // Compared before any lookup, so a side whose id and reference disagree gets the mismatch
  // message even if its record is missing too.
  if (research_endpoint_key(side) != id) return std::unexpected(invalid(kArchivedKeyMismatch));
  return std::visit(CheckArchived{archive}, static_cast<const records::ResearchEndpoint::variant&>(side));
}

}  // namespace qw::relations
