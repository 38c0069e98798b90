/*
 * Decides whether a workspace archive is consistent enough to be stored, walking it list by list
 * and stopping at the first broken rule. One ArchiveCheck object lives for one call; its steps
 * share sets and maps that earlier steps fill and later ones search, so the order in run() is part
 * of the logic. The version map, for instance, is built by one step and then serves entry links,
 * documents, anchors, contexts and evidence. Set keys are views and map values are mostly pointers
 * into the archive, which must stay alive and unchanged for the whole call.
 */
#include "transfer/archive_checks.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/document_statements.h"
#include "db/storage_api_error.h"
#include "json/unsigned_bound.h"
#include "projects/project_path.h"
#include "proposals/archived_canvas_proposal.h"
#include "relations/archive_endpoint.h"
#include "relations/context_links.h"
#include "research/excerpt.h"
#include "transfer/archive_index.h"
#include "util/uuid.h"

namespace qw::transfer {

namespace {

constexpr std::string_view kFormatUnsupported = "归档版本不受支持";
constexpr std::string_view kWorkspaceIdInvalid = "工作区标识无效";
// Not a whole message: check_integers appends the path of the member that is too large.
constexpr std::string_view kIntegerTooLargePrefix = "归档中的整数超出可存储的范围：";
constexpr std::string_view kRecordIdInvalid = "归档中的对象标识或工作区归属无效";
constexpr std::string_view kProjectIdInvalid = "归档项目的标识或工作区归属无效";
constexpr std::string_view kProjectPathInvalid = "归档项目路径无效";
constexpr std::string_view kProjectHierarchyInvalid = "归档项目目录层级无效";
constexpr std::string_view kProjectFileLinksMissing = "归档项目文件的文稿或原始附件缺失";
constexpr std::string_view kVersionInvalid = "归档中的文稿版本无效";
constexpr std::string_view kParentMissing = "归档项目缺少父目录";
constexpr std::string_view kImportedVersionMissing = "归档项目缺少导入版本";
constexpr std::string_view kCurrentVersionMissing = "归档缺少文稿当前版本";
constexpr std::string_view kCurrentVersionDiffers = "文稿与当前版本内容不一致";
constexpr std::string_view kCanvasDocumentMissing = "画布引用了归档之外的文稿";
constexpr std::string_view kContextLinkNotDocuments = "旧版上下文连线的端点需要是文稿";
constexpr std::string_view kAnchorVersionMissing = "锚点来源版本缺失";
constexpr std::string_view kAnchorBlockMissing = "锚点来源文本块缺失";
constexpr std::string_view kAnchorQuoteDiffers = "锚点引用与来源原文不一致";
constexpr std::string_view kVisualMissing = "归档视觉材料的资产或场景对象缺失";
constexpr std::string_view kInheritedMissing = "归档上下文的继承来源缺失";
constexpr std::string_view kContextSourceMissing = "归档上下文引用了缺失的文稿版本或片段";
constexpr std::string_view kSceneReferenceMissing = "归档场景的画布或文稿引用缺失";
constexpr std::string_view kEvidenceVersionMissing = "归档研究证据的版本缺失";
constexpr std::string_view kEvidenceAnchorDiffers = "归档研究证据的锚点与版本不一致";
constexpr std::string_view kCanvasProposalRunIncomplete = "画布提案运行记录引用不完整";
constexpr std::string_view kRunIncomplete = "运行记录引用不完整";
constexpr std::string_view kProposalSourceIncomplete = "修改提案来源不完整";
constexpr std::string_view kCanvasProposalSourceIncomplete = "画布提案来源不完整";
constexpr std::string_view kOriginCanvasMissing = "运行归位画布缺失";
constexpr std::string_view kWriteRegionInvalid = "画布位置需要有限数值，尺寸应为非负数";

using Check = std::expected<void, error::ApiError>;

Check invalid(std::string_view message) { return std::unexpected(error::api_error_invalid_input(message)); }

// Tests only that the text parses and drops the parsed value; the id sets compare ids as the
// archive spells them.
bool is_uuid(std::string_view text) { return util::parse_uuid(text).has_value(); }

// An absent value fails, so this fits references that must be present. Optional references are
// tested the other way round, as "present and not contained".
template <class T>
bool names(const std::optional<T>& value, const IdSet& ids) {
  return value && ids.contains(*value);
}

// Everything the rules look up, filled step by step in the order the rules need it.
class ArchiveCheck {
 public:
  explicit ArchiveCheck(const records::WorkspaceArchive& archive) : archive_(archive), lookup_(archive) {}

  Check run() {
    // Order matters beyond which message wins. check_record_ids fills the document and asset sets
    // that check_entries reads; check_entries and check_versions fill the maps check_entry_links
    // needs; check_anchors ends by filling the run and proposal sets for the last three steps. A
    // step moved ahead of its supplier would search empty sets and refuse good archives.
    for (auto step : {&ArchiveCheck::check_header, &ArchiveCheck::check_integers, &ArchiveCheck::check_record_ids,
                      &ArchiveCheck::check_project_ids, &ArchiveCheck::check_entries, &ArchiveCheck::check_versions,
                      &ArchiveCheck::check_entry_links, &ArchiveCheck::check_documents, &ArchiveCheck::check_canvases,
                      &ArchiveCheck::check_relations, &ArchiveCheck::check_anchors, &ArchiveCheck::check_contexts,
                      &ArchiveCheck::check_evidence, &ArchiveCheck::check_runs, &ArchiveCheck::check_proposals,
                      &ArchiveCheck::check_canvas_proposals}) {
      if (auto checked = (this->*step)(); !checked) return checked;
    }
    return {};
  }

 private:
  // Meaningful only once check_versions has filled the map; before that every answer is false.
  bool has_version(std::string_view document_id, std::int64_t version) const {
    return versions_.contains(VersionKey{document_id, version});
  }

  // Rules 1 and 2.
  Check check_header() {
    // Formats 1 to 4 pass; 0 and 5 are refused.
    if (archive_.format_version < 1 || archive_.format_version > 4) return invalid(kFormatUnsupported);
    if (!is_uuid(archive_.workspace.id)) return invalid(kWorkspaceIdInvalid);
    return {};
  }

  // The readers take unsigned members up to 2^64 - 1; the database keeps signed 64-bit integers.
  Check check_integers() {
    // 2^63 - 1, kept unsigned so that it compares with the unsigned members without a sign
    // conversion.
    constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    auto above = json::first_unsigned_above(archive_, kLargest);
    if (above) return invalid(std::string(kIntegerTooLargePrefix) + above->text());
    // The project summaries add up their entries' byte lengths, so a project's total must fit too.
    std::map<std::string_view, std::uint64_t> totals;
    for (std::size_t i = 0; i < archive_.project_entries.size(); ++i) {
      const records::ProjectEntry& entry = archive_.project_entries[i];
      // The first entry of a project starts its total at 0. Whether the project exists is not
      // known yet; check_entries tests that later.
      std::uint64_t& total = totals[entry.project_id];
      // Compares with the room left instead of adding first. The total never passes the limit, so
      // the subtraction cannot wrap. With a limit of 10 and a total of 7, an entry of 3 is
      // accepted and fills it exactly, while one of 4 is refused. The index reported is the entry
      // that tips its project over, not necessarily the largest one.
      if (entry.byte_length > kLargest - total) {
        return invalid(std::string(kIntegerTooLargePrefix) + "project_entries[" + std::to_string(i) + "].byte_length");
      }
      total += entry.byte_length;
    }
    return {};
  }

  template <class T>
  bool owns_fresh_id(const T& record) {
    // The insertion is both the duplicate test and the record of the id: `second` is false when an
    // earlier record, of whatever kind, already used it.
    return record.workspace_id == archive_.workspace.id && seen_ids_.insert(record.id).second && is_uuid(record.id);
  }

  template <class... Lists>
  bool all_own_fresh_ids(const Lists&... lists) {
    auto list_passes = [this](const auto& list) {
      for (const auto& record : list) {
        if (!this->owns_fresh_id(record)) return false;
      }
      return true;
    };
    // The fold stops at the first list that fails and goes through the lists in argument order; an
    // empty list passes.
    return (list_passes(lists) && ...);
  }

  // Rules 3 and 4.
  Check check_record_ids() {
    const auto& a = archive_;
    // Versions and project entries are absent because they have no id of their own here: they are
    // keyed by document and number, and by project and path, and their own steps refuse repeated
    // keys.
    if (!all_own_fresh_ids(a.documents, a.canvases, a.relations, a.anchors, a.contexts, a.runs, a.proposals,
                           a.canvas_proposals, a.assets)) {
      return invalid(kRecordIdInvalid);
    }
    document_ids_ = id_set(a.documents);
    asset_ids_ = id_set(a.assets);
    return {};
  }

  // Rule 5.
  Check check_project_ids() {
    // seen_ids_ still holds the ids of the nine record lists, so a project that reuses a
    // document's id is refused here.
    if (!all_own_fresh_ids(archive_.projects)) return invalid(kProjectIdInvalid);
    project_ids_ = id_set(archive_.projects);
    return {};
  }

  // Rule 6.
  Check check_entries() {
    for (const records::ProjectEntry& entry : archive_.project_entries) {
      // emplace stores the entry's kind and reports a repeated path in one go. The project id is
      // part of the key, so two projects may hold the same path. The stored kind is what
      // check_entry_links later uses to recognise directories.
      if (!project_ids_.contains(entry.project_id) ||
          !entry_kinds_.emplace(PathKey{entry.project_id, entry.path}, entry.kind).second) {
        return invalid(kProjectPathInvalid);
      }
      auto normalized = projects::normalize_project_path(entry.path);
      if (!normalized) return std::unexpected(std::move(normalized.error()));
      // A path that normalising would alter is refused, not corrected, because the entry is stored
      // as the archive gives it.
      if (*normalized != entry.path) return invalid(kProjectPathInvalid);
      projects::SplitPath split = projects::split_project_path(entry.path);
      if (entry.parent_path != split.parent || entry.name != split.name) return invalid(kProjectHierarchyInvalid);
      // A directory must carry none of the three links, and a file must carry all of them. The
      // imported version is only tested for being at least 1 here, since versions_ is still empty;
      // check_entry_links looks it up.
      bool links_hold = entry.kind == records::EntryKind::directory
                            ? !entry.document_id && !entry.asset_id && !entry.imported_version
                            : names(entry.document_id, document_ids_) && names(entry.asset_id, asset_ids_) &&
                                  entry.imported_version && *entry.imported_version >= 1;
      if (!links_hold) return invalid(kProjectFileLinksMissing);
    }
    return {};
  }

  // Rule 7.
  Check check_versions() {
    for (const records::DocumentVersion& version : archive_.versions) {
      // The map keeps a pointer to the version inside the archive, so later steps reach its title
      // and blocks without a copy.
      if (!document_ids_.contains(version.document_id) || version.version < 1 ||
          !versions_.emplace(VersionKey{version.document_id, version.version}, &version).second) {
        return invalid(kVersionInvalid);
      }
      if (auto blocks = db::check_text_blocks(version.content); !blocks) {
        return std::unexpected(db::api_error_from_sqlite(blocks.error()));
      }
    }
    return {};
  }

  // Rule 8.
  Check check_entry_links() {
    for (const records::ProjectEntry& entry : archive_.project_entries) {
      // An empty parent path means the top of the project. This runs after check_entries has
      // stored the whole list, so a child may be listed before its directory. Testing the direct
      // parent is enough for deeper paths, because that parent is an entry and gets the same test.
      if (!entry.parent_path.empty()) {
        auto parent = entry_kinds_.find(PathKey{entry.project_id, entry.parent_path});
        if (parent == entry_kinds_.end() || parent->second != records::EntryKind::directory) {
          return invalid(kParentMissing);
        }
      }
      // Directories have neither value by now and pass by.
      if (entry.document_id && entry.imported_version && !has_version(*entry.document_id, *entry.imported_version)) {
        return invalid(kImportedVersionMissing);
      }
    }
    return {};
  }

  // Rule 9.
  Check check_documents() {
    for (const records::Document& document : archive_.documents) {
      auto current = versions_.find(VersionKey{document.id, document.current_version});
      if (current == versions_.end()) return invalid(kCurrentVersionMissing);
      // The archive holds the current title and content twice, in the document and in its version;
      // both copies get stored, so they must be equal.
      if (current->second->content != document.content || current->second->title != document.title) {
        return invalid(kCurrentVersionDiffers);
      }
    }
    return {};
  }

  // Rule 10.
  Check check_canvases() {
    for (const records::Canvas& canvas : archive_.canvases) {
      for (const records::CanvasObject& object : canvas.objects) {
        if (!document_ids_.contains(object.document_id)) return invalid(kCanvasDocumentMissing);
      }
    }
    return {};
  }

  // Rules 11 and 12.
  Check check_relations() {
    for (const records::Relation& relation : archive_.relations) {
      // Pairs of pointers let one loop body serve both ends without copying them. The source comes
      // first, so a relation with two bad ends reports its source.
      for (const auto& [id, ref] : {std::pair{&relation.source_id, &relation.source_ref},
                                    std::pair{&relation.target_id, &relation.target_ref}}) {
        if (auto side = relations::check_archived_relation_endpoint(lookup_, *id, *ref); !side) return side;
      }
      // Other relations may end at whatever the endpoint check admits; only those that feed a
      // context are limited to documents.
      if (relation.include_in_context &&
          (!document_ids_.contains(relation.source_id) || !document_ids_.contains(relation.target_id))) {
        return invalid(kContextLinkNotDocuments);
      }
    }
    std::vector<std::string> start_ids;
    start_ids.reserve(archive_.documents.size());
    for (const records::Document& document : archive_.documents) start_ids.push_back(document.id);
    // Every document is a starting point, so no group of links escapes the walk for being
    // unreachable from another. The loop above has already shown that these links join documents
    // of the archive.
    auto walked = relations::check_context_link_cycles(start_ids, archive_.documents, archive_.relations);
    if (!walked) return std::unexpected(std::move(walked.error()));
    return {};
  }

  // The first block of `version` with this id, through an index built once per version.
  const records::TextBlock* block_of(const records::DocumentVersion& version, std::string_view block_id) {
    // try_emplace adds an empty index on the first request for this version, and `added` says
    // whether it still has to be filled. Versions without anchors never get one.
    auto [blocks, added] = blocks_.try_emplace(&version);
    if (added) {
      // emplace leaves an existing key alone, so of two blocks with the same id the first stays.
      for (const records::TextBlock& block : version.content.blocks) blocks->second.emplace(block.id, &block);
    }
    auto found = blocks->second.find(block_id);
    return found == blocks->second.end() ? nullptr : found->second;
  }

  // Rules 13 and 14.
  Check check_anchors() {
    for (const records::Anchor& anchor : archive_.anchors) {
      // An anchor is held against the version it names, which need not be the document's current
      // one.
      auto version = versions_.find(VersionKey{anchor.document_id, anchor.version});
      if (version == versions_.end()) return invalid(kAnchorVersionMissing);
      const records::TextBlock* block = block_of(*version->second, anchor.block_id);
      if (!block) return invalid(kAnchorBlockMissing);
      // The offset counts UTF-16 units, not characters or bytes: after a single character outside
      // the Basic Multilingual Plane, a quote starts at 2, not 1. An empty quote is refused before
      // the comparison.
      if (anchor.quote.empty() || !research::quote_matches_at_utf16(block->text, anchor.start_utf16, anchor.quote)) {
        return invalid(kAnchorQuoteDiffers);
      }
    }
    // Nothing above needs these sets; the run and proposal steps do. Runs name proposals and
    // proposals name runs, so both sides must be complete before either list is walked.
    run_ids_ = id_set(archive_.runs);
    proposal_ids_ = id_set(archive_.proposals);
    canvas_proposal_ids_ = id_set(archive_.canvas_proposals);
    return {};
  }

  Check check_visuals(const records::Context& context) {
    if (context.visuals.empty()) return {};
    // Gathers the objects of all scenes of this one context: a visual may name objects from
    // several of its scenes, but not from another context's.
    IdSet scene_object_ids;
    for (const records::SceneSnapshot& scene : context.scenes) {
      for (const records::SceneObject& object : scene.objects) scene_object_ids.insert(object.id);
    }
    for (const records::VisualInput& visual : context.visuals) {
      // A visual that names no object at all is refused like one whose asset is missing.
      if (!asset_ids_.contains(visual.asset_id) || visual.object_ids.empty()) return invalid(kVisualMissing);
      for (const std::string& object_id : visual.object_ids) {
        if (!scene_object_ids.contains(object_id)) return invalid(kVisualMissing);
      }
    }
    return {};
  }

  Check check_context(const records::Context& context) {
    if (context.origin) {
      if (auto origin = check_archived_run_origin(lookup_, *context.origin); !origin) return origin;
    }
    if (auto visuals = check_visuals(context); !visuals) return visuals;
    for (const std::string& inherited : context.inherited_context_ids) {
      // lookup_ is set up in the constructor, not by a step, so it can be asked from any step.
      if (!lookup_.context(inherited)) return invalid(kInheritedMissing);
    }
    for (const records::ContextSource& source : context.sources) {
      if (!has_version(source.document_id, source.version) ||
          (source.anchor_id && !lookup_.anchor(*source.anchor_id))) {
        return invalid(kContextSourceMissing);
      }
    }
    for (const records::SceneSnapshot& scene : context.scenes) {
      if (!lookup_.canvas(scene.canvas_id)) return invalid(kSceneReferenceMissing);
      for (const records::SceneObject& object : scene.objects) {
        // A scene object without a document is fine; only a named one must exist.
        if (object.document_id && !document_ids_.contains(*object.document_id)) return invalid(kSceneReferenceMissing);
      }
    }
    return {};
  }

  // Rule 15.
  Check check_contexts() {
    for (const records::Context& context : archive_.contexts) {
      if (auto checked = check_context(context); !checked) return checked;
    }
    return {};
  }

  // Rule 16.
  Check check_evidence() {
    for (const records::Relation& relation : archive_.relations) {
      if (!relation.claim) continue;
      for (const records::ClaimReview& review : relation.claim->reviews) {
        for (const records::EvidenceRef& evidence : review.evidence) {
          if (!has_version(evidence.document_id, evidence.version)) return invalid(kEvidenceVersionMissing);
          // Evidence without an anchor rests on the document version alone.
          if (!evidence.anchor_id) continue;
          const records::Anchor* anchor = lookup_.anchor(*evidence.anchor_id);
          // The anchor must come from the very version cited: evidence for version 3 with an
          // anchor taken from version 2 is refused. The null test has to stay first, as the other
          // two read through the pointer.
          if (!anchor || anchor->document_id != evidence.document_id || anchor->version != evidence.version) {
            return invalid(kEvidenceAnchorDiffers);
          }
        }
      }
    }
    return {};
  }

  // Rule 17.
  Check check_runs() {
    for (const records::Run& run : archive_.runs) {
      if (run.origin) {
        if (auto origin = check_archived_run_origin(lookup_, *run.origin); !origin) return origin;
      }
      if (run.canvas_proposal_id && !canvas_proposal_ids_.contains(*run.canvas_proposal_id)) {
        return invalid(kCanvasProposalRunIncomplete);
      }
      // The context is mandatory, while document and proposal count only when named.
      if (!lookup_.context(run.context_id) || (run.document_id && !document_ids_.contains(*run.document_id)) ||
          (run.proposal_id && !proposal_ids_.contains(*run.proposal_id))) {
        return invalid(kRunIncomplete);
      }
    }
    return {};
  }

  // Rule 18.
  Check check_proposals() {
    for (const records::Proposal& proposal : archive_.proposals) {
      // Both references are mandatory, unlike the optional ones of a run.
      if (!run_ids_.contains(proposal.run_id) || !lookup_.anchor(proposal.anchor_id)) {
        return invalid(kProposalSourceIncomplete);
      }
    }
    return {};
  }

  // Rule 19.
  Check check_canvas_proposals() {
    if (archive_.canvas_proposals.empty()) return {};
    // The proposal check is handed a set of owned strings, not the views in document_ids_. The
    // copy is made once for all proposals, and the return above spares it when there are none.
    std::set<std::string, std::less<>> document_ids;
    for (const records::Document& document : archive_.documents) document_ids.insert(document.id);
    for (const records::CanvasProposal& proposal : archive_.canvas_proposals) {
      const records::Context* context = lookup_.context(proposal.context_id);
      if (!run_ids_.contains(proposal.run_id) || !context || !lookup_.canvas(proposal.canvas_id)) {
        return invalid(kCanvasProposalSourceIncomplete);
      }
      // Dereferencing the context is allowed only because the test above returned on null.
      auto checked = proposals::check_archived_canvas_proposal(proposal, *context, document_ids);
      if (!checked) return checked;
    }
    return {};
  }

  // A reference, not a copy: the views and pointers in the members below lead into this object.
  const records::WorkspaceArchive& archive_;
  const relations::ArchiveLookup lookup_;
  // Shared by check_record_ids and check_project_ids and never cleared, which makes ids unique
  // across the lists and not just within each.
  IdSet seen_ids_;
  IdSet document_ids_;
  IdSet asset_ids_;
  IdSet project_ids_;
  std::unordered_map<PathKey, records::EntryKind, ArchiveKeyHash> entry_kinds_;
  std::unordered_map<VersionKey, const records::DocumentVersion*, ArchiveKeyHash> versions_;
  // Keyed by the version's address, which holds because the archive's lists do not change during
  // the check. Filled on demand by block_of.
  std::unordered_map<const records::DocumentVersion*, std::unordered_map<std::string_view, const records::TextBlock*>>
      blocks_;
  IdSet run_ids_;
  IdSet proposal_ids_;
  IdSet canvas_proposal_ids_;
};

}  // namespace

Check check_archived_run_origin(const relations::ArchiveLookup& archive, const records::RunOrigin& origin) {
  // Used for contexts and runs alike. The canvas is required; the region is optional, and without
  // one the origin is already good.
  if (!archive.canvas(origin.canvas_id)) return invalid(kOriginCanvasMissing);
  if (!origin.write_region) return {};
  const records::Bounds& region = *origin.write_region;
  // The sign test alone would let NaN through, since NaN < 0 is false. Negative x and y are
  // allowed, and so is a width or height of 0.
  bool finite = std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width) &&
                std::isfinite(region.height);
  if (!finite || region.width < 0 || region.height < 0) return invalid(kWriteRegionInvalid);
  return {};
}

Check check_workspace_archive(const records::WorkspaceArchive& archive) { return ArchiveCheck(archive).run(); }

}  // namespace qw::transfer
