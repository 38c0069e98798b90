/*
 * Turns a canvas selection into a stored context. A request in projection form is first converted
 * to the scene form, so a single path handles both. The canvas revision is checked, then a checker
 * walks the objects, adjusts each to its read scope and collects sources, relations and discussion
 * contexts on the way. The adjusted objects become the scene snapshot, which goes with the
 * collected material to the context builder, and visuals are attached last. The public function
 * wraps these steps and the insert in one transaction, so what was checked and what is stored
 * belong together.
 */
#include "context/scene_context.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "context/build_context.h"
#include "context/canvas_bounds.h"
#include "context/context_sources.h"
#include "context/inherited_material.h"
#include "context/scene_projection.h"
#include "context/visual_inputs.h"
#include "db/anchor_statements.h"
#include "db/canvas_statements.h"
#include "db/column_encoding.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/relation_statements.h"
#include "db/storage_api_error.h"
#include "db/transaction.h"

namespace qw::context {

namespace {

constexpr std::string_view kPromptMissingMessage = "服务尚未配置此模式的提示词";
constexpr std::string_view kCanvasOfOtherWorkspaceMessage = "画布属于其他工作区";
constexpr std::string_view kObjectIdMessage = "场景对象标识需要唯一且非空";
constexpr std::string_view kRotationMessage = "旋转角度需要有限数值";
constexpr std::string_view kAnchorMismatchMessage = "场景片段实例与锚点来源不一致";
constexpr std::string_view kExcerptWithoutAnchorMessage = "片段阅读需要锚点";
constexpr std::string_view kExcerptMismatchMessage = "片段对象与锚点来源不一致";
constexpr std::string_view kFullWithoutDocumentMessage = "全文阅读需要文稿标识";
constexpr std::string_view kDiscussionWithoutSnapshotMessage = "所选讨论缺少来源快照，请补选来源材料";
constexpr std::string_view kInlineWithReferenceMessage = "文稿引用应明确选择片段、全文或定位范围";
constexpr std::string_view kRelationOfOtherWorkspaceMessage = "研究关系属于其他工作区";
constexpr std::string_view kWriteObjectOutsideMessage = "写入对象需要包含在当前场景选择中";

using Failure = std::unexpected<error::ApiError>;

Failure invalid(std::string_view message) { return Failure(error::api_error_invalid_input(message)); }
Failure storage_failure(const db::StorageError& failure) { return Failure(db::api_error_from_sqlite(failure)); }

// Goes from the mode value to its text name and then to the table entry. The prompt is returned as
// a copy, so the table stays as it was. A mode that has no text name fails as a storage error,
// before the table is consulted.
std::expected<std::string, error::ApiError> mode_prompt(const PromptTable& prompts, records::ContextMode mode) {
  auto name = db::context_mode_text(mode);
  if (!name) return storage_failure(name.error());
  auto prompt = prompts.find(*name);
  if (prompt == prompts.end()) return invalid(kPromptMissingMessage);
  return prompt->second;
}

// What checking the objects gathers beside the objects themselves.
struct SceneMaterial {
  std::vector<records::ContextSource> sources;  // unnumbered, in object order
  std::vector<records::Relation> relations;     // each once, in the order first named
  // Filled for discussions read in full while inheritance is on; the ids are later appended to the
  // request's inherited contexts. Repeats are kept here.
  std::vector<std::string> discussion_context_ids;
};

// Checks the request's objects one at a time and normalises each by its read scope.
class SceneObjectChecker {
 public:
  SceneObjectChecker(db::Connection& connection, std::string_view workspace_id, bool inherit_discussion_sources)
      : connection_(connection), workspace_id_(workspace_id), inherit_discussion_sources_(inherit_discussion_sources) {}

  // Changes the object in place as well as checking it. A failure can leave the object partly
  // adjusted and material already collected, so the caller has to drop both.
  std::expected<void, error::ApiError> check(records::SceneObject& object) {
    // The insert reports false for an id already seen, so ids a, b, a fail at the third object.
    if (object.id.empty() || !seen_ids_.insert(object.id).second) return invalid(kObjectIdMessage);
    if (object.bounds) {
      if (auto bounds = check_canvas_bounds(*object.bounds); !bounds) return Failure(bounds.error());
    }
    // Rejects NaN and both infinities; finite angles pass whatever their size.
    if (!std::isfinite(object.rotation)) return invalid(kRotationMessage);
    if (object.document_id) {
      auto document = db::get_document_in_workspace(connection_, *object.document_id, workspace_id_);
      if (!document) return storage_failure(document.error());
    }
    // Excerpt reads are left out because they load the anchor's material themselves and make the
    // same comparison against it.
    if (object.anchor_id && object.read_scope != records::ReadScope::excerpt) {
      if (auto anchor = check_anchor_instance(object); !anchor) return anchor;
    }
    // Runs before the relation is loaded, so an object with a bad read scope and a bad relation
    // reports the read scope.
    if (auto read = apply_read_scope(object); !read) return read;
    if (object.relation_id) return add_relation(*object.relation_id);
    return {};
  }

  // Moves the material out, so it is to be called once, after the last object has been checked.
  SceneMaterial take_material() { return std::move(material_); }

 private:
  // A document or version that the object leaves out does not count as a mismatch. An object
  // naming version 2 fails against an anchor on version 3, while one naming no version passes.
  std::expected<void, error::ApiError> check_anchor_instance(const records::SceneObject& object) {
    auto anchor = db::get_anchor(connection_, *object.anchor_id);
    if (!anchor) return storage_failure(anchor.error());
    bool matches = anchor->workspace_id == workspace_id_ &&
                   (!object.document_id || *object.document_id == anchor->document_id) &&
                   (!object.version || *object.version == anchor->version);
    if (!matches) return invalid(kAnchorMismatchMessage);
    return {};
  }

  std::expected<void, error::ApiError> apply_read_scope(records::SceneObject& object) {
    switch (object.read_scope) {
      case records::ReadScope::reference:
        // A reference carries no content, so text and formulas sent along with it are removed
        // before the object is frozen into the scene.
        object.text.clear();
        object.formulas.clear();
        return {};
      case records::ReadScope::excerpt:
        return read_excerpt(object);
      case records::ReadScope::full:
        return read_full(object);
      case records::ReadScope::inline_text:
        // Inline text has to stand on its own. An object that names a document or an anchor must
        // say which part is to be read through another scope, so it is refused here even when the
        // reference itself exists.
        if (object.document_id || object.anchor_id) return invalid(kInlineWithReferenceMessage);
        return {};
    }
    // Reached when the scope holds a value outside the listed cases; the object is then left as it
    // is.
    return {};
  }

  // The anchor decides what is read. Its material is loaded first, and the document and version
  // the object names are then compared with it; values left out are accepted and filled in.
  std::expected<void, error::ApiError> read_excerpt(records::SceneObject& object) {
    if (!object.anchor_id) return invalid(kExcerptWithoutAnchorMessage);
    auto source = load_anchor_material(connection_, workspace_id_, *object.anchor_id);
    if (!source) return Failure(source.error());
    if ((object.document_id && *object.document_id != source->document_id) ||
        (object.version && *object.version != source->version)) {
      return invalid(kExcerptMismatchMessage);
    }
    // From here the object names the exact document and version the excerpt came from, even if the
    // request gave just the anchor. The text is cleared because the content travels as a source.
    object.document_id = source->document_id;
    object.version = source->version;
    object.text.clear();
    material_.sources.push_back(std::move(*source));
    return {};
  }

  std::expected<void, error::ApiError> read_full(records::SceneObject& object) {
    if (!object.document_id) return invalid(kFullWithoutDocumentMessage);
    auto document = db::get_document(connection_, *object.document_id);
    if (!document) return storage_failure(document.error());
    // A version given for a full read must be the current one: asking for version 3 while the
    // document is at 4 gives a conflict carrying 4. Without a version the check is skipped.
    if (object.version && *object.version != document->current_version) {
      return Failure(error::api_error_version_conflict(document->current_version));
    }
    // A discussion read in full brings in the context it was answered from. With inheritance off
    // this is skipped, and a discussion without a stored context id can then be read like other
    // documents.
    if (document->kind == records::DocumentKind::discussion && inherit_discussion_sources_) {
      const std::string* context_id = discussion_context_id(*document);
      if (context_id == nullptr) return invalid(kDiscussionWithoutSnapshotMessage);
      material_.discussion_context_ids.push_back(*context_id);
    }
    auto source = load_document_source(connection_, workspace_id_, *object.document_id, object.version);
    if (!source) return Failure(source.error());
    // Pins the version that was actually loaded, so an object that came without one still records
    // which text the context holds.
    object.version = source->version;
    object.text.clear();
    material_.sources.push_back(std::move(*source));
    return {};
  }

  std::expected<void, error::ApiError> add_relation(const std::string& relation_id) {
    auto relation = db::get_relation(connection_, relation_id);
    if (!relation) return storage_failure(relation.error());
    if (relation->workspace_id != workspace_id_) return invalid(kRelationOfOtherWorkspaceMessage);
    // Several objects may name the same relation. It is kept at the position of its first mention,
    // since the scene lists relations and not their uses.
    auto same_id = [&](const records::Relation& kept) { return kept.id == relation->id; };
    if (std::none_of(material_.relations.begin(), material_.relations.end(), same_id)) {
      material_.relations.push_back(std::move(*relation));
    }
    return {};
  }

  db::Connection& connection_;
  std::string_view workspace_id_;
  bool inherit_discussion_sources_;
  std::set<std::string> seen_ids_;
  SceneMaterial material_;
};

// Each id in the scope has to match the id of a selected object; an empty id list passes. With
// objects a and b, a scope of b and c fails at c. Bounds are checked first.
std::expected<void, error::ApiError> check_write_scope(const records::WriteScope& scope,
                                                       const std::vector<records::SceneObject>& objects) {
  if (scope.bounds) {
    if (auto bounds = check_canvas_bounds(*scope.bounds); !bounds) return bounds;
  }
  for (const std::string& id : scope.object_ids) {
    auto named = [&](const records::SceneObject& object) { return object.id == id; };
    if (std::none_of(objects.begin(), objects.end(), named)) return invalid(kWriteObjectOutsideMessage);
  }
  return {};
}

// Copies the fields both input types share. Contexts found through discussions are placed after
// those requested directly, so requested x and found y give x, y. The discussion strings are
// moved, so the caller's vector should not be read afterwards.
records::ContextInput context_input(const records::SceneContextInput& input, std::vector<std::string> discussions) {
  records::ContextInput context;
  context.question = input.question;
  context.mode = input.mode;
  context.document_ids = input.document_ids;
  context.anchor_ids = input.anchor_ids;
  context.inherit_context_ids = input.inherit_context_ids;
  context.inherit_context_ids.insert(context.inherit_context_ids.end(), std::make_move_iterator(discussions.begin()),
                                     std::make_move_iterator(discussions.end()));
  context.frozen_sources = input.frozen_sources;
  context.inherit_discussion_sources = input.inherit_discussion_sources;
  return context;
}

// Steps after the transaction has begun; the caller stores the context and commits.
std::expected<records::Context, error::ApiError> build_scene_context(db::Connection& connection,
                                                                     const PromptTable& prompts,
                                                                     std::string_view workspace_id,
                                                                     records::SceneRequest request) {
  // The pointer refers to the value inside the request. Assigning the converted form replaces that
  // value, so the pointer must not be used after the assignment.
  if (auto* projection = std::get_if<records::ProjectionInput>(&request)) {
    auto scene_form = scene_input_from_projection(connection, *projection, workspace_id);
    if (!scene_form) return Failure(scene_form.error());
    request = std::move(*scene_form);
  }
  // Asking for the scene form throws if the request holds another alternative, which is why the
  // conversion has to come first.
  records::SceneContextInput& input = std::get<records::SceneContextInput>(request);
  auto prompt = mode_prompt(prompts, input.mode);
  if (!prompt) return Failure(prompt.error());
  auto canvas = db::get_canvas(connection, input.canvas_id);
  if (!canvas) return storage_failure(canvas.error());
  if (canvas->workspace_id != workspace_id) return invalid(kCanvasOfOtherWorkspaceMessage);
  // The selection was made against one particular revision. A difference in either direction ends
  // the call, since the objects may no longer describe the canvas.
  if (canvas->revision != input.expected_revision) {
    return Failure(error::api_error_version_conflict(canvas->revision));
  }
  SceneObjectChecker checker(connection, workspace_id, input.inherit_discussion_sources);
  for (records::SceneObject& object : input.objects) {
    if (auto checked = checker.check(object); !checked) return Failure(checked.error());
  }
  // Has to run while the input still owns its objects; they are moved into the scene further down.
  if (auto scope = check_write_scope(input.write_scope, input.objects); !scope) return Failure(scope.error());
  SceneMaterial material = checker.take_material();

  records::SceneSnapshot scene;
  scene.canvas_id = canvas->id;
  scene.revision = canvas->revision;
  // Takes the objects as the checker left them, with versions filled in and text cleared where the
  // scope asks for it. The input's object list is not used after this.
  scene.objects = std::move(input.objects);
  scene.relations = std::move(material.relations);
  scene.write_scope = input.write_scope;
  scene.viewport = std::move(input.viewport);
  scene.entry = std::move(input.entry);
  // The fields copied here are ones not moved above. The discussion ids and the sources are
  // separate members of the material, so the order in which the arguments are evaluated does not
  // matter.
  auto context =
      build_context(connection, workspace_id, context_input(input, std::move(material.discussion_context_ids)),
                    std::move(*prompt), std::move(material.sources), std::move(scene));
  if (!context) return Failure(context.error());
  // Works on the finished context, so it has to follow the build and precede the insert, or the
  // visuals would not be stored with it.
  if (auto attached = attach_visual_inputs(connection, *context, input.visuals); !attached) {
    return Failure(attached.error());
  }
  return context;
}

}  // namespace

std::expected<records::Context, error::ApiError> create_scene_context_blocking(db::Connection& connection,
                                                                               const PromptTable& prompts,
                                                                               std::string_view workspace_id,
                                                                               records::SceneRequest request) {
  // Begun before the first read so that the revision and version checks and the insert share one
  // transaction.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return storage_failure(transaction.error());
  auto context = build_scene_context(connection, prompts, workspace_id, std::move(request));
  // Leaving without a commit is what discards the work on this path and on a failed insert.
  if (!context) return context;
  if (auto inserted = db::insert_context(connection, *context); !inserted) return storage_failure(inserted.error());
  // The context is handed out after the commit has succeeded, so a caller that receives one can
  // rely on its being stored.
  if (auto committed = transaction->commit(); !committed) return storage_failure(committed.error());
  return context;
}

}  // namespace qw::context
