/*
 * Builds the valid archive that the transfer tests start from. Small helpers make the single
 * records, and valid_archive joins them through the fixed ids of the header, so that each
 * reference points at a record that is present. Tests change one spot and expect one rule to
 * object, which works just as long as the rest stays consistent. They also address records by
 * index, so the order within the lists matters as much as the contents.
 */
#include "transfer/archive_fixture.h"

#include <cstdio>

namespace qw::transfer::testing {

namespace {

constexpr const char* kTime = "2026-01-02T03:04:05.000Z";

// A document at version 1 with a single block "b1" and no markdown. The anchor relies on that
// block id and on the text given here.
records::Document document(const std::string& id, std::string title, std::string text) {
  records::Document d;
  d.id = id;
  d.workspace_id = ids::workspace;
  d.title = std::move(title);
  d.current_version = 1;
  d.metadata = json::Value(json::Object{});
  d.content.blocks = {records::TextBlock{"b1", std::move(text), std::nullopt}};
  d.created_at = d.updated_at = kTime;
  return d;
}

// Copies title and content from the document, because a document must equal its current version.
// Call it after the document is complete.
records::DocumentVersion first_version(const records::Document& d) {
  return records::DocumentVersion{d.id, 1, d.title, d.content, kTime, "create"};
}

// A scene object that shows version 1 of the given document, the version that first_version
// creates.
records::SceneObject scene_object(std::string id, const std::string& document_id) {
  records::SceneObject object;
  object.id = std::move(id);
  object.kind = records::SceneObjectKind::document;
  object.bounds = records::Bounds{0, 0, 100, 50};
  object.document_id = document_id;
  object.version = 1;
  return object;
}

// The parent context. Its source, scene, visual and origin refer to alpha, the anchor, the canvas
// and the asset.
records::Context context() {
  records::Context c;
  c.id = ids::context;
  c.workspace_id = ids::workspace;
  c.question = "why";
  c.document_ids = {ids::alpha};
  c.ordered_document_ids = {ids::alpha};
  c.sources = {records::ContextSource{1, ids::alpha, 1, "Alpha", "hello world", ids::anchor, std::nullopt}};
  records::SceneSnapshot scene;
  scene.canvas_id = ids::canvas;
  scene.revision = 1;
  scene.objects = {scene_object("o1", ids::alpha)};
  scene.write_scope.object_ids = {"o1"};
  c.scenes = {scene};
  // The visual lists "o1", which must be an object of one of the scenes above.
  c.visuals = {records::VisualInput{ids::asset, {"o1"}}};
  c.origin = records::RunOrigin{ids::canvas, {}, records::Bounds{0, 0, 10, 10}};
  c.created_at = kTime;
  return c;
}

// A bare link between two ids. The caller adds the reference, the claim or the context flag.
records::Relation relation(const std::string& id, std::string source, std::string target) {
  records::Relation r;
  r.id = id;
  r.workspace_id = ids::workspace;
  r.source_id = std::move(source);
  r.target_id = std::move(target);
  r.kind = "association";
  r.created_at = kTime;
  return r;
}

// A claim with one review, whose evidence names alpha at version 1 and the anchor. The anchor lies
// in that same version, as the evidence rule demands.
records::Claim reviewed_claim() {
  records::Claim claim;
  claim.status = records::ClaimStatus::supported;
  records::ClaimReview review;
  review.claim_revision = 1;
  review.status = records::ClaimStatus::supported;
  review.evidence = {records::EvidenceRef{ids::alpha, 1, ids::anchor, records::EvidenceRole::support, "see"}};
  review.reason = "because";
  review.confirmed_at = kTime;
  review.confirmed_by = "local_user";
  claim.reviews = {review};
  return claim;
}

}  // namespace

// Pads n with zeros to the twelve digits of the last group: 11 gives
// 00000000-0000-4000-8000-000000000011. It uses no global state, so the ids in the header can call
// it while they are being initialized. A negative n would put a minus sign into the group.
std::string uuid(int n) {
  // The text takes 36 characters and a terminating null, which fits.
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

records::WorkspaceArchive valid_archive() {
  records::WorkspaceArchive a;
  a.workspace = records::Workspace{ids::workspace, "Transfer", kTime, kTime};
  a.documents = {document(ids::alpha, "Alpha", "hello world"), document(ids::beta, "Beta", "beta text")};
  a.versions = {first_version(a.documents[0]), first_version(a.documents[1])};

  records::Canvas canvas;
  canvas.id = ids::canvas;
  canvas.workspace_id = ids::workspace;
  canvas.name = "Board";
  canvas.revision = 1;
  canvas.objects = {records::CanvasObject{"o1", ids::alpha, 0, 0, 100, 50}};
  canvas.updated_at = kTime;
  a.canvases = {canvas};

  // The one link that takes part in the context. It joins two documents, since a context link may
  // not end at an anchor.
  records::Relation link = relation(ids::link, ids::alpha, ids::beta);
  link.kind = "context";
  link.include_in_context = true;
  link.claim = reviewed_claim();
  records::Relation reference = relation(ids::reference, ids::anchor, ids::beta);
  // The reference names the anchor, and source_id above must hold the same id.
  reference.source_ref = records::ResearchEndpoint{records::ResearchAnchor{ids::anchor}};
  reference.kind = "reference";
  a.relations = {link, reference};

  records::Anchor anchor;
  anchor.id = ids::anchor;
  anchor.workspace_id = ids::workspace;
  anchor.document_id = ids::alpha;
  anchor.version = 1;
  anchor.block_id = "b1";
  anchor.quote = "world";
  // "hello " is 6 UTF-16 units long, so "world" starts at 6 in block "b1". Quote, prefix and
  // offset must change together with alpha's text.
  anchor.start_utf16 = 6;
  anchor.prefix = "hello ";
  anchor.created_at = kTime;
  a.anchors = {anchor};

  // Starts as a copy of the parent, so it keeps the source and the scene, and then inherits from
  // the parent by id.
  records::Context child = context();
  child.id = ids::child_context;
  child.visuals.clear();
  child.origin.reset();
  child.inherited_context_ids = {ids::context};
  a.contexts = {context(), child};

  records::Run run;
  run.id = ids::run;
  run.workspace_id = ids::workspace;
  run.context_id = ids::context;
  run.model = "m";
  run.status = records::RunStatus::running;
  run.document_id = ids::alpha;
  // Run and proposal name each other, as do run and canvas proposal, so neither id can change on
  // one side alone.
  run.proposal_id = ids::proposal;
  run.canvas_proposal_id = ids::canvas_proposal;
  run.origin = records::RunOrigin{ids::canvas, {}, std::nullopt};
  run.created_at = run.updated_at = kTime;
  a.runs = {run};

  records::Proposal proposal;
  proposal.id = ids::proposal;
  proposal.workspace_id = ids::workspace;
  proposal.run_id = ids::run;
  proposal.anchor_id = ids::anchor;
  proposal.replacement = "globe";
  proposal.created_at = kTime;
  a.proposals = {proposal};

  records::CanvasProposal canvas_proposal;
  canvas_proposal.id = ids::canvas_proposal;
  canvas_proposal.workspace_id = ids::workspace;
  canvas_proposal.run_id = ids::run;
  canvas_proposal.context_id = ids::context;
  canvas_proposal.canvas_id = ids::canvas;
  canvas_proposal.canvas_revision = 1;
  canvas_proposal.revision = 1;
  canvas_proposal.actions = {records::CanvasAction{records::MoveObjectAction{"o1", records::Bounds{10, 10, 100, 50}}}};
  canvas_proposal.created_at = kTime;
  a.canvas_proposals = {canvas_proposal};

  a.assets = {records::Asset{ids::asset, ids::workspace, "a.txt", "text/plain", "aGVsbG8=", kTime, false}};
  a.projects = {records::Project{ids::project, ids::workspace, "Code", kTime, kTime}};
  records::ProjectEntry folder;
  folder.project_id = ids::project;
  folder.path = folder.name = "src";
  folder.kind = records::EntryKind::directory;
  folder.text_status = "directory";
  folder.updated_at = kTime;
  records::ProjectEntry file;
  file.project_id = ids::project;
  file.path = "src/a.txt";
  file.parent_path = "src";
  file.name = "a.txt";
  file.kind = records::EntryKind::file;
  file.document_id = ids::beta;
  file.asset_id = ids::asset;
  file.media_type = "text/plain";
  // The length of "hello", the content of the asset.
  file.byte_length = 5;
  file.imported_version = 1;
  file.text_status = "converted";
  file.updated_at = kTime;
  // The folder comes first: tests take index 0 for the folder and index 1 for the file.
  a.project_entries = {folder, file};
  return a;
}

}  // namespace qw::transfer::testing
