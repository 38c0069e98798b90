#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "error/api_error.h"
#include "records/research.h"
#include "relations/archive_lookup.h"

// Relation sides looked up in a workspace archive held in memory (the export's drawing, the
// restore's checks). Nothing here touches storage. A side without a typed reference is taken as
// the document with the given id. Records are found through an ArchiveLookup: build one per
// archive when many sides are looked up, so each lookup takes constant time.
namespace qw::relations {

struct EndpointDescription {
  std::string title;
  std::string subtitle;
  bool operator==(const EndpointDescription&) const = default;
};

// The title and subtitle of one side in the relation drawing:
// - a document: its title, "文稿 · 版本 {current_version}"; missing: 422 "关系文稿缺失";
// - an anchor: its quote, "选段 · 版本 {version}" and " · 第 {page} 页" when it has a page;
//   missing: 422 "关系片段缺失";
// - a canvas object: its text, or its label when the text is empty, and "画布想法 · 布局版本
//   {revision}" of the scene it was found in; context missing: 422 "关系场景缺失", object missing:
//   find_frozen_scene_object's failure.
// The id is not compared with the reference's key.
std::expected<EndpointDescription, error::ApiError> describe_export_endpoint(
    const ArchiveLookup& archive, std::string_view id,
    const std::optional<records::ResearchEndpoint>& endpoint);

// Passes when the side of an archived relation holds together: its id is the reference's key
// (checked first, 422 "归档关系端点标识不一致"), and the archive holds the document ("归档关系引用了
// 缺失的文稿"), the anchor ("归档关系引用了缺失的片段") or, for a canvas object, the context ("归档关系
// 的场景来源缺失"), the object in its frozen scenes (find_frozen_scene_object's failure), the
// canvas and an unlinked free idea ("归档场景端点无效"). All failures are 422 "invalid_input".
std::expected<void, error::ApiError> check_archived_relation_endpoint(
    const ArchiveLookup& archive, std::string_view id,
    const std::optional<records::ResearchEndpoint>& endpoint);

}  // namespace qw::relations
