// The reference reading cases that concern these records, read into the real records.

#include <gtest/gtest.h>

#include "records/context.h"
#include "records/research_input.h"
#include "records/research_reference.h"
#include "records/run_input.h"
#include "records/scene_canvas.h"
#include "records/workspace_input.h"
#include "support/reference_cases.h"

namespace qw::records {
namespace {

using test::body_answer;
using test::query_answer;

// Pairs a type name with the function that reads an input into that type. Names with the query:
// prefix go through query_answer, the others through body_answer. Naming the template instances
// here makes the compiler generate them for the real record types, so a renamed type has to be
// changed in this table too, while the quoted name stays as the key.
const test::CaseReadings kReadings = {
    {"NameInput", body_answer<NameInput>},
    {"NewDocument", body_answer<NewDocument>},
    {"RestoreInput", body_answer<RestoreInput>},
    {"ExpectedVersion", body_answer<ExpectedVersion>},
    {"DocumentUpdate", body_answer<DocumentUpdate>},
    {"AnchorInput", body_answer<AnchorInput>},
    {"Manifest", body_answer<Manifest>},
    {"TextBlock", body_answer<TextBlock>},
    {"EntryKind", body_answer<EntryKind>},
    {"EvidenceRef", body_answer<EvidenceRef>},
    {"ResearchEndpoint", body_answer<ResearchEndpoint>},
    {"ReviewInput", body_answer<ReviewInput>},
    {"RelationInput", body_answer<RelationInput>},
    {"MaterialReference", body_answer<MaterialReference>},
    {"ContextInput", body_answer<ContextInput>},
    {"WriteScope", body_answer<WriteScope>},
    {"CanvasObject", body_answer<CanvasObject>},
    {"EditInput", body_answer<EditInput>},
    {"PlaceInput", body_answer<PlaceInput>},
    {"query:SearchQuery", query_answer<SearchQuery>},
    {"query:WorkspaceQuery", query_answer<WorkspaceQuery>},
};

TEST(ReferenceCases, RecordsReadAsRecorded) {
  // One test covers the whole case file, with kReadings supplying the readers. The path is
  // relative.
  test::expect_reference_cases("tests/records/fixtures/json-reading-cases.tsv", kReadings);
}

}  // namespace
}  // namespace qw::records
