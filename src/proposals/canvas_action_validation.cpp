/*
 * Checks a proposal's action list against the last scene of its context, and refuses at the first
 * problem found. A single Validation object visits the actions in list order and gathers the keys
 * and targets they use, which is how a repeat in a later action is noticed. Relation ends are
 * looked at in a second pass, because a relation may point to a document that comes after it in
 * the list. Positions go through check_bounds_in_write_scope, which needs no such state and can
 * also be called on its own.
 */
#include "proposals/canvas_action_validation.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <variant>

#include "relations/frozen_scene.h"
#include "util/unicode_text.h"

namespace qw::proposals {
namespace {

using error::ApiError;
using namespace records;

constexpr std::string_view kNoActions = "画布提案没有操作";
constexpr std::string_view kNoScene = "提案缺少目标场景";
constexpr std::string_view kCreateNotAllowed = "本次阅读范围未允许创建画布对象";
constexpr std::string_view kBadDocumentKey = "候选对象 key 需要唯一、非空且不含冒号";
constexpr std::string_view kBadDocument = "候选文稿需要标题，类型为 note 或 discussion";
constexpr std::string_view kBadBounds = "画布位置需要有限数值，尺寸应为非负数";
constexpr std::string_view kOutsideRegion = "候选对象超出用户允许写入的区域";
constexpr std::string_view kUnknownSourceNumber = "操作引用了上下文中不存在的来源编号";
constexpr std::string_view kObjectOutsideScene = "候选内容引用了场景之外的对象";
constexpr std::string_view kBadMove = "移动对象超出写入范围或包含重复操作";
constexpr std::string_view kAnchorNotWritable = "改写锚点超出写入范围";
constexpr std::string_view kAnchorNotRead = "改写锚点未包含在阅读材料中";
constexpr std::string_view kBadRewrite = "同一提案中的文稿改写需要单一、明确的版本与范围";
constexpr std::string_view kBadRelation = "候选关系需要创建权限和唯一 key";
constexpr std::string_view kBadRelationEnd = "候选关系两端需要来自已选材料或本次新建文稿";

using Result = std::expected<void, ApiError>;

Result fail(std::string_view message) { return std::unexpected(error::api_error_invalid_input(message)); }

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// One validation's working sets; discarded afterwards.
class Validation {
 public:
  // Only references are kept, and the scope is a part of the scene, so both arguments must outlive
  // this object.
  Validation(const Context& context, const SceneSnapshot& scene)
      : context_(context), scene_(scene), scope_(scene.write_scope) {}

  // Once the key and document fields have passed, the key counts as created, so a relation can
  // name it as an end. The sources cited must be numbers in the context, and the source objects
  // must be in the scene, though not necessarily in the writable list.
  Result operator()(const CreateDocumentAction& a) {
    if (!scope_.allow_create) return fail(kCreateNotAllowed);
    if (!take_key(a.key)) return fail(kBadDocumentKey);
    bool kind_ok = a.kind == DocumentKind::note || a.kind == DocumentKind::discussion;
    if (util::is_blank(a.title) || !kind_ok) return fail(kBadDocument);
    created_keys_.insert(a.key);
    if (auto bounds = check_bounds_in_write_scope(scope_, a.bounds); !bounds) return bounds;
    if (!sources_exist(a.source_numbers)) return fail(kUnknownSourceNumber);
    for (const std::string& id : a.source_object_ids) {
      bool in_scene = std::any_of(scene_.objects.begin(), scene_.objects.end(),
                                  [&](const SceneObject& o) { return o.id == id; });
      if (!in_scene) return fail(kObjectOutsideScene);
    }
    return {};
  }

  Result operator()(const MoveObjectAction& a) {
    // The insert runs only for a writable object and reports false when the same object was moved
    // by an earlier action, so one proposal moves an object at most once.
    if (!contains(scope_.object_ids, a.object_id) || !used_targets_.insert("object:" + a.object_id).second) {
      return fail(kBadMove);
    }
    return check_bounds_in_write_scope(scope_, a.bounds);
  }

  Result operator()(const ReplaceExcerptAction& a) {
    // Several scene objects may show the same anchor, so the search takes the first one that is
    // also writable instead of stopping at the first match.
    auto object = std::find_if(scene_.objects.begin(), scene_.objects.end(), [&](const SceneObject& o) {
      return o.anchor_id == a.anchor_id && contains(scope_.object_ids, o.id);
    });
    if (object == scene_.objects.end()) return fail(kAnchorNotWritable);
    auto source = std::find_if(context_.sources.begin(), context_.sources.end(),
                               [&](const ContextSource& s) { return s.anchor_id == a.anchor_id; });
    if (source == context_.sources.end()) return fail(kAnchorNotRead);
    // The target recorded is the document, not the anchor: two rewrites of different anchors in
    // one document are refused, the second one failing at the insert. The scene object and the
    // source read must also agree on which document holds the anchor.
    if (a.expected_version < 1 || !object->document_id || *object->document_id != source->document_id ||
        !used_targets_.insert("document:" + *object->document_id).second) {
      return fail(kBadRewrite);
    }
    return {};
  }

  // Only the key and the cited numbers are checked here; the two ends wait for check_end.
  Result operator()(const CreateRelationAction& a) {
    if (!scope_.allow_create || !take_key(a.key)) return fail(kBadRelation);
    if (!sources_exist(a.source_numbers)) return fail(kUnknownSourceNumber);
    return {};
  }

  // Call this only after all actions have been visited, since created_keys_ is incomplete before
  // that. For a scene end the resolved endpoint is dropped, and only a failure to resolve it
  // matters.
  Result check_end(const Endpoint& end) const {
    if (const auto* scene_end = std::get_if<EndpointScene>(&end)) {
      auto resolved = relations::resolve_scene_object_endpoint(context_, scene_end->object_id);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      return {};
    }
    if (!end_is_known(end)) return fail(kBadRelationEnd);
    return {};
  }

 private:
  // Document and relation keys share one set: non-empty, without ":", never repeated.
  bool take_key(const std::string& key) {
    // The colon is kept out because the id map derives a second name from a document key: with key
    // "a" it holds "a" and "a:object", so a key "a:object" would claim the same entry.
    if (key.empty() || key.find(':') != std::string::npos) return false;
    return used_keys_.insert(key).second;
  }

  bool sources_exist(const std::vector<std::uint64_t>& numbers) const {
    // An empty list passes, so an action may cite no sources at all.
    return std::all_of(numbers.begin(), numbers.end(), [&](std::uint64_t n) {
      return std::any_of(context_.sources.begin(), context_.sources.end(),
                         [&](const ContextSource& s) { return s.number == n; });
    });
  }

  bool end_is_known(const Endpoint& end) const {
    // Looks for the id among the scene's objects first and then among the context's sources;
    // either is enough. A scene object without a document id matches nothing, as an empty optional
    // is unequal to every string.
    auto in_materials = [&](auto object_field, auto source_field, const std::string& id) {
      return std::any_of(scene_.objects.begin(), scene_.objects.end(),
                         [&](const SceneObject& o) { return o.*object_field == id; }) ||
             std::any_of(context_.sources.begin(), context_.sources.end(),
                         [&](const ContextSource& s) { return s.*source_field == id; });
    };
    if (const auto* d = std::get_if<EndpointDocument>(&end)) {
      return in_materials(&SceneObject::document_id, &ContextSource::document_id, d->id);
    }
    if (const auto* n = std::get_if<EndpointAnchor>(&end)) {
      return in_materials(&SceneObject::anchor_id, &ContextSource::anchor_id, n->id);
    }
    // Scene ends were dealt with in check_end; one arriving here would make std::get throw.
    const auto& created = std::get<EndpointCreated>(end);
    return created_keys_.contains(created.key);
  }

  const Context& context_;
  const SceneSnapshot& scene_;
  const WriteScope& scope_;
  std::set<std::string, std::less<>> used_keys_;
  // Document keys only, so a created end that names a relation's key is refused.
  std::set<std::string, std::less<>> created_keys_;
  // Entries carry the prefix "object:" or "document:", which keeps an object and a document with
  // equal ids apart.
  std::set<std::string, std::less<>> used_targets_;
};

}  // namespace

Result check_bounds_in_write_scope(const WriteScope& scope, const Bounds& b) {
  // NaN is false in every comparison, so the size test alone would let it through when the scope
  // has no region.
  bool finite = std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height);
  if (!finite || b.width < 0 || b.height < 0) return fail(kBadBounds);
  if (!scope.bounds) return {};
  const Bounds& r = *scope.bounds;
  // With a region from x 0 and width 100, a box at x 60 with width 40 ends at 100 and passes,
  // while width 41 ends at 101 and is refused.
  bool inside = b.x >= r.x && b.y >= r.y && b.x + b.width <= r.x + r.width && b.y + b.height <= r.y + r.height;
  if (!inside) return fail(kOutsideRegion);
  return {};
}

Result validate_canvas_actions(const Context& context, const std::vector<CanvasAction>& actions) {
  if (actions.empty()) return fail(kNoActions);
  // Must come before the call to back(), which is undefined on an empty list.
  if (context.scenes.empty()) return fail(kNoScene);
  Validation validation(context, context.scenes.back());
  for (const CanvasAction& action : actions) {
    // The same object is visited each time, so its sets carry over from one action to the next.
    if (auto checked = std::visit(validation, action); !checked) return checked;
  }
  for (const CanvasAction& action : actions) {
    const auto* relation = std::get_if<CreateRelationAction>(&action);
    if (relation == nullptr) continue;
    if (auto source = validation.check_end(relation->source); !source) return source;
    if (auto target = validation.check_end(relation->target); !target) return target;
  }
  return {};
}

}  // namespace qw::proposals
