/*
 * Converts a projection of the canvas, together with the materials ticked in it, into the plain
 * scene request. After checks on the projection as a whole, each object that has a ticked material
 * or may be written to becomes a scene object, starting as a bare reference. Its materials are
 * then applied in request order, and each may change what is read from the object or add an anchor
 * or a frozen source to lists shared by the whole request. Those lists are taken once the last
 * object is done. The database is read but not written.
 */
#include "context/scene_projection.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "context/inherited_material.h"
#include "db/anchor_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/storage_api_error.h"

namespace qw::context {

namespace {

constexpr std::string_view kProjectionOfOtherWorkspaceMessage = "场景投影属于其他工作区";
constexpr std::string_view kRepeatedInstanceMessage = "场景实例标识重复";
constexpr std::string_view kMaterialWithoutObjectMessage = "选入材料缺少对应场景对象";
constexpr std::string_view kUnsupportedKindMessage = "场景对象类型不受支持";
constexpr std::string_view kAnchorOfOtherWorkspaceMessage = "选入锚点属于其他工作区";
constexpr std::string_view kExcerptOfOtherDocumentMessage = "选段与场景文稿引用不一致";
constexpr std::string_view kFragmentOfOtherAnchorMessage = "片段卡片与所选锚点不一致";
constexpr std::string_view kBodyOfOtherDocumentMessage = "选入正文与场景文稿引用不一致";
constexpr std::string_view kBodyWithoutReferenceMessage = "所选正文缺少精确材料引用";
constexpr std::string_view kHistoryWithoutDocumentMessage = "历史来源缺少讨论文稿";
constexpr std::string_view kHistoryWithoutContextMessage = "讨论缺少历史上下文，请补选来源";
constexpr std::string_view kHistoryNotInSnapshotMessage = "勾选的历史材料未包含在讨论快照中";

constexpr std::string_view kBodyGroup = "body";
constexpr std::string_view kHistoryGroup = "history";

using Materials = std::vector<const records::Material*>;

// The materials whose `include` is true, in request order; only these count.
Materials included_materials(const std::vector<records::Material>& materials) {
  // Holds pointers into the request's own materials, so the request has to stay alive and
  // unchanged while the list is in use.
  Materials included;
  for (const records::Material& material : materials) {
    if (material.include) included.push_back(&material);
  }
  return included;
}

// The included materials of the projected object `instance_id`, in request order.
Materials materials_of_object(const Materials& included, std::string_view instance_id) {
  // Scans the whole included list for one object. An object without ticked materials gets an empty
  // list, which the caller uses to decide whether to keep it.
  Materials own;
  for (const records::Material* material : included) {
    if (material->objectId == instance_id) own.push_back(material);
  }
  return own;
}

// Matched exactly and case-sensitively; "text", "shape" and "connector" are not editor kinds.
std::optional<records::SceneObjectKind> scene_kind(std::string_view kind) {
  using Kind = records::SceneObjectKind;
  // The names mostly match the kinds, but "link" becomes a connector. A name missing from this
  // table yields no kind, which the caller turns into an error.
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"document", Kind::document}, {"fragment", Kind::fragment},     {"idea", Kind::idea},
      {"frame", Kind::frame},       {"group", Kind::group},           {"drawing", Kind::drawing},
      {"link", Kind::connector},    {"discussion", Kind::discussion}, {"image", Kind::image},
  };
  for (const auto& [name, scene_kind] : kKinds) {
    if (name == kind) return scene_kind;
  }
  return std::nullopt;
}

// The scene object before its materials act: a plain reference to what the projection names.
records::SceneObject scene_object(const records::ProjectedObject& projected, records::SceneObjectKind kind) {
  records::SceneObject object;
  object.id = projected.instance_id;
  object.kind = kind;
  // An object without a layout keeps its bounds unset and its rotation at the record's default.
  if (projected.layout) {
    const records::Layout& layout = *projected.layout;
    object.bounds = records::Bounds{layout.x, layout.y, layout.width, layout.height};
    object.rotation = layout.rotate;
  }
  // The first parent also fills the single parent field; the full list is copied further down.
  // Parents p1, p2 give p1 there and both in the list.
  if (!projected.parent_ids.empty()) object.parent_id = projected.parent_ids.front();
  // References of other types leave document, version and anchor unset. Later steps depend on
  // this: inline text is refused for an object that names a document or an anchor.
  if (const auto* document = std::get_if<records::ReferenceDocument>(&projected.ref)) {
    object.document_id = document->document_id;
    object.version = document->version;
  } else if (const auto* anchor = std::get_if<records::ReferenceAnchor>(&projected.ref)) {
    object.document_id = anchor->document_id;
    object.version = anchor->version;
    object.anchor_id = anchor->anchor_id;
  }
  object.label = projected.title;
  if (projected.link) {
    const records::ProjectedLink& link = *projected.link;
    object.source_id = link.source_instance;
    object.target_id = link.target_instance;
    // For a link its own label replaces the title set just above, even when that label is empty.
    object.label = link.label;
    object.source_point = link.source_point;
    object.target_point = link.target_point;
  }
  object.parent_ids = projected.parent_ids;
  object.child_ids = projected.child_ids;
  object.unreadable = projected.unreadable;
  return object;
}

// Builds the key under which a source is ticked: document d1 at version 3 gives "hist-doc:d1@3".
// It must match the keys in the request character for character, or the source is not found.
std::string history_key(const records::ContextSource& source) {
  return "hist-doc:" + source.document_id + "@" + std::to_string(source.version);
}

// What the materials of the kept objects add to the request beside the objects.
struct MaterialLists {
  std::vector<std::string> anchor_ids;
  std::vector<records::FrozenSource> frozen_sources;
};

// Applies materials to scene objects and gathers what they add to the request as a whole. The
// lists grow over all objects, so one reader serves the entire projection and its lists are taken
// at the end.
class MaterialReader {
 public:
  MaterialReader(db::Connection& connection, std::string_view workspace_id)
      : connection_(connection), workspace_id_(workspace_id) {}

  // Lets `material` act on `object` as the earlier materials left it.
  std::expected<void, error::ApiError> apply(const records::Material& material,
                                             const records::ProjectedObject& projected, records::SceneObject& object) {
    // An explicit anchor or document reference takes precedence over the group. The group still
    // matters for an anchor, where it decides whether the anchor's document must be the object's.
    if (material.legacy) {
      if (const auto* anchor = std::get_if<records::ObjectOnly<records::MaterialAnchor>>(&*material.legacy)) {
        return apply_anchor(anchor->anchor_id, material.group == kBodyGroup, projected, object);
      }
      const auto& document = std::get<records::ObjectOnly<records::MaterialDocument>>(*material.legacy);
      // An object without a document compares unequal as well, so it fails here too.
      if (object.document_id != document.document_id) {
        return std::unexpected(error::api_error_invalid_input(kBodyOfOtherDocumentMessage));
      }
      // Replaces a scope set by an earlier material of the same object, so when an excerpt and a
      // full read are both ticked, the later one decides.
      object.read_scope = records::ReadScope::full;
      return {};
    }
    if (material.group == kBodyGroup) return apply_body(projected, object);
    if (material.group == kHistoryGroup) return apply_history(material.key, object);
    // A material of another group without an explicit reference changes nothing on the object, yet
    // it still counts as ticked and so keeps the object in the scene.
    return {};
  }

  MaterialLists take_lists() { return std::move(lists_); }

 private:
  // Adds the anchor to the request's list and, when the object is itself a card for an anchor,
  // also sets that object to an excerpt read. For other objects the scope is left alone and the
  // anchor's text is requested through the list.
  std::expected<void, error::ApiError> apply_anchor(const std::string& anchor_id, bool body,
                                                    const records::ProjectedObject& projected,
                                                    records::SceneObject& object) {
    auto anchor = db::get_anchor(connection_, anchor_id);
    if (!anchor) return std::unexpected(db::api_error_from_sqlite(anchor.error()));
    if (anchor->workspace_id != workspace_id_) {
      return std::unexpected(error::api_error_invalid_input(kAnchorOfOtherWorkspaceMessage));
    }
    // Outside the body group an anchor may come from a document other than the object's, as long
    // as the workspace matches.
    if (body && object.document_id != anchor->document_id) {
      return std::unexpected(error::api_error_invalid_input(kExcerptOfOtherDocumentMessage));
    }
    lists_.anchor_ids.push_back(anchor_id);
    if (const auto* card = std::get_if<records::ReferenceAnchor>(&projected.ref)) {
      // A card stands for one anchor, so ticking a different one is an error. The anchor is
      // already in the list by then, but the failure ends the conversion and the list is not used.
      if (card->anchor_id != anchor_id) {
        return std::unexpected(error::api_error_invalid_input(kFragmentOfOtherAnchorMessage));
      }
      object.anchor_id = anchor_id;
      object.read_scope = records::ReadScope::excerpt;
    }
    return {};
  }

  // What the body means depends on the object's reference. A relation is named by its id with the
  // read scope untouched, and editor content is copied as inline text with its formulas. Documents
  // and anchors are refused, since their body has to be ticked through an explicit reference.
  std::expected<void, error::ApiError> apply_body(const records::ProjectedObject& projected,
                                                  records::SceneObject& object) {
    if (const auto* relation = std::get_if<records::ReferenceRelation>(&projected.ref)) {
      object.relation_id = relation->relation_id;
    } else if (std::holds_alternative<records::ReferenceEditor>(projected.ref)) {
      object.read_scope = records::ReadScope::inline_text;
      object.text = projected.text;
      object.formulas = projected.formulas;
    } else {
      return std::unexpected(error::api_error_invalid_input(kBodyWithoutReferenceMessage));
    }
    return {};
  }

  // Follows the object's document to the context named in its metadata and looks there for the
  // source with the ticked key. What is kept is a pair of context id and source number, not the
  // source's content.
  std::expected<void, error::ApiError> apply_history(const std::string& key, const records::SceneObject& object) {
    if (!object.document_id) return std::unexpected(error::api_error_invalid_input(kHistoryWithoutDocumentMessage));
    auto document = db::get_document_in_workspace(connection_, *object.document_id, workspace_id_);
    if (!document) return std::unexpected(db::api_error_from_sqlite(document.error()));
    const std::string* context_id = discussion_context_id(*document);
    if (context_id == nullptr) return std::unexpected(error::api_error_invalid_input(kHistoryWithoutContextMessage));
    auto context = db::get_context(connection_, *context_id);
    if (!context) return std::unexpected(db::api_error_from_sqlite(context.error()));
    // With d1@2 as number 1 and d1@3 as number 2 in the stored context, the key "hist-doc:d1@3"
    // selects number 2. The first match wins.
    auto source = std::find_if(context->sources.begin(), context->sources.end(),
                               [&](const records::ContextSource& candidate) { return history_key(candidate) == key; });
    if (source == context->sources.end()) {
      return std::unexpected(error::api_error_invalid_input(kHistoryNotInSnapshotMessage));
    }
    // The stored number is passed on, not the position in the list, because frozen sources are
    // later looked up by number.
    lists_.frozen_sources.push_back(records::FrozenSource{*context_id, source->number});
    return {};
  }

  db::Connection& connection_;
  std::string_view workspace_id_;
  MaterialLists lists_;
};

// The projection-wide checks that run before any object is looked at.
std::expected<void, error::ApiError> check_projection(const records::ProjectionInput& input,
                                                      std::string_view workspace_id, const Materials& included) {
  if (input.projection.workspace_id != workspace_id) {
    return std::unexpected(error::api_error_invalid_input(kProjectionOfOtherWorkspaceMessage));
  }
  std::set<std::string_view> instance_ids;
  for (const records::ProjectedObject& object : input.projection.objects) {
    // Materials and the write scope refer to objects by this id, so a repeat would make those
    // references ambiguous. The check covers objects that are later left out of the scene as well.
    if (!instance_ids.insert(object.instance_id).second) {
      return std::unexpected(error::api_error_invalid_input(kRepeatedInstanceMessage));
    }
  }
  // Runs after all ids are collected, so a material may refer to an object anywhere in the
  // projection. Materials that are not ticked may name an unknown object.
  for (const records::Material* material : included) {
    if (!instance_ids.contains(material->objectId)) {
      return std::unexpected(error::api_error_invalid_input(kMaterialWithoutObjectMessage));
    }
  }
  return {};
}

bool in_write_scope(const records::WriteScope& scope, std::string_view id) {
  return std::find(scope.object_ids.begin(), scope.object_ids.end(), id) != scope.object_ids.end();
}

}  // namespace

std::expected<records::SceneContextInput, error::ApiError> scene_input_from_projection(
    db::Connection& connection, const records::ProjectionInput& input, std::string_view workspace_id) {
  Materials included = included_materials(input.materials);
  if (auto checked = check_projection(input, workspace_id, included); !checked) {
    return std::unexpected(checked.error());
  }
  records::SceneContextInput scene;
  MaterialReader reader(connection, workspace_id);
  for (const records::ProjectedObject& projected : input.projection.objects) {
    Materials own = materials_of_object(included, projected.instance_id);
    // With objects A, B, C, a material on A and B in the write scope, the scene holds A and B.
    // Objects that can be written to must stay even without material, because the write scope is
    // later checked against the scene's objects.
    if (own.empty() && !in_write_scope(input.write_scope, projected.instance_id)) continue;
    std::optional<records::SceneObjectKind> kind = scene_kind(projected.kind);
    // Tested after the skip above, so an unsupported kind among objects that are left out does not
    // stop the request.
    if (!kind) return std::unexpected(error::api_error_invalid_input(kUnsupportedKindMessage));
    records::SceneObject object = scene_object(projected, *kind);
    // Order matters: each material sees the object as the earlier ones left it.
    for (const records::Material* material : own) {
      if (auto applied = reader.apply(*material, projected, object); !applied) {
        return std::unexpected(applied.error());
      }
    }
    scene.objects.push_back(std::move(object));
  }
  // Moves the lists out of the reader, so it has to come after the loop.
  MaterialLists lists = reader.take_lists();
  scene.question = input.question;
  scene.mode = input.mode;
  scene.canvas_id = input.projection.canvas_id;
  // The revision the projection was taken at becomes the expected one, which the caller compares
  // with the stored canvas to notice a change in between.
  scene.expected_revision = input.projection.canvas_revision;
  scene.anchor_ids = std::move(lists.anchor_ids);
  scene.write_scope = input.write_scope;
  // A JSON null is treated as no viewport, leaving the field as it was created instead of storing
  // the null.
  if (!input.projection.viewport.is_null()) scene.viewport = input.projection.viewport;
  scene.entry = input.projection.entry;
  scene.frozen_sources = std::move(lists.frozen_sources);
  // History comes in through the ticked sources alone. If this were true, a discussion read in
  // full would also pull in its whole context, and would fail without one.
  scene.inherit_discussion_sources = false;
  scene.visuals = input.visuals;
  return scene;
}

}  // namespace qw::context
