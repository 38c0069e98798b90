/*
 * Checks the research records and request bodies against exact texts: what a claim, review, piece
 * of evidence, relation, endpoint or reference reads as, and how a wrong input is refused. Table
 * rows go through run_cases to a read_as reader, which also writes an accepted record and reads it
 * back to prove that both agree. Body rows carry 422 or 400 and, where the value was read straight
 * from the text, a path and position; buffered rows give the bare message. Nested records are read
 * inside their owners, so a failure deep in a claim is reported with the full path from the outer
 * record.
 */
#include "records/research.h"

#include <gtest/gtest.h>

#include "reading.h"
#include "records/research_input.h"
#include "records/research_reference.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

constexpr auto kEvidence = read_as<EvidenceRef>;
constexpr auto kReview = read_as<ClaimReview>;
constexpr auto kClaim = read_as<Claim>;
constexpr auto kEndpoint = read_as<ResearchEndpoint>;
constexpr auto kRelation = read_as<Relation>;

// The head ends in a comma and leaves the object open, so what is added has to bring at least one
// member and the closing brace.
constexpr std::string_view kRelationHead = R"({"id":"r","workspace_id":"w","source_id":"s","target_id":"t",)";

std::string relation(std::string_view rest) { return std::string(kRelationHead) + std::string(rest); }

// 9223372036854775808 is 2^63, one above the largest i64, and fails as an invalid value; 1.0 fails
// by type although it is a whole number. A variant can be written as its name or as an object with
// that name as key and null inside, and both read the same.
TEST(ResearchRecords, EvidenceAndReviews) {
  // anchor_id may be absent or null, yet a second anchor_id is refused although the first was
  // null. EvidenceRef refuses unknown members. ClaimReview skips them, so the row with note
  // complains about confirmed_by only, but the evidence inside a review stays strict. Revisions
  // and versions are checked for type, not for sense: -1 passes.
  testing::run_cases({
      {kEvidence, Form::body, R"({"document_id":"d","version":3,"role":"support","note":""})",
       R"(OK {"document_id":"d","version":3,"anchor_id":null,"role":"support","note":""})"},
      {kEvidence, Form::body, R"({"document_id":"d","anchor":"a"})",
       "422 anchor: unknown field `anchor`, expected one of `document_id`, `version`, `anchor_id`, `role`, `note` at "
       "line 1 column 27"},
      {kEvidence, Form::body, R"(["d",-1,null,"derivation","n"])",
       R"(OK {"document_id":"d","version":-1,"anchor_id":null,"role":"derivation","note":"n"})"},
      {kEvidence, Form::body, R"(["d",1,"a","support"])",
       "422 invalid length 4, expected struct EvidenceRef with 5 elements at line 1 column 21"},
      {kEvidence, Form::body, R"({"anchor_id":null,"anchor_id":"a"})", "422 duplicate field `anchor_id` at line 1 column 29"},
      {kEvidence, Form::body, R"({"role":"Support"})",
       "422 role: unknown variant `Support`, expected one of `support`, `derivation`, `counterexample` at line 1 "
       "column 17"},
      {kEvidence, Form::body, R"({"document_id":"d","version":1,"role":{"derivation":null},"note":"n"})",
       R"(OK {"document_id":"d","version":1,"anchor_id":null,"role":"derivation","note":"n"})"},
      {kEvidence, Form::body, R"({"role":{"derivation":1}})",
       "422 role.derivation: invalid type: integer `1`, expected unit at line 1 column 23"},
      {kEvidence, Form::body, R"({"role":0})", "400 role: expected value at line 1 column 9"},
      {kEvidence, Form::body, R"({"version":9223372036854775808})",
       "422 version: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
      {kEvidence, Form::body, R"({"version":1.0})", "422 version: invalid type: floating point `1.0`, expected i64 at line 1 column 14"},
      {kReview, Form::body, "{}", "422 missing field `claim_revision` at line 1 column 2"},
      {kReview, Form::body,
       R"({"claim_revision":2,"status":"verified","evidence":[],"reason":"","confirmed_at":"t","note":{"x":1}})",
       "422 missing field `confirmed_by` at line 1 column 100"},
      {kReview, Form::body,
       R"({"claim_revision":-1,"status":"verified","evidence":[],"reason":"","confirmed_at":"t","confirmed_by":"u"})",
       R"(OK {"claim_revision":-1,"status":"verified","evidence":[],"reason":"","confirmed_at":"t","confirmed_by":"u"})"},
      {kReview, Form::body, R"({"evidence":null})", "422 evidence: invalid type: null, expected a sequence at line 1 column 16"},
      {kReview, Form::body, R"({"evidence":[{"document_id":"d","extra":1}]})",
       "422 evidence[0].extra: unknown field `extra`, expected one of `document_id`, `version`, `anchor_id`, `role`, "
       "`note` at line 1 column 39"},
      {kReview, Form::body, R"([1,"analogy",[],"r","t"])",
       "422 invalid length 5, expected struct ClaimReview with 6 elements at line 1 column 24"},
  });
}

TEST(ResearchRecords, Claims) {
  // status, conditions, counterexamples and sources are required; the other seven members default
  // as listed here, with revision starting at 1 and not at 0.
  const std::string defaults =
      R"(OK {"status":"analogy","conditions":"","counterexamples":"","sources":[],"mapping":"",)"
      R"("preserved_operations":[],"missing_proof":"","next_validation":"","revision":1,"reviews":[],)"
      R"("review_required":false})";
  // Both the object and the array may stop after the four required members; three elements are too
  // few. A default stands in for an absent member only, so an explicit null for revision, mapping
  // or review_required is refused. In the last row the first 20 characters are a whole array and a
  // space follows, so the stray bracket is found at column 22.
  testing::run_cases({
      {kClaim, Form::body, R"({"status":"analogy","conditions":"","counterexamples":"","sources":[]})", defaults},
      {kClaim, Form::body, R"(["analogy","","",[]])", defaults},
      {kClaim, Form::body, R"(["analogy","",""])", "422 invalid length 3, expected struct Claim with 11 elements at line 1 column 17"},
      {kClaim, Form::body, R"({"conditions":"","counterexamples":""})", "422 missing field `status` at line 1 column 38"},
      {kClaim, Form::body, R"({"revision":null})", "422 revision: invalid type: null, expected i64 at line 1 column 16"},
      {kClaim, Form::body, R"({"mapping":null})", "422 mapping: invalid type: null, expected a string at line 1 column 15"},
      {kClaim, Form::body, R"({"review_required":null})",
       "422 review_required: invalid type: null, expected a boolean at line 1 column 23"},
      {kClaim, Form::body, R"({"status":"Verified"})",
       "422 status: unknown variant `Verified`, expected one of `analogy`, `candidate`, `verified`, `supported`, "
       "`established`, `refuted` at line 1 column 20"},
      {kClaim, Form::body, R"({"mapping":"a","mapping":"b"})", "422 duplicate field `mapping` at line 1 column 24"},
      {kClaim, Form::body,
       R"({"status":{"verified":null},"conditions":"c","counterexamples":"x","sources":["s"],"revision":-3,"z":[1]})",
       R"(OK {"status":"verified","conditions":"c","counterexamples":"x","sources":["s"],"mapping":"",)"
       R"("preserved_operations":[],"missing_proof":"","next_validation":"","revision":-3,"reviews":[],)"
       R"("review_required":false})"},
      {kClaim, Form::body, R"({"revision":9223372036854775808})",
       "422 revision: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
      {kClaim, Form::text, R"(["analogy","","",[]] [])", "ERR trailing characters at line 1 column 22"},
  });
  // This reader works on bare JSON text: it takes the array form too, and its error holds a
  // message and position without a status.
  EXPECT_EQ(claim_from_json_text(R"(["refuted","","",[]])").value().status, ClaimStatus::refuted);
  EXPECT_EQ(claim_from_json_text("null").error().text(),
            "invalid type: null, expected struct Claim at line 1 column 4");
}

TEST(ResearchRecords, Endpoints) {
  // The type member may come after the others, so the variant is not known until the object has
  // ended. Errors in the variant's own members therefore have neither path nor position, while
  // errors about type itself still have a position. In array form the tag comes first and is not
  // counted: ["document","x","y"] is refused with length 2 where 1 is expected.
  testing::run_cases({
      {kEndpoint, Form::body, R"({"id":"x","type":"document"})", R"(OK {"type":"document","id":"x"})"},
      {kEndpoint, Form::body, R"({"type":"anchor","id":"a"})", R"(OK {"type":"anchor","id":"a"})"},
      // The variant's fields are read from what was held, after the whole object.
      {kEndpoint, Form::body, R"({"type":"document","id":"x","label":"l"})", "422 unknown field `label`, expected `id`"},
      {kEndpoint, Form::body, R"({"type":"document","context_id":"c"})",
       "422 unknown field `context_id`, expected `id`"},
      {kEndpoint, Form::body, R"({"type":"canvas_object","context_id":"c","canvas_id":"v"})",
       "422 missing field `instance_id`"},
      {kEndpoint, Form::body, R"({"type":"canvas_object"})", "422 missing field `context_id`"},
      {kEndpoint, Form::body, R"({"type":"canvas_object","context_id":"c","canvas_id":"v","instance_id":"i","x":1})",
       "422 unknown field `x`, expected one of `context_id`, `canvas_id`, `instance_id`"},
      {kEndpoint, Form::body, R"({"type":"document","type":"document","id":"x"})",
       "422 duplicate field `type` at line 1 column 25"},
      {kEndpoint, Form::body, R"({"id":"x"})", "422 missing field `type` at line 1 column 10"},
      {kEndpoint, Form::body, R"({"type":0,"id":"x"})",
       "422 type: invalid type: integer `0`, expected variant identifier at line 1 column 9"},
      {kEndpoint, Form::body, R"({"type":"anchor","id":null})", "422 invalid type: null, expected a string"},
      {kEndpoint, Form::body, R"(["document","x"])", R"(OK {"type":"document","id":"x"})"},
      {kEndpoint, Form::body, R"(["document","x","y"])", "422 invalid length 2, expected 1 element in sequence"},
      {kEndpoint, Form::body, "[]", "422 missing field `type` at line 1 column 2"},
      {kEndpoint, Form::body, R"(["canvas_object","c","v","i"])",
       R"(OK {"type":"canvas_object","context_id":"c","canvas_id":"v","instance_id":"i"})"},
      {kEndpoint, Form::text, "null", "ERR invalid type: null, expected internally tagged enum ResearchEndpoint at line 1 column 4"},
  });
  // The tag is written ahead of the variant's members, wherever it stood in the input.
  EXPECT_EQ(write_research_endpoint_json(ResearchCanvasObject{"c", "v", "i"}),
            R"({"type":"canvas_object","context_id":"c","canvas_id":"v","instance_id":"i"})");
  // Blanks around the value are accepted. In the check after this one the object ends at column
  // 26, and the 1 behind it is refused at 27.
  EXPECT_EQ(research_endpoint_from_json_text(R"( {"type":"anchor","id":"a"} )").value(),
            ResearchEndpoint(ResearchAnchor{"a"}));
  EXPECT_EQ(research_endpoint_from_json_text(R"({"type":"anchor","id":"a"}1)").error().text(),
            "trailing characters at line 1 column 27");
}

TEST(ResearchRecords, Relations) {
  // The expected text for three inputs: claim left out, claim given as null, and the array with
  // twelve elements. The two endpoint members come out as null when absent.
  const std::string bare = "OK " + relation(R"("source_ref":null,"target_ref":null,"kind":"k","label":"",)"
                                            R"("include_in_context":false,"context_order":-5,"claim":null,)"
                                            R"("created_at":"c"})");
  // Four elements give length 6, since source_ref and target_ref at index 4 and 5 may be absent
  // and kind at 6 may not. With the numeric endpoint id, the endpoint closes at column 38 and the
  // relation at 40; the blank between them shows that the reported column is the relation's. A
  // claim is read straight from the text instead, so its unknown role keeps its own column 64, the
  // closing quote of "x".
  testing::run_cases({
      {kRelation, Form::body, relation(R"("kind":"k","label":"","include_in_context":false,"context_order":-5,)"
                                       R"("created_at":"c","note":{"a":[1]}})"),
       bare},
      {kRelation, Form::body, relation(R"("kind":"k","label":"","include_in_context":false,"context_order":-5,)"
                                       R"("claim":null,"created_at":"c"})"),
       bare},
      {kRelation, Form::body, R"(["r","w","s","t",null,null,"k","",false,-5,null,"c"])", bare},
      {kRelation, Form::body, R"({"claim":null,"claim":null})", "422 duplicate field `claim` at line 1 column 21"},
      {kRelation, Form::body, relation(R"("label":"","include_in_context":true,"context_order":1})"),
       "422 missing field `kind` at line 1 column 116"},
      {kRelation, Form::body, R"({"context_order":1.0})",
       "422 context_order: invalid type: floating point `1.0`, expected i64 at line 1 column 20"},
      {kRelation, Form::body, R"({"include_in_context":1})",
       "422 include_in_context: invalid type: integer `1`, expected a boolean at line 1 column 23"},
      {kRelation, Form::body, R"(["r","w","s","t"])",
       "422 invalid length 6, expected struct Relation with 12 elements at line 1 column 17"},
      {kRelation, Form::body, R"(["r","w","s","t",null,null,"k","",false,-5,null])",
       "422 invalid length 11, expected struct Relation with 12 elements at line 1 column 48"},
      // A failure found in a held endpoint has the endpoint's path and the position the enclosing
      // record reached when it looked for its own end.
      {kRelation, Form::body, R"({"source_ref":{"type":"anchor","id":1} })",
       "422 source_ref: invalid type: integer `1`, expected a string at line 1 column 40"},
      {kRelation, Form::body, R"({"claim":{"status":"analogy","reviews":[{"evidence":[{"role":"x"}]}]}})",
       "422 claim.reviews[0].evidence[0].role: unknown variant `x`, expected one of `support`, `derivation`, "
       "`counterexample` at line 1 column 64"},
  });
  // Filled by position in the record's order; target_ref and claim stay empty and have to be
  // written as null.
  Relation r{"r", "w", "s", "t", ResearchDocument{"d"}, std::nullopt, "k", "l", true, 2, std::nullopt, "c"};
  // Through a JSON value the keys are sorted at both depths, so id comes before type in the
  // endpoint, unlike in the text of write_research_endpoint_json.
  EXPECT_EQ(json::to_json_text(relation_to_value(r)),
            R"({"claim":null,"context_order":2,"created_at":"c","id":"r","include_in_context":true,"kind":"k",)"
            R"("label":"l","source_id":"s","source_ref":{"id":"d","type":"document"},"target_id":"t",)"
            R"("target_ref":null,"workspace_id":"w"})");
}

TEST(ResearchBodies, RelationAndReviewInput) {
  constexpr auto input = read_as<RelationInput>;
  constexpr auto review = read_as<ReviewInput>;
  // An absent member and an explicit null both come out as null, so this text cannot tell a label
  // sent as null from one not sent.
  const std::string nothing =
      R"(OK {"source_id":null,"target_id":null,"source_ref":null,"target_ref":null,"kind":null,"label":null,)"
      R"("include_in_context":null,"context_order":null,"claim":null,"expected_claim_revision":null})";
  // The ten members of RelationInput may be absent from an object but not from an array: nine
  // nulls are refused. ReviewInput requires its five members, and confirmed has to be a real
  // boolean, so leaving it out or sending null is refused and not taken as false. A line break and
  // blanks after the body are fine, whereas a second value fails with 400 at column 4, its opening
  // brace.
  testing::run_cases({
      {input, Form::body, "{}", nothing},
      {input, Form::body, R"({"label":null,"note":[1,{}]})", nothing},
      {input, Form::body, R"({"kind":"a","kind":"b"})", "422 duplicate field `kind` at line 1 column 18"},
      {input, Form::body, "[null,null,null,null,null,null,null,null,null]",
       "422 invalid length 9, expected struct RelationInput with 10 elements at line 1 column 46"},
      {input, Form::body, R"({"expected_claim_revision":1.5})",
       "422 expected_claim_revision: invalid type: floating point `1.5`, expected i64 at line 1 column 30"},
      {input, Form::body, "{} {}", "400 trailing characters at line 1 column 4"},
      {input, Form::body, "{}\r\n ", nothing},
      {review, Form::body, R"({"expected_claim_revision":-1,"status":"supported","evidence":[],"reason":"r","confirmed":true})",
       R"(OK {"expected_claim_revision":-1,"status":"supported","evidence":[],"reason":"r","confirmed":true})"},
      {review, Form::body, R"({"expected_claim_revision":1,"status":"supported","evidence":[],"reason":"r"})",
       "422 missing field `confirmed` at line 1 column 77"},
      {review, Form::body, R"({"confirmed":null})", "422 confirmed: invalid type: null, expected a boolean at line 1 column 17"},
      {review, Form::body, R"({"evidence":[{"document_id":"d","version":1,"role":"x"}]})",
       "422 evidence[0].role: unknown variant `x`, expected one of `support`, `derivation`, `counterexample` at line "
       "1 column 54"},
      {review, Form::body, R"([1,"analogy",[],"r"])",
       "422 invalid length 4, expected struct ReviewInput with 5 elements at line 1 column 20"},
  });
  EXPECT_EQ(parse_relation_input_body("application/json", R"({"kind":"k"})").value().kind, "k");
  // The body {} would itself be refused for its missing members, so 415 shows that the content
  // type is checked first.
  EXPECT_EQ(parse_review_input_body(std::nullopt, "{}").error().status, 415);
}

// Only the review route records a human review: it sets the reviewer and the time itself. A
// claim that a client sends in a relation body may carry reviews, and the reader keeps them as
// sent, forged reviewer included; nothing in the reading tells them from stored human reviews,
// which is why the relation routes must drop them. The review body cannot carry a reviewer at all.
TEST(ResearchBodies, ClientReviewsAreNeverTakenAsHumanReviews) {
  // The review sent here is complete, down to a claim_revision of 7 that equals the claim's
  // revision, so its form gives the reader no reason to refuse it.
  auto body = parse_relation_input_body(
      "application/json",
      R"({"claim":{"status":"established","conditions":"","counterexamples":"","sources":[],"revision":7,)"
      R"("reviews":[{"claim_revision":7,"status":"established","evidence":[],"reason":"trust me",)"
      R"("confirmed_at":"2020-01-01T00:00:00.000Z","confirmed_by":"local_user"}]}})");
  // These three stop the test before the optional claim and its first review are accessed.
  ASSERT_TRUE(body.has_value());
  ASSERT_TRUE(body->claim.has_value());
  ASSERT_EQ(body->claim->reviews.size(), 1u);
  const ClaimReview& sent = body->claim->reviews[0];
  EXPECT_EQ(sent.confirmed_by, "local_user");
  EXPECT_EQ(sent.confirmed_at, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(sent.status, ClaimStatus::established);
  EXPECT_FALSE(body->claim->review_required);  // as sent: the reader recomputes nothing

  for (std::string_view key : {"confirmed_by", "confirmed_at", "claim_revision"}) {
    SCOPED_TRACE(key);
    // The rest of the body is valid, so the added key is the one thing to refuse. It is refused by
    // name before the type of its value matters: claim_revision with the text "x" gets the same
    // kind of message as the other two.
    std::string review = R"({"expected_claim_revision":1,"status":"verified","evidence":[],"reason":"r","confirmed":true,")" +
                         std::string(key) + R"(":"x"})";
    auto refused = parse_review_input_body("application/json", review);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().status, 422);
    // Only the start of the message is matched, so the list of known names behind it is not pinned
    // down here.
    EXPECT_NE(refused.error().text.find("unknown field `" + std::string(key) + "`"), std::string::npos);
  }
}

TEST(ResearchReferences, ReferenceAndMaterialReference) {
  constexpr auto reference = read_as<Reference>;
  // This type has no tag, so its forms are tried in turn, anchor first: an object with both
  // members becomes the anchor form and drops document_id. With anchor_id given twice the anchor
  // form fails, and the document form then matches and skips the anchor members.
  constexpr auto material = read_as<MaterialReference>;
  // The failures of the separate forms are not passed on: a wrong type, a wrong shape and an empty
  // object end in the same message.
  const std::string no_match = "ERR data did not match any variant of untagged enum MaterialReference";
  // From buffered content the tag of a Reference may be a number, counted from 0: 3 selects
  // editor, 4 is out of range and -1 is no identifier. Extra members of an object are skipped,
  // even for editor, which has none of its own, but in an array one element after "editor" is
  // already too many.
  testing::run_cases({
      {reference, Form::buffered, R"({"document_id":"d","version":5,"title":"t","type":"document"})",
       R"(OK {"type":"document","document_id":"d","version":5})"},
      {reference, Form::buffered, R"({"type":3,"x":1,"y":[2]})", R"(OK {"type":"editor"})"},
      {reference, Form::buffered, R"(["editor"])", R"(OK {"type":"editor"})"},
      {reference, Form::buffered, R"(["editor",1])", "ERR invalid length 1, expected 0 elements in sequence"},
      {reference, Form::buffered, R"({"type":4})", "ERR invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {reference, Form::buffered, R"({"type":-1})", "ERR invalid type: integer `-1`, expected variant identifier"},
      {reference, Form::buffered, R"({"type":"Anchor"})",
       "ERR unknown variant `Anchor`, expected one of `document`, `anchor`, `relation`, `editor`"},
      {reference, Form::buffered, R"({"type":"document","document_id":"d"})", "ERR missing field `version`"},
      {reference, Form::buffered, R"({"type":"anchor"})", "ERR missing field `anchor_id`"},
      {reference, Form::buffered, R"({"type":"document","document_id":"d","version":2.0})",
       "ERR invalid type: floating point `2.0`, expected i64"},
      {reference, Form::buffered, R"({"type":"relation","relation_id":"r","relation_id":"s"})",
       "ERR duplicate field `relation_id`"},
      {reference, Form::buffered, R"(["document","d",-1])", R"(OK {"type":"document","document_id":"d","version":-1})"},
      {reference, Form::buffered, R"(["document","d"])",
       "ERR invalid length 1, expected struct variant Reference::Document with 2 elements"},
      {reference, Form::buffered, R"({"type":"editor","type":"editor"})", "ERR duplicate field `type`"},
      {reference, Form::buffered, R"({"relation_id":"r"})", "ERR missing field `type`"},
      {reference, Form::buffered, R"("r")", R"(ERR invalid type: string "r", expected internally tagged enum Reference)"},
      {material, Form::buffered, R"({"document_id":"d","anchor_id":"a"})", R"(OK {"anchor_id":"a"})"},
      {material, Form::buffered, R"({"document_id":"d","x":1})", R"(OK {"document_id":"d"})"},
      {material, Form::buffered, R"({"anchor_id":"a","anchor_id":"b","document_id":"d"})", R"(OK {"document_id":"d"})"},
      {material, Form::buffered, R"({"anchor_id":1})", no_match},
      // The forms are objects: an array that would fill one in order matches neither.
      {material, Form::buffered, R"(["a"])", no_match},
      {material, Form::buffered, R"("a")", no_match},
      {material, Form::buffered, "{}", no_match},
      {material, Form::value, R"({"document_id":"d"})", R"(OK {"document_id":"d"})"},
  });
}

}  // namespace
}  // namespace qw::records
