/*
 * Pairs plain structs and enums with constexpr descriptions that name the JSON key for each
 * member, giving the tests and the fuzzer shapes to read into. A description is a describe_json
 * overload picked by its Tag argument, and it stands in the namespace of the described type, which
 * argument-dependent lookup searches. Smaller types come first, because a record that holds
 * another by value or in an optional needs it complete. Comparison by members lets a test write a
 * record, read it back and compare the two. As constexpr functions are implicitly inline, several
 * test sources can include the header.
 */
#pragma once

// Test-local records shaped like the system's request bodies, enough to exercise every rule of
// the engine. The real records live in src/records.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/convert.h"
#include "json/describe.h"

namespace qw::json::testing {

enum class DocumentKind { document, note, discussion, pdf, image };
constexpr auto describe_json(Tag<DocumentKind>) {
  // The names are given without their enumerators, so they can only match by position: note is
  // second in both lists. Insert or move an entry in both places at once, or a value will be read
  // and written under another's name.
  return unit_enum<DocumentKind>("document", "note", "discussion", "pdf", "image");
}

enum class ChangeKind { edit, editor_initialization };
constexpr auto describe_json(Tag<ChangeKind>) { return unit_enum<ChangeKind>("edit", "editor_initialization"); }

enum class EntryKind { file, directory };
constexpr auto describe_json(Tag<EntryKind>) { return unit_enum<EntryKind>("file", "directory"); }

// Shared by Claim and ReviewInput, so a change to this list reaches relation bodies and review
// bodies alike.
enum class ClaimStatus { analogy, candidate, verified, supported, established, refuted };
constexpr auto describe_json(Tag<ClaimStatus>) {
  return unit_enum<ClaimStatus>("analogy", "candidate", "verified", "supported", "established", "refuted");
}

enum class EvidenceRole { support, derivation, counterexample };
constexpr auto describe_json(Tag<EvidenceRole>) {
  return unit_enum<EvidenceRole>("support", "derivation", "counterexample");
}

enum class ContextMode { discussion, rewrite, relation, canvas };
constexpr auto describe_json(Tag<ContextMode>) {
  return unit_enum<ContextMode>("discussion", "rewrite", "relation", "canvas");
}

enum class Empty {};
// With no enumerators there are no names to pass. This makes unit_enum compile with an empty list,
// and the type has to be spelled out because no argument could supply it.
constexpr auto describe_json(Tag<Empty>) { return unit_enum<Empty>(); }

struct NameInput {
  std::string name;
  bool operator==(const NameInput&) const = default;
};
// Unknown keys are not refused here, so {"x":"...","name":"n"} reads as the name n and the value
// of x is skipped.
constexpr auto describe_json(Tag<NameInput>) { return record<NameInput>("NameInput", required("name", &NameInput::name)); }

struct ExpectedVersion {
  std::int64_t expected_version = 0;
  bool operator==(const ExpectedVersion&) const = default;
};
constexpr auto describe_json(Tag<ExpectedVersion>) {
  return record<ExpectedVersion>("ExpectedVersion", required("expected_version", &ExpectedVersion::expected_version));
}

struct RestoreInput {
  std::int64_t expected_version = 0;
  std::int64_t version = 0;
  bool operator==(const RestoreInput&) const = default;
};
constexpr auto describe_json(Tag<RestoreInput>) {
  // The order of the fields is part of the format, not just layout. The body [1,2] is read by
  // position, so swapping these two would silently exchange the versions, both being 64-bit
  // integers.
  return record<RestoreInput>("RestoreInput", required("expected_version", &RestoreInput::expected_version),
                              required("version", &RestoreInput::version));
}

struct TextBlock {
  std::string id;
  std::string text;
  // Narrower than the 64-bit numbers in the other records: 4294967295 is the largest page that
  // fits, and 4294967296 is already out of range.
  std::optional<std::uint32_t> page;
  bool operator==(const TextBlock&) const = default;
};
constexpr auto describe_json(Tag<TextBlock>) {
  return record<TextBlock>("TextBlock", required("id", &TextBlock::id), required("text", &TextBlock::text),
                           optional_defaulted("page", &TextBlock::page));
}

struct Content {
  std::vector<TextBlock> blocks;
  std::optional<std::string> markdown;
  // Holds any JSON value without a shape of its own. An empty optional and one that holds a null
  // value are different under the comparison, which matters when a record is written and read
  // back.
  std::optional<Value> editor_state;
  bool operator==(const Content&) const = default;
};
constexpr auto describe_json(Tag<Content>) {
  // No field is required, so an empty object is enough for a Content. That makes it a test of
  // records whose members are filled without any input.
  return record<Content>("Content", defaulted("blocks", &Content::blocks),
                         optional_defaulted("markdown", &Content::markdown),
                         optional_defaulted("editor_state", &Content::editor_state));
}

struct NewDocument {
  std::string title;
  DocumentKind kind = DocumentKind::document;
  Content content;
  // A Value built from an empty object, so a NewDocument that is default-constructed carries {} as
  // its metadata and not null.
  Value metadata = Value(Object{});
  bool operator==(const NewDocument&) const = default;
};
constexpr auto describe_json(Tag<NewDocument>) {
  // The content key must be present although nothing inside it has to be:
  // {"title":"t","content":{}} is a complete body, while {"title":"t"} lacks a required field.
  return record<NewDocument>("NewDocument", required("title", &NewDocument::title),
                             defaulted("kind", &NewDocument::kind), required("content", &NewDocument::content),
                             defaulted("metadata", &NewDocument::metadata));
}

struct DocumentUpdate {
  std::int64_t expected_version = 0;
  ChangeKind change_kind = ChangeKind::edit;
  // In this and the next two members an empty optional means that the body gave no value. An empty
  // title string is a value, and stays distinct from no title at all.
  std::optional<std::string> title;
  std::optional<Content> content;
  std::optional<Value> metadata;
  bool operator==(const DocumentUpdate&) const = default;
};
constexpr auto describe_json(Tag<DocumentUpdate>) {
  // Only expected_version is required. A body with nothing else in it is still accepted and leaves
  // title, content and metadata empty.
  return record<DocumentUpdate>("DocumentUpdate", required("expected_version", &DocumentUpdate::expected_version),
                                defaulted("change_kind", &DocumentUpdate::change_kind),
                                optional("title", &DocumentUpdate::title),
                                optional("content", &DocumentUpdate::content),
                                optional("metadata", &DocumentUpdate::metadata));
}

struct AnchorInput {
  std::string document_id;
  std::int64_t version = 0;
  std::string block_id;
  std::string quote;
  // Optional and unsigned: no start at all is kept apart from a start of 0, and a negative number
  // has no place in the type.
  std::optional<std::uint64_t> start_utf16;
  bool operator==(const AnchorInput&) const = default;
};
constexpr auto describe_json(Tag<AnchorInput>) {
  return record<AnchorInput>("AnchorInput", required("document_id", &AnchorInput::document_id),
                             required("version", &AnchorInput::version), required("block_id", &AnchorInput::block_id),
                             required("quote", &AnchorInput::quote), optional("start_utf16", &AnchorInput::start_utf16));
}

struct ImportFile {
  std::string field;
  std::string path;
  // An empty optional is not the same as version 0, so code that uses this must test for presence
  // before it looks at the number.
  std::optional<std::int64_t> expected_version;
  bool operator==(const ImportFile&) const = default;
};
constexpr auto describe_json(Tag<ImportFile>) {
  return record<ImportFile>("ImportFile", required("field", &ImportFile::field), required("path", &ImportFile::path),
                            optional("expected_version", &ImportFile::expected_version));
}

struct Manifest {
  std::vector<ImportFile> files;
  std::vector<std::string> directories;
  bool operator==(const Manifest&) const = default;
};
constexpr auto describe_json(Tag<Manifest>) {
  // Both lists may be left out, so {} reads as a manifest with no files and no directories.
  return record<Manifest>("Manifest", defaulted("files", &Manifest::files),
                          defaulted("directories", &Manifest::directories));
}

struct EvidenceRef {
  std::string document_id;
  std::int64_t version = 0;
  std::optional<std::string> anchor_id;
  EvidenceRole role = EvidenceRole::support;
  std::string note;
  bool operator==(const EvidenceRef&) const = default;
};
constexpr auto describe_json(Tag<EvidenceRef>) {
  // Refusing unknown keys matters most for the field that may be absent: a misspelt anchor_id
  // would otherwise be dropped and the record accepted without its anchor. The policy belongs to
  // this record alone and has to be stated again in the records that contain it.
  return record<EvidenceRef>("EvidenceRef", UnknownKeys::refuse, required("document_id", &EvidenceRef::document_id),
                             required("version", &EvidenceRef::version),
                             optional_defaulted("anchor_id", &EvidenceRef::anchor_id),
                             required("role", &EvidenceRef::role), required("note", &EvidenceRef::note));
}

struct ReviewInput {
  std::int64_t expected_claim_revision = 0;
  ClaimStatus status = ClaimStatus::analogy;
  std::vector<EvidenceRef> evidence;
  std::string reason;
  bool confirmed = false;
  bool operator==(const ReviewInput&) const = default;
};
constexpr auto describe_json(Tag<ReviewInput>) {
  // Each field is required, confirmed included, so leaving it out is an error and does not count
  // as false. The initialisers above therefore matter only for a record built in code. Evidence
  // may be an empty list, since the description sets no minimum length.
  return record<ReviewInput>("ReviewInput", UnknownKeys::refuse,
                             required("expected_claim_revision", &ReviewInput::expected_claim_revision),
                             required("status", &ReviewInput::status), required("evidence", &ReviewInput::evidence),
                             required("reason", &ReviewInput::reason), required("confirmed", &ReviewInput::confirmed));
}

// The comparison of doubles is exact, so a round trip succeeds only if the written digits lead
// back to the very same number. A value such as 0.1 must not lose precision on the way through
// text.
struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Bounds&) const = default;
};
constexpr auto describe_json(Tag<Bounds>) {
  return record<Bounds>("Bounds", UnknownKeys::refuse, required("x", &Bounds::x), required("y", &Bounds::y),
                        required("width", &Bounds::width), required("height", &Bounds::height));
}

struct PlaceInput {
  std::int64_t expected_canvas_revision = 0;
  std::optional<Bounds> bounds;
  bool operator==(const PlaceInput&) const = default;
};
constexpr auto describe_json(Tag<PlaceInput>) {
  // The rectangle is given whole or not at all. Bounds requires its four numbers, so {"x":1} as
  // bounds fails and does not leave the other three at zero.
  return record<PlaceInput>("PlaceInput", UnknownKeys::refuse,
                            required("expected_canvas_revision", &PlaceInput::expected_canvas_revision),
                            optional("bounds", &PlaceInput::bounds));
}

struct FrozenSource {
  std::string context_id;
  std::uint64_t number = 0;
  bool operator==(const FrozenSource&) const = default;
};
constexpr auto describe_json(Tag<FrozenSource>) {
  return record<FrozenSource>("FrozenSource", UnknownKeys::refuse, required("context_id", &FrozenSource::context_id),
                              required("number", &FrozenSource::number));
}

struct ContextInput {
  std::string question;
  ContextMode mode = ContextMode::discussion;
  std::vector<std::string> document_ids;
  std::vector<std::string> anchor_ids;
  std::vector<std::string> inherit_context_ids;
  std::vector<FrozenSource> frozen_sources;
  // Starts as true where a bare bool would start as false. Dropping the initialiser would turn the
  // setting off in each ContextInput that is default-constructed.
  bool inherit_discussion_sources = true;
  bool operator==(const ContextInput&) const = default;
};
constexpr auto describe_json(Tag<ContextInput>) {
  // Only the question is required. The strictness also holds one level down, because FrozenSource
  // refuses unknown keys by itself.
  return record<ContextInput>(
      "ContextInput", UnknownKeys::refuse, required("question", &ContextInput::question),
      defaulted("mode", &ContextInput::mode), defaulted("document_ids", &ContextInput::document_ids),
      defaulted("anchor_ids", &ContextInput::anchor_ids),
      defaulted("inherit_context_ids", &ContextInput::inherit_context_ids),
      defaulted("frozen_sources", &ContextInput::frozen_sources),
      defaulted("inherit_discussion_sources", &ContextInput::inherit_discussion_sources));
}

struct DocumentEndpoint {
  std::string id;
  bool operator==(const DocumentEndpoint&) const = default;
};
constexpr auto describe_json(Tag<DocumentEndpoint>) {
  return record<DocumentEndpoint>("DocumentEndpoint", required("id", &DocumentEndpoint::id));
}

// Has the same shape as DocumentEndpoint but is a separate type. A variant that listed one type
// twice could not choose an alternative from a value of that type, and the two kinds would be
// harder to tell apart in code.
struct AnchorEndpoint {
  std::string id;
  bool operator==(const AnchorEndpoint&) const = default;
};
constexpr auto describe_json(Tag<AnchorEndpoint>) {
  return record<AnchorEndpoint>("AnchorEndpoint", required("id", &AnchorEndpoint::id));
}

struct CanvasObjectEndpoint {
  std::string context_id;
  std::string canvas_id;
  std::string instance_id;
  bool operator==(const CanvasObjectEndpoint&) const = default;
};
constexpr auto describe_json(Tag<CanvasObjectEndpoint>) {
  return record<CanvasObjectEndpoint>("CanvasObjectEndpoint", required("context_id", &CanvasObjectEndpoint::context_id),
                                      required("canvas_id", &CanvasObjectEndpoint::canvas_id),
                                      required("instance_id", &CanvasObjectEndpoint::instance_id));
}

// Deriving from the variant gives the type a name of its own, on which describe_json can be
// overloaded. The inherited constructors let it be built from any of the alternatives, and the
// comparison of std::variant applies to it, so no operator is declared. That comparison looks at
// the alternative first: a document and an anchor with the same id are unequal.
struct ResearchEndpoint : std::variant<DocumentEndpoint, AnchorEndpoint, CanvasObjectEndpoint> {
  using variant::variant;
};
constexpr auto describe_json(Tag<ResearchEndpoint>) {
  // The names follow the order of the alternatives in the variant, as nothing else links them.
  // Swapping document and anchor here would go unnoticed by the compiler, because both hold just
  // an id.
  return tagged<ResearchEndpoint>("ResearchEndpoint", VariantName{"document", "Document"},
                                  VariantName{"anchor", "Anchor"}, VariantName{"canvas_object", "CanvasObject"});
}

struct Claim {
  std::string statement;
  ClaimStatus status = ClaimStatus::analogy;
  bool operator==(const Claim&) const = default;
};
constexpr auto describe_json(Tag<Claim>) {
  return record<Claim>("Claim", required("statement", &Claim::statement), required("status", &Claim::status));
}

// All ten members are optional, so {} is accepted and leaves each one empty. For
// include_in_context this gives three states, true, false and not given, which a plain bool could
// not hold.
struct RelationInput {
  std::optional<std::string> source_id;
  std::optional<std::string> target_id;
  std::optional<ResearchEndpoint> source_ref;
  std::optional<ResearchEndpoint> target_ref;
  std::optional<std::string> kind;
  std::optional<std::string> label;
  std::optional<bool> include_in_context;
  std::optional<std::int64_t> context_order;
  std::optional<Claim> claim;
  std::optional<std::int64_t> expected_claim_revision;
  bool operator==(const RelationInput&) const = default;
};
constexpr auto describe_json(Tag<RelationInput>) {
  using R = RelationInput;
  return record<R>("RelationInput", optional("source_id", &R::source_id), optional("target_id", &R::target_id),
                   optional("source_ref", &R::source_ref), optional("target_ref", &R::target_ref),
                   optional("kind", &R::kind), optional("label", &R::label),
                   optional("include_in_context", &R::include_in_context),
                   optional("context_order", &R::context_order), optional("claim", &R::claim),
                   optional("expected_claim_revision", &R::expected_claim_revision));
}

struct WriteScope {
  bool allow_create = false;
  std::vector<std::string> object_ids;
  std::optional<Bounds> bounds;
  bool operator==(const WriteScope&) const = default;
};
constexpr auto describe_json(Tag<WriteScope>) {
  // Takes bounds through optional_defaulted, while PlaceInput takes the same type through
  // optional, so the test records exercise both helpers on a nested record.
  return record<WriteScope>("WriteScope", UnknownKeys::refuse, defaulted("allow_create", &WriteScope::allow_create),
                            defaulted("object_ids", &WriteScope::object_ids),
                            optional_defaulted("bounds", &WriteScope::bounds));
}

struct CanvasObject {
  std::string id;
  std::string document_id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CanvasObject&) const = default;
};
constexpr auto describe_json(Tag<CanvasObject>) {
  using C = CanvasObject;
  // The four numbers are keys of the object itself here, not a nested bounds object as in the
  // action records. Replacing them with a Bounds member would change the JSON that is accepted.
  return record<C>("CanvasObject", required("id", &C::id), required("document_id", &C::document_id),
                   required("x", &C::x), required("y", &C::y), required("width", &C::width),
                   required("height", &C::height));
}

struct AnchorReference {
  std::string anchor_id;
  bool operator==(const AnchorReference&) const = default;
};
constexpr auto describe_json(Tag<AnchorReference>) {
  return record<AnchorReference>("AnchorReference", required("anchor_id", &AnchorReference::anchor_id));
}

struct DocumentReference {
  std::string document_id;
  bool operator==(const DocumentReference&) const = default;
};
constexpr auto describe_json(Tag<DocumentReference>) {
  return record<DocumentReference>("DocumentReference", required("document_id", &DocumentReference::document_id));
}

// The two alternatives differ in the one key that each requires, anchor_id or document_id. Both
// let unknown keys pass, so an object with both keys fits either of them; keep that in mind before
// reordering the variant.
struct MaterialReference : std::variant<AnchorReference, DocumentReference> {
  using variant::variant;
};
// No variant names are passed, in contrast to the tagged types, so the alternative has to be told
// from the contents.
constexpr auto describe_json(Tag<MaterialReference>) { return untagged<MaterialReference>("MaterialReference"); }

struct EndpointDocument {
  std::string id;
  bool operator==(const EndpointDocument&) const = default;
};
constexpr auto describe_json(Tag<EndpointDocument>) {
  return record<EndpointDocument>("EndpointDocument", required("id", &EndpointDocument::id));
}
struct EndpointCreated {
  std::string key;
  bool operator==(const EndpointCreated&) const = default;
};
constexpr auto describe_json(Tag<EndpointCreated>) {
  return record<EndpointCreated>("EndpointCreated", required("key", &EndpointCreated::key));
}
// Repeats the shape of EndpointDocument under another type, so that the variant below can hold
// both and still know which one it has.
struct EndpointAnchor {
  std::string id;
  bool operator==(const EndpointAnchor&) const = default;
};
constexpr auto describe_json(Tag<EndpointAnchor>) {
  return record<EndpointAnchor>("EndpointAnchor", required("id", &EndpointAnchor::id));
}
struct EndpointScene {
  std::string object_id;
  bool operator==(const EndpointScene&) const = default;
};
constexpr auto describe_json(Tag<EndpointScene>) {
  return record<EndpointScene>("EndpointScene", required("object_id", &EndpointScene::object_id));
}

// A default-constructed Endpoint holds the first alternative, a document with an empty id.
// CreateRelationAction relies on this to be default-constructible, since its source and target are
// plain members.
struct Endpoint : std::variant<EndpointDocument, EndpointCreated, EndpointAnchor, EndpointScene> {
  using variant::variant;
};
constexpr auto describe_json(Tag<Endpoint>) {
  // Four names for four alternatives, matched by position. A new kind of endpoint needs an entry
  // at the same place in both lists.
  return tagged<Endpoint>("Endpoint", VariantName{"document", "Document"}, VariantName{"created", "Created"},
                          VariantName{"anchor", "Anchor"}, VariantName{"scene", "Scene"});
}

struct CreateDocumentAction {
  std::string key;
  std::string title;
  std::string text;
  DocumentKind kind = DocumentKind::document;
  Bounds bounds;
  std::vector<std::uint64_t> source_numbers;
  std::vector<std::string> source_object_ids;
  bool operator==(const CreateDocumentAction&) const = default;
};
constexpr auto describe_json(Tag<CreateDocumentAction>) {
  using A = CreateDocumentAction;
  // The kind must be given here, although NewDocument lets it be left out. Only the two source
  // lists may be missing, and they then name no sources.
  return record<A>("CreateDocumentAction", UnknownKeys::refuse, required("key", &A::key), required("title", &A::title),
                   required("text", &A::text), required("kind", &A::kind), required("bounds", &A::bounds),
                   defaulted("source_numbers", &A::source_numbers),
                   defaulted("source_object_ids", &A::source_object_ids));
}

struct MoveObjectAction {
  std::string object_id;
  Bounds bounds;
  bool operator==(const MoveObjectAction&) const = default;
};
constexpr auto describe_json(Tag<MoveObjectAction>) {
  // Both the record and its bounds refuse unknown keys, so a stray key is caught at either level.
  return record<MoveObjectAction>("MoveObjectAction", UnknownKeys::refuse,
                                  required("object_id", &MoveObjectAction::object_id),
                                  required("bounds", &MoveObjectAction::bounds));
}

struct ReplaceExcerptAction {
  std::string anchor_id;
  std::int64_t expected_version = 0;
  std::string replacement;
  bool operator==(const ReplaceExcerptAction&) const = default;
};
constexpr auto describe_json(Tag<ReplaceExcerptAction>) {
  using A = ReplaceExcerptAction;
  return record<A>("ReplaceExcerptAction", UnknownKeys::refuse, required("anchor_id", &A::anchor_id),
                   required("expected_version", &A::expected_version), required("replacement", &A::replacement));
}

struct CreateRelationAction {
  std::string key;
  Endpoint source;
  Endpoint target;
  std::string label;
  std::string conditions;
  std::string counterexamples;
  std::vector<std::uint64_t> source_numbers;
  std::string mapping;
  std::vector<std::string> preserved_operations;
  std::string missing_proof;
  std::string next_validation;
  bool operator==(const CreateRelationAction&) const = default;
};
constexpr auto describe_json(Tag<CreateRelationAction>) {
  using A = CreateRelationAction;
  // The first four fields are required and the other seven may be left out. Strictness stops at
  // the endpoints: the alternatives of Endpoint do not ask to refuse unknown keys, so this
  // record's policy covers its own keys only.
  return record<A>("CreateRelationAction", UnknownKeys::refuse, required("key", &A::key),
                   required("source", &A::source), required("target", &A::target), required("label", &A::label),
                   defaulted("conditions", &A::conditions), defaulted("counterexamples", &A::counterexamples),
                   defaulted("source_numbers", &A::source_numbers), defaulted("mapping", &A::mapping),
                   defaulted("preserved_operations", &A::preserved_operations),
                   defaulted("missing_proof", &A::missing_proof), defaulted("next_validation", &A::next_validation));
}

// Each alternative is a strict record of its own, so a key that belongs to one action is refused
// in another, such as replacement in a move_object action.
struct CanvasAction
    : std::variant<CreateDocumentAction, MoveObjectAction, ReplaceExcerptAction, CreateRelationAction> {
  using variant::variant;
};
constexpr auto describe_json(Tag<CanvasAction>) {
  return tagged<CanvasAction>("CanvasAction", VariantName{"create_document", "CreateDocument"},
                              VariantName{"move_object", "MoveObject"},
                              VariantName{"replace_excerpt", "ReplaceExcerpt"},
                              VariantName{"create_relation", "CreateRelation"});
}

struct EditInput {
  std::int64_t expected_revision = 0;
  std::vector<CanvasAction> actions;
  std::optional<std::int64_t> expected_canvas_revision;
  bool operator==(const EditInput&) const = default;
};
constexpr auto describe_json(Tag<EditInput>) {
  // The deepest shape among these records: a list of tagged actions, which hold tagged endpoints
  // or bounds in turn. The list itself is required but may be empty, as no minimum length is
  // described.
  return record<EditInput>("EditInput", UnknownKeys::refuse,
                           required("expected_revision", &EditInput::expected_revision),
                           required("actions", &EditInput::actions),
                           optional("expected_canvas_revision", &EditInput::expected_canvas_revision));
}

// Wraps a single enum so that the tests can read one from buffered content through a record field,
// and not only straight from text.
struct ProbeKindHolder {
  DocumentKind kind = DocumentKind::document;
  bool operator==(const ProbeKindHolder&) const = default;
};
constexpr auto describe_json(Tag<ProbeKindHolder>) {
  return record<ProbeKindHolder>("ProbeKindHolder", required("kind", &ProbeKindHolder::kind));
}

struct SearchQuery {
  std::string q;
  std::optional<std::uint64_t> limit;
  bool operator==(const SearchQuery&) const = default;
};
constexpr auto describe_json(Tag<SearchQuery>) {
  // The order here is also the order of the written keys, as in {"q":"a","limit":null}. An absent
  // limit stays empty and is written as null, while an absent q is an error even if the limit is
  // good.
  return record<SearchQuery>("SearchQuery", required("q", &SearchQuery::q), optional("limit", &SearchQuery::limit));
}

struct WorkspaceQuery {
  // Keeps false apart from not given: project_documents=false holds false, and an empty query
  // leaves the optional empty.
  std::optional<bool> project_documents;
  bool operator==(const WorkspaceQuery&) const = default;
};
constexpr auto describe_json(Tag<WorkspaceQuery>) {
  return record<WorkspaceQuery>("WorkspaceQuery", optional("project_documents", &WorkspaceQuery::project_documents));
}

}  // namespace qw::json::testing
