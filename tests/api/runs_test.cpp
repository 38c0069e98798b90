/*
 * Tests the run routes over HTTP against an application whose model service is scripted. A typical
 * test queues a scripted answer, starts a run, follows its events to the end, then compares the
 * last event with the run read back and with the database rows. The answer must be queued before
 * the run starts, because the run calls the service without further prompting. Tests that need a
 * run in progress use an answer that stalls, and poll until its text shows. The small fixtures
 * near the end change provider settings before the application is configured.
 */
#include "api/runs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/asset_statements.h"
#include "db/connection.h"
#include "json/convert.h"
#include "records/run.h"
#include "runs_fixture.h"

namespace qw::api::test {
namespace {

using namespace std::chrono_literals;
using qw::test::ScriptedAnswer;

// Compared as a whole body, so unknown runs and unknown workspaces must give the same bytes.
const std::string kNotFound = error_body("not_found", "未找到记录");

// Gives each test a workspace, a document "Alpha" with one block "b1" at version 1, and a context
// that cites it. Tests that edit the document make this context stale.
class RunRoutes : public RunsFixture {
 protected:
  void SetUp() override {
    RunsFixture::SetUp();
    ws_ = new_workspace("a");
    doc_ = document(ws_, "Alpha", "alpha text");
    context_ = context_id(ws_, R"({"question":"what is alpha?","document_ids":[")" + doc_ + R"("]})");
  }

  std::string ws_, doc_, context_;
};

// numbered("w", 3) gives "w0 ", "w1 " and "w2 ". The numbers make a lost, repeated or swapped
// chunk visible in the joined answer.
std::vector<std::string> numbered(std::string_view stem, int count) {
  std::vector<std::string> texts;
  for (int idx = 0; idx < count; ++idx) texts.push_back(std::string(stem) + std::to_string(idx) + " ");
  return texts;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text;
  return all;
}

// Follows one run through its whole life: the queued response, the live events, the stored row and
// the discussion document's id.
TEST_F(RunRoutes, AStreamedRunIsFollowedLiveAndStoredAsADiscussion) {
  std::vector<std::string> texts = numbered("w", 100);
  service_.enqueue(reply(texts, 10ms));
  auto answer = start(ws_, R"({"context_id":")" + context_ + "\"}");
  ASSERT_EQ(answer.status, 202) << answer.body;
  json::Value queued = body_of(answer);
  EXPECT_EQ(member(queued, "status").as_string(), "queued");
  EXPECT_EQ(member(queued, "answer").as_string(), "");
  EXPECT_EQ(member(queued, "model").as_string(), "m");
  // Nothing has touched the run since it was created, so both times must be equal.
  EXPECT_EQ(member(queued, "created_at"), member(queued, "updated_at"));
  for (std::string_view key : {"model_used", "usage", "error", "document_id", "proposal_id", "canvas_proposal_id",
                               "origin", "placement"}) {
    EXPECT_TRUE(member(queued, key).is_null()) << key;
  }
  std::string id = member(queued, "id").as_string();

  auto events = follow(id);
  ASSERT_TRUE(events->wait_ended(20s));
  EXPECT_TRUE(events->completed());
  EXPECT_EQ(events->status(), 200);
  EXPECT_EQ(events->header("content-type"), "text/event-stream");
  EXPECT_EQ(events->header("cache-control"), "no-cache");
  auto received = events->events();
  ASSERT_FALSE(received.empty());
  // 100 chunks over about a second: the first event comes long before the last.
  EXPECT_GT(received.back().arrived - received.front().arrived, 500ms);
  std::size_t progress = 0;
  // Starts below zero so that a first event with id 0 still counts as increasing.
  long last_id = -1;
  for (const auto& event : received) {
    ASSERT_EQ(event.name, "progress");
    ASSERT_TRUE(event.id.has_value());
    long event_id = std::stol(*event.id);
    EXPECT_GT(event_id, last_id);
    last_id = event_id;
    // The event's id and the sequence in its data carry the same number, so a client can order
    // states by either.
    EXPECT_EQ(member(event_state(event), "sequence").as_unsigned(), static_cast<std::uint64_t>(event_id));
    ++progress;
  }
  // The bounds show that text is published in groups: 100 chunks over about a second must give 10
  // to 30 events, not one per chunk and not just one at the end.
  EXPECT_GE(progress, 10u);
  EXPECT_LE(progress, 30u);
  json::Value last = member(event_state(received.back()), "run");
  EXPECT_EQ(member(last, "status").as_string(), "succeeded");
  EXPECT_EQ(member(last, "answer").as_string(), joined(texts));
  ASSERT_TRUE(member(last, "document_id").is_string());
  // The stream ends after the final state is readable, so no polling is needed between the last
  // event and this read.
  EXPECT_EQ(run(id), last);
  // SQLite gives 1 for a true comparison, so the expected row is "succeeded|1|" and the document's
  // id. The single expected row also proves that one run was stored.
  EXPECT_EQ(rows("SELECT status, answer = '" + joined(texts) + "', document_id FROM runs"),
            std::vector<std::string>{"succeeded|1|" + member(last, "document_id").as_string()});
}

// Key order is part of what is tested, so the raw event text is searched; the parsed values are
// used for the content alone.
TEST_F(RunRoutes, EventDataIsTheSequenceThenTheRunInDeclarationOrder) {
  service_.enqueue(reply({"ok"}));
  std::string id = started(ws_, context_);
  auto events = follow(id);
  ASSERT_TRUE(events->wait_ended(10s));
  json::Value state = event_state(events->events().back());
  json::Value stored = run(id);
  std::string data = events->events().back().data;
  EXPECT_TRUE(data.starts_with(R"({"sequence":)" + *events->events().back().id + R"(,"run":{"id":")" + id +
                               R"(","workspace_id":")"))
      << data;
  EXPECT_NE(data.find(R"(,"created_at":)"), std::string::npos);
  EXPECT_LT(data.find(R"("placement":)"), data.find(R"("created_at":)"));
  EXPECT_EQ(member(state, "run"), stored);
}

// Uses a document twice, once whole and once through an anchor, to show that relations are made
// per document and not per source.
TEST_F(RunRoutes, TheDiscussionDocumentHasItsTitleMetadataAndOneRelationPerSourceDocument) {
  std::string beta = document(ws_, "Beta", "beta text");
  auto anchor = call("POST", "/workspaces/" + ws_ + "/anchors",
                     R"({"document_id":")" + doc_ + R"(","version":1,"block_id":"b1","quote":"alpha"})");
  ASSERT_EQ(anchor.status, 201) << anchor.body;
  std::string question(90, 'q');
  // The question is now 93 bytes but 89 characters: two of three bytes each and 87 letters q.
  question.replace(0, 3, "问题");  // two characters of three bytes each: the title counts characters
  json::Value built = context(ws_, R"({"question":")" + question + R"(","document_ids":[")" + doc_ + R"(",")" + beta +
                                       R"("],"anchor_ids":[")" + member(body_of(anchor), "id").as_string() + R"("]})");
  // The expected links: the first source number of each document, in source order.
  std::vector<std::string> want;
  std::set<std::string> seen;
  for (const json::Value& source : member(built, "sources").as_array()) {
    std::string document_id = member(source, "document_id").as_string();
    // insert() reports true for the first sight of a document alone, so a later source from the
    // same document adds no link and the first number stands.
    if (seen.insert(document_id).second) {
      want.push_back(document_id + "|" + std::to_string(member(source, "number").as_unsigned()));
    }
  }
  // Three sources from two documents: without these counts the test could pass with no repeated
  // document in it.
  ASSERT_EQ(member(built, "sources").as_array().size(), 3u);
  ASSERT_EQ(want.size(), 2u);

  service_.enqueue(reply({"the answer"}));
  std::string id = started(ws_, member(built, "id").as_string());
  ASSERT_TRUE(follow(id)->wait_ended(10s));
  std::string discussion = member(run(id), "document_id").as_string();
  // The title is cut at 80 characters, which is 84 bytes here: two characters of three bytes and
  // 78 of one. The metadata question stays uncut. The scripted chunks carry no model name and no
  // usage, so both are stored as null.
  EXPECT_EQ(rows("SELECT title, kind, current_version, metadata FROM documents WHERE id='" + discussion + "'"),
            std::vector<std::string>{question.substr(0, 84) + "|discussion|1|" +
                                     R"({"context_id":")" + member(built, "id").as_string() +
                                     R"(","model":null,"question":")" + question + R"(","run_id":")" + id +
                                     R"(","usage":null})"});
  EXPECT_EQ(rows("SELECT version, reason FROM document_versions WHERE document_id='" + discussion + "'"),
            std::vector<std::string>{"1|generation"});
  // The filters are part of the check: a relation with another kind, label or flag, or with a
  // claim, would be missing from the result. Rows are shaped "document|number" to match the
  // expected links.
  std::vector<std::string> got = rows(
      "SELECT source_id || '|' || context_order FROM relations WHERE target_id='" + discussion +
      "' AND kind='context' AND label='讨论来源' AND include_in_context=0 AND claim IS NULL ORDER BY context_order");
  EXPECT_EQ(got, want);
}

// A rewrite ends in a proposal on the anchor in place of a discussion document, and the source
// document is left as it was until the proposal is applied.
TEST_F(RunRoutes, ARewriteRunLeavesAPendingProposalHoldingTheAnswerByteForByte) {
  auto anchor = call("POST", "/workspaces/" + ws_ + "/anchors",
                     R"({"document_id":")" + doc_ + R"(","version":1,"block_id":"b1","quote":"alpha"})");
  ASSERT_EQ(anchor.status, 201) << anchor.body;
  std::string anchor_id = member(body_of(anchor), "id").as_string();
  std::string rewrite =
      context_id(ws_, R"({"question":"rewrite it","mode":"rewrite","anchor_ids":[")" + anchor_id + R"("]})");
  // Two layers of escapes: the C++ literal leaves a backslash and an n in the JSON, which decode
  // to a newline, and two backslashes, which decode to one. The spaces at both ends must survive,
  // so trimming would fail the test.
  service_.enqueue(reply({"  new\\n", "text \\\\ $x$  "}));
  std::string id = started(ws_, rewrite);
  ASSERT_TRUE(follow(id)->wait_ended(10s));
  json::Value done = run(id);
  ASSERT_TRUE(member(done, "proposal_id").is_string()) << json::to_json_text(done);
  EXPECT_TRUE(member(done, "document_id").is_null());
  EXPECT_EQ(rows("SELECT run_id, anchor_id, replacement, status, applied_version IS NULL FROM proposals"),
            std::vector<std::string>{id + "|" + anchor_id + "|  new\n" + "text \\ $x$  |pending|1"});
  // Still version 1, so the pending proposal has not edited the document.
  EXPECT_EQ(rows("SELECT current_version FROM documents WHERE id='" + doc_ + "'"), std::vector<std::string>{"1"});
}

// A canvas reply: the submit_canvas tool's arguments cut into `pieces` chunks `gap` apart.
ScriptedAnswer canvas_reply(std::string_view arguments, std::size_t pieces, std::chrono::milliseconds gap) {
  std::vector<std::string> events;
  // Rounds up, so pieces is an upper limit: 205 bytes in 100 pieces gives steps of 3 bytes and 69
  // events.
  std::size_t step = (arguments.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < arguments.size(); at += step) {
    // The slice is itself JSON text, so it is quoted again to travel as a string; the application
    // has to join the slices before it can parse them.
    std::string quoted = json::to_json_text(json::Value(std::string(arguments.substr(at, step))));
    // The tool's name comes with the first slice; later ones are tied to it by index 0.
    std::string call = at == 0 ? R"({"index":0,"function":{"name":"submit_canvas","arguments":)" + quoted + "}}"
                               : R"({"index":0,"function":{"arguments":)" + quoted + "}}";
    events.push_back(R"(data: {"choices":[{"delta":{"tool_calls":[)" + call + "]}}]}\n\n");
  }
  auto answer = ScriptedAnswer::event_stream(std::move(events), gap);
  answer.then("data: [DONE]\n\n", gap);
  return answer;
}

TEST_F(RunRoutes, AStreamedCanvasRunBecomesAPendingCanvasProposal) {
  // The canvas is written straight into the database, since the scene context below has to name an
  // existing one.
  run_sql("INSERT INTO canvases VALUES ('cv','" + ws_ + "','C',1,'[]',NULL,'2025-01-01T00:00:00.000Z')");
  auto scene = call("POST", "/workspaces/" + ws_ + "/scene-contexts",
                    R"({"question":"arrange","mode":"canvas","canvas_id":"cv","expected_revision":1,"objects":[)"
                    R"({"id":"idea1","kind":"idea","read_scope":"inline","text":"note"}],"document_ids":[")" +
                        doc_ + R"("],"write_scope":{"allow_create":true}})");
  ASSERT_EQ(scene.status, 201) << scene.body;
  // The raw literal holds four backslashes before beta. Decoding the JSON leaves two, and the
  // run's answer is expected with one, so this also covers the repair of doubled backslashes in
  // math.
  const std::string arguments =
      R"({"answer":"Over $\\\\beta$.","create_documents":[{"key":"k","title":"T","text":"x","kind":"note",)"
      R"("bounds":{"x":1,"y":2,"width":3,"height":4},"source_numbers":[1]}]})";
  service_.enqueue(canvas_reply(arguments, 100, 10ms));
  std::string id = started(ws_, member(body_of(scene), "id").as_string());
  auto events = follow(id);
  ASSERT_TRUE(events->wait_ended(20s));
  // The answer arrives inside the tool's arguments, yet the run must publish several states while
  // they are still streaming.
  EXPECT_GT(events->events().size(), 5u);
  json::Value last = member(event_state(events->events().back()), "run");
  ASSERT_EQ(member(last, "status").as_string(), "succeeded") << json::to_json_text(last);
  ASSERT_TRUE(member(last, "canvas_proposal_id").is_string());
  EXPECT_TRUE(member(last, "document_id").is_null());
  EXPECT_EQ(member(last, "answer").as_string(), R"(Over $\beta$.)");
  EXPECT_EQ(rows("SELECT run_id, workspace_id FROM canvas_proposals WHERE id='" +
                 member(last, "canvas_proposal_id").as_string() + "'"),
            std::vector<std::string>{id + "|" + ws_});
  // The run read back must equal the last event, repaired answer included.
  EXPECT_EQ(run(id), last);
}

TEST_F(RunRoutes, CancelWhileStreamingKeepsThePartialAnswer) {
  // The marker never comes: the stall holds the stream open after two chunks, the second late
  // enough to be published.
  ScriptedAnswer stalled = ScriptedAnswer::event_stream({chunk("part")});
  stalled.then(chunk("ial"), 100ms).ending_with(ScriptedAnswer::Ending::stall);
  service_.enqueue(stalled);
  std::string id = started(ws_, context_);
  auto events = follow(id);
  // Waits until both chunks are published, sleeping at most 200 times 10 ms. Cancelling earlier
  // could leave "part" as the kept answer and make the test depend on timing.
  for (int tries = 0; tries < 200 && member(run(id), "answer").as_string() != "partial"; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  auto cancelled = call("POST", "/runs/" + id + "/cancel");
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  // The cancel request is answered before the run has stopped, so its body still says "running";
  // the end is seen on the event stream.
  EXPECT_EQ(member(body_of(cancelled), "status").as_string(), "running");
  EXPECT_EQ(call("POST", "/runs/" + id + "/cancel").status, 200);  // twice acts once
  ASSERT_TRUE(events->wait_ended(10s));
  json::Value last = member(event_state(events->events().back()), "run");
  EXPECT_EQ(member(last, "status").as_string(), "cancelled");
  EXPECT_TRUE(member(last, "error").is_null());
  EXPECT_EQ(member(last, "answer").as_string(), "partial");
  // Cancelling must also drop the connection to the model service, which would otherwise hang on
  // the stalled answer.
  EXPECT_TRUE(service_.wait_clients_gone(1, 5s));
  EXPECT_EQ(rows("SELECT status, answer, error IS NULL, document_id IS NULL FROM runs"),
            std::vector<std::string>{"cancelled|partial|1|1"});
  // A partial answer stays on the run and does not become a discussion document.
  EXPECT_EQ(rows("SELECT count(*) FROM documents WHERE kind='discussion'"), std::vector<std::string>{"0"});
}

TEST_F(RunRoutes, AClientThatGoesAwayLeavesTheRunAlone) {
  // Thirty chunks 10 ms apart take about 300 ms, so the run is still going when the reader leaves
  // after its first event.
  service_.enqueue(reply(numbered("g", 30), 10ms));
  std::string id = started(ws_, context_);
  {
    auto leaving = follow(id);
    ASSERT_TRUE(leaving->wait_events(1, 5s));
  }  // the reader aborts its transfer here
  // Follows the same run with a second reader, which must see the complete answer although the
  // first connection was cut.
  json::Value last = final_run(id);
  EXPECT_EQ(member(last, "status").as_string(), "succeeded");
  EXPECT_EQ(member(last, "answer").as_string(), joined(numbered("g", 30)));
}

// Compares the whole run before and after the cancel, so a changed updated_at would be noticed as
// well as a changed status.
TEST_F(RunRoutes, CancelOfAFinishedOrUnknownRunChangesNothing) {
  service_.enqueue(reply({"done"}));
  std::string id = started(ws_, context_);
  ASSERT_TRUE(follow(id)->wait_ended(10s));
  json::Value finished = run(id);
  auto again = call("POST", "/runs/" + id + "/cancel");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(body_of(again), finished);
  EXPECT_EQ(member(run(id), "status").as_string(), "succeeded");
  auto unknown = call("POST", "/runs/nope/cancel");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, kNotFound);
}

// Covers a failure before the stream opens and one after text has arrived. The error goes into the
// run and the text received so far is kept.
TEST_F(RunRoutes, TheServiceFailingEndsTheRunFailedWithTheCallsMessage) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    std::string error;
    std::string answer_kept;
  };
  // For the first case the expected error joins the HTTP status with the message from the
  // service's error body. The second closes the stream with no end marker, so "half" is kept but
  // does not count as a finished answer.
  std::vector<Case> cases = {
      {"non-2xx status", ScriptedAnswer::json(429, R"({"error":{"message":"slow down"}})"),
       "模型服务 HTTP 429 Too Many Requests：slow down", ""},
      {"mid-stream close",
       ScriptedAnswer::event_stream({chunk("half")}).ending_with(ScriptedAnswer::Ending::close),
       "Transport error: request or response body error", "half"},
  };
  ASSERT_FALSE(cases.empty());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued inside the loop, just before the run that uses it, and the run is followed to its end
    // before the next case begins.
    service_.enqueue(c.answer);
    std::string id = started(ws_, context_);
    json::Value last = final_run(id);
    EXPECT_EQ(member(last, "status").as_string(), "failed");
    EXPECT_EQ(member(last, "error").as_string(), c.error);
    EXPECT_EQ(member(last, "answer").as_string(), c.answer_kept);
    EXPECT_EQ(run(id), last);
  }
}

// An ended run has no live states left to send, so a late reader gets the stored one as a single
// event and then the end of the stream.
TEST_F(RunRoutes, EventsOfAnEndedRunAreOneStoredStateAndOfAnUnknownRunA404) {
  service_.enqueue(reply({"x"}));
  std::string id = started(ws_, context_);
  ASSERT_TRUE(follow(id)->wait_ended(10s));
  auto events = follow(id);
  ASSERT_TRUE(events->wait_ended(10s));
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(events->events()[0].id, "0");
  // The body is compared byte for byte. The run goes through records::Run before it is written
  // out, which puts its keys in declaration order as the route does.
  EXPECT_EQ(events->body(), "event: progress\nid: 0\ndata: {\"sequence\":0,\"run\":" +
                                json::to_json_text(json::from_json_value<records::Run>(run(id)).value()) + "}\n\n");

  // The same answer over HTTP/2, framed as DATA frames.
  auto over_h2 = qw::test::fetch(port(), qw::test::Protocol::http2, {"GET", "/api/runs/" + id + "/events", {}, ""});
  EXPECT_EQ(over_h2.version, 20);
  EXPECT_EQ(over_h2.header("content-type"), "text/event-stream");
  // The events must not depend on the protocol: the HTTP/2 body has to match what the reader got
  // before.
  EXPECT_EQ(over_h2.body, events->body());

  auto unknown = call("GET", "/runs/nope/events");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, kNotFound);
  // The unknown run is answered as plain JSON and not as an event stream holding an error.
  EXPECT_EQ(unknown.header("content-type"), "application/json");
}

// Separates the live state from the stored one: reading and listing must show text that the
// database does not hold yet.
TEST_F(RunRoutes, ALiveRunIsReadAndListedFromItsLiveState) {
  // The second chunk comes late enough to be published.
  ScriptedAnswer stalled = ScriptedAnswer::event_stream({chunk("so ")});
  stalled.then(chunk("far"), 100ms).ending_with(ScriptedAnswer::Ending::stall);
  service_.enqueue(stalled);
  std::string older = started(ws_, context_);
  // Makes sure the first run has taken the stalled answer before another is queued for the second
  // run.
  ASSERT_TRUE(service_.wait_for_requests(1, 5s));
  json::Value live;
  // Tries up to 200 times, 10 ms apart. If the text does not come, the loop ends quietly and the
  // checks below fail with the last state seen.
  for (int tries = 0; tries < 200; ++tries) {
    live = run(older);
    if (member(live, "answer").as_string() == "so far") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(member(live, "status").as_string(), "running");
  EXPECT_EQ(member(live, "answer").as_string(), "so far");
  // The row is already "running" but its answer is empty, so the "so far" seen above cannot have
  // come from the database.
  EXPECT_EQ(rows("SELECT status, answer FROM runs WHERE id='" + older + "'"), std::vector<std::string>{"running|"});

  service_.enqueue(reply({"b"}));
  std::string newer = started(ws_, context_);
  ASSERT_TRUE(follow(newer)->wait_ended(10s));
  auto listed = call("GET", "/workspaces/" + ws_ + "/runs");
  ASSERT_EQ(listed.status, 200);
  json::Value list = body_of(listed);
  ASSERT_EQ(list.as_array().size(), 2u);
  // The list is newest first. The older run is still stalled, so one list mixes a stored state
  // with a live one.
  EXPECT_EQ(member(list.as_array()[0], "id").as_string(), newer);
  EXPECT_EQ(member(list.as_array()[1], "id").as_string(), older);
  EXPECT_EQ(member(list.as_array()[1], "answer").as_string(), "so far");
  EXPECT_EQ(member(list.as_array()[1], "status").as_string(), "running");

  std::string empty_ws = new_workspace("empty");
  // A workspace with no runs gives an empty array, while an unknown workspace gives a 404.
  EXPECT_EQ(call("GET", "/workspaces/" + empty_ws + "/runs").body, "[]");
  auto unknown = call("GET", "/workspaces/nope/runs");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, kNotFound);
  EXPECT_EQ(call("GET", "/runs/nope").body, kNotFound);
}

// Several cases break two rules at once, and the expected error tells which check comes first. The
// pairs show model before workspace, output length before context, workspace before staleness, and
// staleness before budget.
TEST_F(RunRoutes, StartChecksRunInOrderAndLeaveNothingBehind) {
  std::string other_ws = new_workspace("b");
  // 2100 characters exceed the fixture's input limit of 2000 by the question alone.
  std::string long_question(2100, 'x');
  std::string over_budget = context_id(ws_, R"({"question":")" + long_question + "\"}");
  // This context and the next are built on version 1 of the document. They must come before the
  // edit below, which is what makes them stale.
  std::string stale = context_id(ws_, R"({"question":"stale","document_ids":[")" + doc_ + R"("]})");
  std::string stale_over_budget =
      context_id(ws_, R"({"question":")" + long_question + R"(","document_ids":[")" + doc_ + R"("]})");
  auto edited = call("PATCH", "/documents/" + doc_,
                     R"({"expected_version":1,"content":{"blocks":[{"id":"b1","text":"changed"}]}})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  // Built after the edit, so it cites the current version and the cases using it fail for their
  // own reason and not for staleness.
  std::string fresh = context_id(ws_, R"({"question":"fresh","document_ids":[")" + doc_ + R"("]})");
  struct Case {
    std::string name, ws, body;
    long status;
    std::string code, message;
  };
  // Model names must match exactly: "M" and " m" are refused although "m" is allowed. An unknown
  // workspace gives the same 422 as a wrong one, since the context does not belong to it either.
  const std::vector<Case> cases = {
      {"model not allowed", ws_, R"({"context_id":")" + fresh + R"(","model":"x"})", 422, "invalid_input",
       "该模型未包含在当前允许的模型列表中"},
      {"model in another case", ws_, R"({"context_id":")" + fresh + R"(","model":"M"})", 422, "invalid_input",
       "该模型未包含在当前允许的模型列表中"},
      {"model with a space", ws_, R"({"context_id":")" + fresh + R"(","model":" m"})", 422, "invalid_input",
       "该模型未包含在当前允许的模型列表中"},
      {"model before the workspace", other_ws, R"({"context_id":")" + fresh + R"(","model":"x"})", 422,
       "invalid_input", "该模型未包含在当前允许的模型列表中"},
      {"no output", ws_, R"({"context_id":")" + fresh + R"(","max_output_tokens":0})", 422, "invalid_input",
       "输出长度超出后端配置范围"},
      {"output above the maximum", ws_, R"({"context_id":")" + fresh + R"(","max_output_tokens":101})", 422,
       "invalid_input", "输出长度超出后端配置范围"},
      {"output before the context", ws_, R"({"context_id":"nope","max_output_tokens":101})", 422, "invalid_input",
       "输出长度超出后端配置范围"},
      {"unknown context", ws_, R"({"context_id":"nope"})", 404, "not_found", "未找到记录"},
      {"context of another workspace", other_ws, R"({"context_id":")" + fresh + "\"}", 422, "invalid_input",
       "上下文属于其他工作区"},
      {"unknown workspace", "nope", R"({"context_id":")" + fresh + "\"}", 422, "invalid_input",
       "上下文属于其他工作区"},
      {"workspace before staleness", other_ws, R"({"context_id":")" + stale + "\"}", 422, "invalid_input",
       "上下文属于其他工作区"},
      {"stale", ws_, R"({"context_id":")" + stale + "\"}", 409, "stale_context",
       "所选材料在预览后已有更新，请保存当前编辑并重新预览"},
      {"over the character budget", ws_, R"({"context_id":")" + over_budget + "\"}", 422,
       "context_budget_exceeded", ""},
      {"staleness before the budget", ws_, R"({"context_id":")" + stale_over_budget + "\"}", 409, "stale_context",
       "所选材料在预览后已有更新，请保存当前编辑并重新预览"},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = start(c.ws, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    json::Value error = member(body_of(reply), "error");
    EXPECT_EQ(member(error, "code").as_string(), c.code);
    // An empty message in a case means the text is not compared, just the status and code.
    if (!c.message.empty()) {
      EXPECT_EQ(member(error, "message").as_string(), c.message);
    }
  }
  // A refused start must leave no row and make no call to the model service.
  EXPECT_EQ(rows("SELECT count(*) FROM runs"), std::vector<std::string>{"0"});
  EXPECT_EQ(service_.request_count(), 0u);

  // Set after the refused cases, so they were judged with no answer prepared for them.
  service_.set_fallback(reply({"ok"}));
  // The maximum itself is allowed: 100 passes where 101 was refused above, and the value is sent
  // on as max_tokens.
  auto at_maximum = start(ws_, R"({"context_id":")" + fresh + R"(","max_output_tokens":100})");
  EXPECT_EQ(at_maximum.status, 202) << at_maximum.body;
  ASSERT_TRUE(follow(member(body_of(at_maximum), "id").as_string())->wait_ended(10s));
  ASSERT_TRUE(service_.wait_for_requests(1, 5s));
  EXPECT_NE(service_.requests()[0].body.find(R"("max_tokens":100)"), std::string::npos);
}

// The same context is refused with the default model "m" and accepted with "v", the one model the
// fixture lists for vision.
TEST_F(RunRoutes, AContextWithImagesNeedsAVisionModel) {
  run_sql("INSERT INTO canvases VALUES ('cv','" + ws_ + "','C',1,'[]',NULL,'2025-01-01T00:00:00.000Z')");
  {
    // The asset is inserted through a connection of its own, and the block closes it before the
    // application is asked to read the image.
    auto connection = db::Connection::open(dir_.file("db.sqlite"));
    ASSERT_TRUE(connection);
    records::Asset shot{"shot", ws_, "shot.png", "image/png", "iVBORw0KGgo=", "2025-01-01T00:00:00.000Z", true};
    ASSERT_TRUE(db::insert_asset(*connection, shot));
  }
  auto scene = call("POST", "/workspaces/" + ws_ + "/scene-contexts",
                    R"({"question":"look","canvas_id":"cv","expected_revision":1,"objects":[)"
                    R"({"id":"idea1","kind":"idea","read_scope":"inline","text":"note"}],)"
                    R"("visuals":[{"asset_id":"shot","object_ids":["idea1"]}]})");
  ASSERT_EQ(scene.status, 201) << scene.body;
  std::string with_image = member(body_of(scene), "id").as_string();
  auto text_only = start(ws_, R"({"context_id":")" + with_image + "\"}");
  EXPECT_EQ(text_only.status, 422);
  EXPECT_EQ(text_only.body,
            error_body("vision_unsupported", "所选模型配置为文字输入，请选择支持视觉的模型或移除图像材料"));
  // The refusal comes before a run is stored.
  EXPECT_EQ(rows("SELECT count(*) FROM runs"), std::vector<std::string>{"0"});

  service_.enqueue(reply({"seen"}));
  auto vision = start(ws_, R"({"context_id":")" + with_image + R"(","model":"v"})");
  ASSERT_EQ(vision.status, 202) << vision.body;
  EXPECT_EQ(member(final_run(member(body_of(vision), "id").as_string()), "status").as_string(), "succeeded");
  ASSERT_TRUE(service_.wait_for_requests(1, 5s));
  // The image reaches the model as a data URL made of the asset's media type and its base64 text,
  // unchanged.
  EXPECT_NE(service_.requests()[0].body.find("data:image/png;base64,iVBORw0KGgo="), std::string::npos);
}

TEST_F(RunRoutes, ThirtyTwoConcurrentRunsEachReachTheirFinalState) {
  constexpr int kRuns = 32;
  // A fallback serves however many requests come, so the 32 runs need no queue and share one
  // script.
  service_.set_fallback(reply(numbered("c", 20), 5ms));
  std::vector<std::string> ids;
  for (int run_idx = 0; run_idx < kRuns; ++run_idx) ids.push_back(started(ws_, context_));
  std::vector<std::unique_ptr<qw::test::EventStreamReader>> readers;
  // The runs were started before the first reader connects, so some may have ended by now. Such a
  // stream holds just the stored state, which is why the loop checks the last event and not the
  // number of events.
  for (const std::string& id : ids) readers.push_back(follow(id));
  ASSERT_EQ(readers.size(), static_cast<std::size_t>(kRuns));
  for (std::size_t run_idx = 0; run_idx < readers.size(); ++run_idx) {
    SCOPED_TRACE(run_idx);
    ASSERT_TRUE(readers[run_idx]->wait_ended(30s));
    auto received = readers[run_idx]->events();
    ASSERT_FALSE(received.empty());
    json::Value last = member(event_state(received.back()), "run");
    // Guards against streams being mixed up: a reader must end on its own run.
    EXPECT_EQ(member(last, "id").as_string(), ids[run_idx]);
    EXPECT_EQ(member(last, "status").as_string(), "succeeded");
    EXPECT_EQ(member(last, "answer").as_string(), joined(numbered("c", 20)));
  }
  EXPECT_EQ(rows("SELECT status, count(*) FROM runs GROUP BY status"),
            std::vector<std::string>{"succeeded|" + std::to_string(kRuns)});
  // One discussion document per run shows that concurrent finishes neither lose nor repeat one.
  EXPECT_EQ(rows("SELECT count(*) FROM documents WHERE kind='discussion'"),
            std::vector<std::string>{std::to_string(kRuns)});
}

// The repair of doubled backslashes happens when a run is sent, not when it is stored. It is
// checked on the three ways out: a single run, the list and the event stream.
TEST_F(RunRoutes, OnlyASucceededCanvasRunIsSentWithItsMathRepaired) {
  const std::string doubled = R"(Let $\\\\alpha + \\\\beta$ hold.)";  // SQL text of two backslashes each
  // Two backslashes before each name, as raw literals keep them. SQL string literals do not treat
  // a backslash as an escape, so the row holds the same two.
  const std::string stored = R"(Let $\\alpha + \\beta$ hold.)";
  const std::string repaired = R"(Let $\alpha + \beta$ hold.)";
  // The rows differ from the repaired case in one condition each: "talk" succeeded without a
  // canvas proposal, "failed" has one but did not succeed. The created_at values sort as text and
  // fix the list order as canvas, talk, failed.
  run_sql("INSERT INTO runs (id, workspace_id, context_id, model, status, answer, canvas_proposal_id, created_at, "
          "updated_at) VALUES "
          "('canvas', '" + ws_ + "', '" + context_ + "', 'm', 'succeeded', '" + stored + "', 'cp', '2030-01-02', 'x'),"
          "('talk', '" + ws_ + "', '" + context_ + "', 'm', 'succeeded', '" + stored + "', NULL, '2030-01-01', 'x'),"
          "('failed', '" + ws_ + "', '" + context_ + "', 'm', 'failed', '" + stored + "', 'cp2', '2030-01-00', 'x')");
  (void)doubled;
  EXPECT_EQ(member(run("canvas"), "answer").as_string(), repaired);
  EXPECT_EQ(member(run("talk"), "answer").as_string(), stored);
  EXPECT_EQ(member(run("failed"), "answer").as_string(), stored);
  json::Value list = body_of(call("GET", "/workspaces/" + ws_ + "/runs"));
  ASSERT_EQ(list.as_array().size(), 3u);
  EXPECT_EQ(member(list.as_array()[0], "answer").as_string(), repaired);
  EXPECT_EQ(member(list.as_array()[1], "answer").as_string(), stored);
  auto events = follow("canvas");
  ASSERT_TRUE(events->wait_ended(10s));
  EXPECT_EQ(member(member(event_state(events->events().at(0)), "run"), "answer").as_string(), repaired);
  // The row still has its doubled backslashes after being read, listed and streamed.
  EXPECT_EQ(rows("SELECT answer FROM runs WHERE id='canvas'"), std::vector<std::string>{stored});
}

// Points the application at loopback port 1, where no service is expected to listen, so connecting
// fails at once. The base configuration runs first because it sets the address being replaced.
class RunsWithoutService : public RunsFixture {
 protected:
  void configure(app::Config& config) override {
    RunsFixture::configure(config);
    config.provider.base_url = "http://127.0.0.1:1";
  }
};

// The start is still accepted with 202, as started() checks. The connection is tried later, so its
// failure shows up in the run and not in the response.
TEST_F(RunsWithoutService, AServiceThatCannotBeReachedFailsTheRunBeforeAnyHead) {
  std::string ws = new_workspace();
  std::string id = started(ws, context_id(ws, R"({"question":"q"})"));
  json::Value last = final_run(id);
  EXPECT_EQ(member(last, "status").as_string(), "failed");
  // The message names the full URL, with /chat/completions added to the configured base.
  EXPECT_EQ(member(last, "error").as_string(), "error sending request for url (http://127.0.0.1:1/chat/completions)");
}

// The constructor runs before configure() copies the value, so the application gets a limit of one
// second in place of ten.
class RunsWithShortDeadline : public RunsFixture {
 protected:
  RunsWithShortDeadline() { deadline_seconds_ = 1; }
};

// The service sends one chunk and then holds the stream open, so the deadline is what ends the
// run. It reports the same error as a broken stream, and the text received stays on the run.
TEST_F(RunsWithShortDeadline, ADeadlinePassedMidStreamFailsTheRunKeepingTheAnswer) {
  service_.enqueue(ScriptedAnswer::event_stream({chunk("slow")}).ending_with(ScriptedAnswer::Ending::stall));
  std::string ws = new_workspace();
  std::string id = started(ws, context_id(ws, R"({"question":"q"})"));
  json::Value last = final_run(id);
  EXPECT_EQ(member(last, "status").as_string(), "failed");
  EXPECT_EQ(member(last, "error").as_string(), "Transport error: request or response body error");
  EXPECT_EQ(member(last, "answer").as_string(), "slow");
  // The application must let go of the stalled connection once the deadline has passed.
  EXPECT_TRUE(service_.wait_clients_gone(1, 5s));
}

// Names an environment variable for the credential, which the base fixture does not set. The test
// clears that variable itself, so the result does not depend on the machine's environment.
class RunsWithKey : public RunsFixture {
 protected:
  void configure(app::Config& config) override {
    RunsFixture::configure(config);
    config.provider.api_key_environment = "QW_RUNS_TEST_UNSET_KEY";
  }
};

TEST_F(RunsWithKey, AMissingKeyIsRefusedBeforeTheModel) {
  ::unsetenv("QW_RUNS_TEST_UNSET_KEY");
  // The body has both an unknown context and a model that is not allowed, yet the answer is 503:
  // the credential is checked before either of them.
  auto reply = start(new_workspace(), R"({"context_id":"nope","model":"x"})");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, error_body("provider_not_configured", "请在后端环境中配置模型服务凭据"));
}

}  // namespace
}  // namespace qw::api::test
