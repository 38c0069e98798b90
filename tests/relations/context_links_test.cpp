/*
 * Checks the walk that puts documents in context order and refuses cycles. A link places its
 * source before its target, so the walk starts at the given ids and goes back through the sources.
 * The order and failure tables and the long chain run on plain vectors; the fixture tests at the
 * end judge one candidate link together with the relations stored for its workspace.
 */
#include "relations/context_links.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <optional>

#include <string>
#include <vector>

#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::Document;
using records::Relation;
using testing::expect_invalid;

constexpr std::string_view kCycle = "参与上下文的连线形成了循环";

// With the defaults two links tie on order and creation time, so their ids decide. The times may
// be shortened in a case because they are compared as bytes, not parsed.
Relation link(std::string id, std::string source, std::string target, std::int64_t order = 0,
              std::string created_at = "2025-01-01T00:00:00.000Z", bool in_context = true) {
  Relation r;
  r.id = std::move(id);
  r.workspace_id = "w";
  r.source_id = std::move(source);
  r.target_id = std::move(target);
  r.kind = "association";
  r.include_in_context = in_context;
  r.context_order = order;
  r.created_at = std::move(created_at);
  return r;
}

std::vector<Document> documents(std::initializer_list<const char*> ids) {
  std::vector<Document> list;
  for (const char* id : ids) {
    Document d;
    d.id = id;
    list.push_back(std::move(d));
  }
  return list;
}

// `want` holds the full result, so a document placed twice or one that should not be there fails
// the case as well.
struct OrderCase {
  const char* name;
  std::vector<std::string> starts;
  std::vector<Relation> relations;
  std::vector<std::string> want;
};

TEST(CheckContextLinkCycles, PredecessorOrder) {
  // Links into one target are sorted by context_order, then created_at, then id. In the first case
  // Y has order 1 and X order 2, so Y comes before X and T follows both.
  const OrderCase kCases[] = {
      {"context_order decides", {"T"}, {link("r1", "X", "T", 2), link("r2", "Y", "T", 1)}, {"Y", "X", "T"}},
      {"then created_at bytes",
       {"T"},
       {link("r1", "X", "T", 1, "2025-01-02"), link("r2", "Y", "T", 1, "2025-01-01")},
       {"Y", "X", "T"}},
      {"a created_at prefix comes first",
       {"T"},
       {link("r1", "X", "T", 1, "2025-01-01T"), link("r2", "Y", "T", 1, "2025-01-01")},
       {"Y", "X", "T"}},
      {"then id bytes", {"T"}, {link("rb", "X", "T"), link("ra", "Y", "T")}, {"Y", "X", "T"}},
      {"negative orders first", {"T"}, {link("r1", "X", "T", 0), link("r2", "Y", "T", -5)}, {"Y", "X", "T"}},
      {"links out of context are in no list", {"T"}, {link("r1", "X", "T", 0, "t", false)}, {"T"}},
      {"each source with what precedes it",
       {"T"},
       {link("r1", "X", "T", 1), link("r2", "Y", "T", 2), link("r3", "Z", "Y")},
       {"X", "Z", "Y", "T"}},
      {"start ids in order", {"A", "B"}, {link("r1", "A", "B")}, {"A", "B"}},
      {"a document reached twice is placed once", {"B", "A"}, {link("r1", "A", "B")}, {"A", "B"}},
      {"diamond", {"T"}, {link("r1", "L", "T", 1), link("r2", "R", "T", 2), link("r3", "S", "L"), link("r4", "S", "R")},
       {"S", "L", "R", "T"}},
  };
  // The list must know each id that a case walks to, since an unknown one is an error. Documents
  // that no start reaches stay out of the result: with only T reached, the other eight do not
  // appear.
  const std::vector<Document> docs = documents({"A", "B", "L", "R", "S", "T", "X", "Y", "Z"});
  for (const OrderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // In the diamond T leads to L and L to S, which gives S, L; R then finds S already placed and
    // adds only itself before T.
    auto order = check_context_link_cycles(c.starts, docs, c.relations);
    ASSERT_TRUE(order) << order.error().message;
    EXPECT_EQ(*order, c.want);
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> starts;
  std::vector<Relation> relations;
  std::string want;
};

TEST(CheckContextLinkCycles, Failures) {
  // The message for a missing document ends with its id, while a cycle has one fixed text that
  // names no document.
  const FailureCase kCases[] = {
      {"self link", {"A"}, {link("r1", "A", "A")}, std::string(kCycle)},
      {"three documents", {"A"}, {link("r1", "A", "B"), link("r2", "B", "C"), link("r3", "C", "A")},
       std::string(kCycle)},
      {"unknown start", {"Q"}, {}, "上下文文稿不存在：Q"},
      {"unknown source without a cycle", {"A"}, {link("r1", "Q", "A")}, "上下文文稿不存在：Q"},
      // The walk meets the unknown source before it closes the cycle.
      {"first failure in walking order", {"A"}, {link("r1", "Q", "A", 1), link("r2", "A", "A", 2)},
       "上下文文稿不存在：Q"},
      {"cycle first in walking order", {"A"}, {link("r1", "A", "A", 1), link("r2", "Q", "A", 2)},
       std::string(kCycle)},
  };
  const std::vector<Document> docs = documents({"A", "B", "C"});
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto order = check_context_link_cycles(c.starts, docs, c.relations);
    ASSERT_FALSE(order);
    expect_invalid(order.error(), c.want);
    // The shared expect_invalid does not look at the details, so they are checked here.
    EXPECT_TRUE(order.error().details.is_null());
  }
}

// Runs `work` on a thread with a small stack, where a walk that recursed once per link of a long
// chain would overflow.
void on_small_stack(std::function<void()> work) {
  pthread_attr_t attributes;
  // A failed ASSERT returns only from this helper, not from the calling test, so the caller has to
  // check that `work` really ran.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 KiB shared by 20000 links leaves about 13 bytes for each, far less than a call frame
  // needs.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // pthread_create takes a plain function pointer, which a lambda without captures converts to;
  // `work` therefore travels as the void pointer argument.
  auto run = [](void* argument) -> void* {
    (*static_cast<std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  // The thread uses `work` and the caller's locals by address, so it must end before this function
  // returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The chain runs d0 -> d1 up to d19999. Starting at the last document forces the walk through each
// link before d0 can be placed first.
TEST(CheckContextLinkCycles, LongChainNeedsNoDeepCallStack) {
  constexpr int kLength = 20000;
  std::vector<Document> docs;
  std::vector<Relation> relations;
  for (int i = 0; i < kLength; ++i) {
    Document d;
    d.id = "d" + std::to_string(i);
    docs.push_back(std::move(d));
    if (i > 0) relations.push_back(link("r" + std::to_string(i), "d" + std::to_string(i - 1), "d" + std::to_string(i)));
  }
  const std::vector<std::string> start = {"d" + std::to_string(kLength - 1)};
  // Stays empty if the thread never ran, which the check after the call tells apart from an error
  // returned by the walk.
  std::optional<std::expected<std::vector<std::string>, error::ApiError>> order;
  on_small_stack([&] { order = check_context_link_cycles(start, docs, relations); });
  // Both levels are tested: the optional for a finished thread, the expected inside it for a
  // successful walk.
  ASSERT_TRUE(order && *order);
  ASSERT_EQ((*order)->size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ((*order)->front(), "d0");
  EXPECT_EQ((*order)->back(), start[0]);
}

// Runs the check under the connection lock and hands its verdict back unchanged.
class CheckContextLink : public testing::RelationStore {
 protected:
  std::expected<void, error::ApiError> check(const Relation& candidate) {
    return call([&candidate](db::Connection& c) { return check_context_link(c, candidate); });
  }
};

TEST_F(CheckContextLink, AgainstTheStoredLinks) {
  // d1 -> d2 stored; a new d2 -> d1 closes a cycle, also when in context only as the candidate.
  store(link("stored", "d1", "d2"));
  // The candidate is judged as if it were already among the stored links: d1 -> d2 plus d2 -> d1
  // is a cycle.
  auto closing = check(link("new", "d2", "d1"));
  ASSERT_FALSE(closing);
  expect_invalid(closing.error(), kCycle);
  EXPECT_TRUE(check(link("new", "d2", "d1", 0, "t", false)));
  // The stored link turned around, under its own id, replaces itself.
  EXPECT_TRUE(check(link("stored", "d2", "d1")));
  // A source outside the workspace's documents.
  auto foreign = check(link("new", "e1", "d2"));
  ASSERT_FALSE(foreign);
  expect_invalid(foreign.error(), "上下文文稿不存在：e1");
}

TEST_F(CheckContextLink, ExactMaterialIsRefusedBeforeAnythingIsRead) {
  // A relation row that no longer reads would fail any listing of the workspace's relations.
  sql("INSERT INTO relations VALUES ('broken','w','d1','d2','k','',1,0,'{}','t',NULL,NULL)");
  // One candidate has its exact material on the target side, the other on the source side; either
  // side is enough for a refusal.
  Relation to_anchor = link("new", "d1", "a1");
  to_anchor.target_ref = records::ResearchAnchor{"a1"};
  Relation from_object = link("new", "scene:ctx:v:idea", "d1");
  from_object.source_ref = records::ResearchCanvasObject{"ctx", "v", "idea"};
  for (const Relation& candidate : {to_anchor, from_object}) {
    auto refused = check(candidate);
    ASSERT_FALSE(refused);
    // The 422 shows that the refusal came before the listing, which would have given a 500 because
    // of the broken row.
    expect_invalid(refused.error(), "旧版上下文连线用于文稿端点，精确材料通过上下文选择提交");
  }
  // Success here means that a candidate out of context never reaches the listing, even with an
  // anchor as its target.
  Relation out_of_context = to_anchor;
  out_of_context.include_in_context = false;
  EXPECT_TRUE(check(out_of_context));
  // A document reference passes on to the listing, which fails here.
  Relation with_document_ref = link("new", "d1", "d2");
  with_document_ref.target_ref = records::ResearchDocument{"d2"};
  auto listed = check(with_document_ref);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().status, 500);
}

}  // namespace
}  // namespace qw::relations
