/*
 * Checks how runs, run placements, text proposals and their statuses are read and written. The
 * tables push JSON through a reader and compare the full result, either the record written back or
 * the exact error with its path and column. The direct calls then cover the status name matchers,
 * the conversions to and from JSON values, and the order of keys. That order depends on the route:
 * records written straight to text keep their field order, while those converted to a JSON value
 * first come out sorted.
 */
#include "records/run.h"

#include <gtest/gtest.h>

#include "json/convert.h"
#include "reading.h"
#include "records/run_proposal.h"

namespace qw::records {
namespace {

using testing::Form;
using testing::read_as;

constexpr auto kRun = read_as<Run>;
constexpr auto kPlacement = read_as<RunPlacement>;
constexpr auto kProposal = read_as<Proposal>;
constexpr auto kRunStatus = read_as<RunStatus>;
constexpr auto kProposalStatus = read_as<ProposalStatus>;

// Expected for both the object and the 16-element array. The object input names only `usage` among
// the eight fields shown as null, so the other seven show that absence reads as null. `answer` is
// empty but still required.
constexpr std::string_view kBareRun =
    R"(OK {"id":"r","workspace_id":"w","context_id":"c","model":"m","status":"queued","answer":"","model_used":null,)"
    R"("usage":null,"error":null,"document_id":null,"proposal_id":null,"canvas_proposal_id":null,"origin":null,)"
    R"("placement":null,"created_at":"t","updated_at":"u"})";

// In an array nothing may be left out, not even fields an object can omit. With 13 elements `"t"`
// lands on `canvas_proposal_id`, which accepts a string, and `"u"` on `origin` at index 12, which
// does not, so the error names that index rather than a length.
TEST(RunRecords, Runs) {
  const std::string bare(kBareRun);
  // An unknown key may even occur twice, as `extra` does, but a repeated known one fails at its
  // second name: `model` at column 20. A missing field is noticed only at the closing brace, here
  // column 76. The keys of `usage` come back sorted, `finish_reason` before `total`. A status may
  // also be a map with a single key and a null value, so `{}` fails for having no key.
  testing::run_cases({
      {kRun, Form::body,
       R"({"id":"r","workspace_id":"w","context_id":"c","model":"m","status":{"queued":null},"answer":"",)"
       R"("usage":null,"extra":1,"extra":[2],"created_at":"t","updated_at":"u"})",
       bare},
      {kRun, Form::body, R"(["r","w","c","m","queued","",null,null,null,null,null,"t","u"])",
       "422 [12]: invalid type: string \"u\", expected struct RunOrigin at line 1 column 61"},
      {kRun, Form::body, R"(["r","w","c","m","queued","",null,null,null,null,null,null,null])",
       "422 invalid length 14, expected struct Run with 16 elements at line 1 column 64"},
      {kRun, Form::body, R"(["r","w","c","m","queued","",null,null,null,null])",
       "422 invalid length 10, expected struct Run with 16 elements at line 1 column 49"},
      {kRun, Form::body, R"(["r","w","c","m","queued","",null,null,null,null,null,null,null,null,"t","u"])", bare},
      {kRun, Form::body, R"({"model":"a","model":"b"})", "422 duplicate field `model` at line 1 column 20"},
      {kRun, Form::body, R"({"id":"r","workspace_id":"w","context_id":"c","model":"m","status":"failed"})",
       "422 missing field `answer` at line 1 column 76"},
      {kRun, Form::body, R"({"status":"Queued"})",
       "422 status: unknown variant `Queued`, expected one of `queued`, `running`, `succeeded`, `failed`, "
       "`cancelled`, `interrupted` at line 1 column 18"},
      {kRun, Form::body,
       R"({"id":"r","workspace_id":"w","context_id":"c","model":"m","status":"succeeded","answer":"a",)"
       R"("usage":{"total":3,"finish_reason":"stop"},"origin":{"canvas_id":"v","source_ids":[]},)"
       R"("placement":{"object_id":"r:discussion","canvas_revision":4},"created_at":"t","updated_at":"u"})",
       R"(OK {"id":"r","workspace_id":"w","context_id":"c","model":"m","status":"succeeded","answer":"a",)"
       R"("model_used":null,"usage":{"finish_reason":"stop","total":3},"error":null,"document_id":null,)"
       R"("proposal_id":null,"canvas_proposal_id":null,"origin":{"canvas_id":"v","source_ids":[],"write_region":null},)"
       R"("placement":{"object_id":"r:discussion","canvas_revision":4},"created_at":"t","updated_at":"u"})"},
      {kPlacement, Form::text, R"({"object_id":"o","canvas_revision":-3})", R"(OK {"object_id":"o","canvas_revision":-3})"},
      {kPlacement, Form::text, R"({"object_id":"o","canvas_revision":2.0})",
       "ERR invalid type: floating point `2.0`, expected i64 at line 1 column 38"},
      {kPlacement, Form::text, R"({"object_id":"o","canvas_revision":9223372036854775808})",
       "ERR invalid value: integer `9223372036854775808`, expected i64 at line 1 column 54"},
      {kPlacement, Form::text, "null", "ERR invalid type: null, expected struct RunPlacement at line 1 column 4"},
      {kRunStatus, Form::value, "{}", "ERR invalid value: map, expected map with a single key"},
      {kRunStatus, Form::value, R"({"interrupted":null})", R"(OK "interrupted")"},
  });
  EXPECT_EQ(match_run_status_variant("cancelled").value(), RunStatus::cancelled);
  // The matcher's error is the bare message, with no position or path, and it lists every accepted
  // name.
  EXPECT_EQ(match_run_status_variant("done").error(),
            "unknown variant `done`, expected one of `queued`, `running`, `succeeded`, `failed`, `cancelled`, "
            "`interrupted`");
  EXPECT_EQ(run_status_from_value(run_status_to_value(RunStatus::running)).value(), RunStatus::running);
  // Both ends of the range must survive exactly; passing through a double would turn the maximum,
  // 2^63 - 1, into 2^63.
  for (std::int64_t revision : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    RunPlacement p{"c1", revision};
    EXPECT_EQ(deserialize_run_placement_json(write_run_placement_json(p)).value(), p);
  }
  // Sorted keys would put `canvas_revision` first, so this line fixes the field order of the text
  // writer.
  EXPECT_EQ(write_run_placement_json(RunPlacement{"c1", 7}), R"({"object_id":"c1","canvas_revision":7})");

  // The qualifier is required: inside a test body plain `Run` finds the private member function of
  // the googletest base class instead of the record.
  records::Run run;
  run.id = "r";
  run.status = RunStatus::running;
  EXPECT_EQ(json::to_json_text(run_to_value(run)).substr(0, 30), R"({"answer":"","canvas_proposal_)");
  // The sequence is 2^64 - 1, the largest unsigned 64-bit value, so it must not pass through a
  // signed integer. The nested run starts with `id`, not with `answer` as in the sorted value
  // above.
  EXPECT_EQ(json::to_json_text(LiveRunState{18446744073709551615u, run}).substr(0, 46),
            R"({"sequence":18446744073709551615,"run":{"id":")");
}

TEST(RunRecords, TextProposals) {
  const std::string bare =
      R"(OK {"id":"p","workspace_id":"w","run_id":"r","anchor_id":"a","replacement":"x","status":"applied",)"
      R"("applied_version":null,"previous_version":-3,"created_at":"t"})";
  // `{"applied":null}` is the same status as the plain name, and any other content fails under the
  // path `status.applied`. A bare null for the status is answered with 400, whereas an unknown
  // name gets 422. The array form needs all nine elements, though an object may omit
  // `applied_version`.
  testing::run_cases({
      {kProposal, Form::body,
       R"({"id":"p","workspace_id":"w","run_id":"r","anchor_id":"a","replacement":"x","status":{"applied":null},)"
       R"("previous_version":-3,"created_at":"t","note":1})",
       bare},
      {kProposal, Form::body, R"(["p","w","r","a","x","applied",null,-3,"t"])", bare},
      {kProposal, Form::body, R"(["p","w","r","a","x","applied",null,-3])",
       "422 invalid length 8, expected struct Proposal with 9 elements at line 1 column 39"},
      {kProposal, Form::body, R"(["p","w","r","a","x","applied",null])",
       "422 invalid length 7, expected struct Proposal with 9 elements at line 1 column 36"},
      {kProposal, Form::body, R"({"status":{"applied":1}})",
       "422 status.applied: invalid type: integer `1`, expected unit at line 1 column 22"},
      {kProposal, Form::body, R"({"status":"Applied"})",
       "422 status: unknown variant `Applied`, expected one of `pending`, `applied`, `reverted`, `rejected` at "
       "line 1 column 19"},
      {kProposal, Form::body, R"({"status":null})", "400 status: expected value at line 1 column 11"},
      {kProposal, Form::body, R"({"applied_version":3.0})",
       "422 applied_version: invalid type: floating point `3.0`, expected i64 at line 1 column 22"},
      {kProposalStatus, Form::text, R"("rejected")", R"(OK "rejected")"},
  });
  EXPECT_EQ(match_proposal_status_variant("done").error(),
            "unknown variant `done`, expected one of `pending`, `applied`, `reverted`, `rejected`");
  EXPECT_EQ(json::to_json_text(proposal_status_to_value(ProposalStatus::reverted)), R"("reverted")");
  EXPECT_EQ(proposal_status_from_value(json::Value("pending")).value(), ProposalStatus::pending);
  // Fields are filled by position: the two empty values are `applied_version` and
  // `previous_version`, and both must appear below as null rather than be dropped.
  Proposal p{"p", "w", "r", "a", "x", ProposalStatus::pending, std::nullopt, std::nullopt, "t"};
  EXPECT_EQ(json::to_json_text(proposal_to_value(p)),
            R"({"anchor_id":"a","applied_version":null,"created_at":"t","id":"p","previous_version":null,)"
            R"("replacement":"x","run_id":"r","status":"pending","workspace_id":"w"})");
}

}  // namespace
}  // namespace qw::records
