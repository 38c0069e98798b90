/*
 * Checks how the id and the typed reference of one relation side resolve to the key that is
 * stored, and that what they name belongs to workspace "w". The table sends each row through
 * resolve_relation_endpoint on the records of the shared fixture; where a row breaks more than one
 * rule, the expected message fixes which check comes first. The last test calls the workspace
 * check directly on a context that cannot be read.
 */
#include "relations/relation_endpoint.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::ResearchAnchor;
using records::ResearchCanvasObject;
using records::ResearchDocument;
using records::ResearchEndpoint;
using testing::expect_error;

constexpr std::string_view kInvalid = "invalid_input";

struct Case {
  const char* name;
  std::optional<std::string> id;
  std::optional<ResearchEndpoint> ref;
  // Success: the stored key. Failure: status and message.
  std::string want_key;
  // Zero marks a row that must succeed; the message is then unused, and want_key is unused in the
  // failing rows.
  std::uint16_t status = 0;
  std::string_view message = {};
};

// Adds nothing to the shared fixture and only gives the tests their suite name.
class ResolveRelationEndpoint : public testing::RelationStore {};

TEST_F(ResolveRelationEndpoint, EachKindInAndOutOfTheWorkspace) {
  // A bare id is looked up as a document only, so the anchor id "a1" is not found. When a
  // reference comes with an id, the id must equal the reference's key: "idea" fails where
  // "scene:ctx:v:idea" passes.
  const Case kCases[] = {
      {"bare document id", "d1", std::nullopt, "d1"},
      {"document reference without id", std::nullopt, ResearchDocument{"d2"}, "d2"},
      {"document reference with its id", "d2", ResearchDocument{"d2"}, "d2"},
      {"anchor reference without id", std::nullopt, ResearchAnchor{"a1"}, "a1"},
      {"free idea of a frozen scene", std::nullopt, ResearchCanvasObject{"ctx", "v", "idea"}, "scene:ctx:v:idea"},
      {"free idea with its key", "scene:ctx:v:idea", ResearchCanvasObject{"ctx", "v", "idea"}, "scene:ctx:v:idea"},
      {"nothing given", std::nullopt, std::nullopt, "", 422, "缺少关系端点"},
      {"bare id of an anchor", "a1", std::nullopt, "", 404, "未找到记录"},
      {"bare id of another workspace's document", "e1", std::nullopt, "", 422, "文稿属于其他工作区"},
      {"bare unknown id", "nothing", std::nullopt, "", 404, "未找到记录"},
      {"canvas object with the bare instance id", "idea", ResearchCanvasObject{"ctx", "v", "idea"}, "", 422,
       "关系端点标识与类型引用不一致"},
      {"document reference with another id", "d1", ResearchDocument{"d2"}, "", 422, "关系端点标识与类型引用不一致"},
      {"document of another workspace", std::nullopt, ResearchDocument{"e1"}, "", 422, "文稿属于其他工作区"},
      {"unknown document", std::nullopt, ResearchDocument{"nothing"}, "", 404, "未找到记录"},
      {"anchor of another workspace", std::nullopt, ResearchAnchor{"b1"}, "", 422, "关系端点的片段属于其他工作区"},
      {"unknown anchor", std::nullopt, ResearchAnchor{"nothing"}, "", 404, "未找到记录"},
      {"unknown context", std::nullopt, ResearchCanvasObject{"nothing", "v", "idea"}, "", 404, "未找到记录"},
      // The context's workspace is checked before the canvas is read: "nothing" is no canvas.
      {"context of another workspace", std::nullopt, ResearchCanvasObject{"ctx2", "nothing", "idea"}, "", 422,
       "关系端点的场景属于其他工作区"},
      {"unknown canvas", std::nullopt, ResearchCanvasObject{"ctx", "nothing", "idea"}, "", 404, "未找到记录"},
      {"canvas of another workspace", std::nullopt, ResearchCanvasObject{"ctx-far", "v2", "idea"}, "", 422,
       "关系端点的场景属于其他工作区"},
      {"object missing from the scene", std::nullopt, ResearchCanvasObject{"ctx", "v", "gone"}, "", 422,
       "关系端点未包含在指定的冻结场景中"},
      {"idea that carries a document", std::nullopt, ResearchCanvasObject{"ctx", "v", "linked"}, "", 422,
       "场景端点用于自由想法；文稿和片段使用相应的内容标识"},
      {"frame", std::nullopt, ResearchCanvasObject{"ctx", "v", "frame"}, "", 422,
       "场景端点用于自由想法；文稿和片段使用相应的内容标识"},
      // The workspace check comes first, before the id is compared with the key.
      {"failing reference with a mismatching id", "x", ResearchAnchor{"b1"}, "", 422,
       "关系端点的片段属于其他工作区"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row is resolved for workspace "w", so the records of "w2" play the foreign ones.
    // "ctx-far" is itself in "w" and fails only because its canvas is not.
    auto resolved =
        call([&c](db::Connection& connection) { return resolve_relation_endpoint(connection, "w", c.id, c.ref); });
    if (c.status == 0) {
      ASSERT_TRUE(resolved) << resolved.error().message;
      EXPECT_EQ(resolved->key, c.want_key);
      // The reference comes back as it was given; a bare document id is not turned into a document
      // reference.
      EXPECT_EQ(resolved->ref, c.ref);
    } else {
      ASSERT_FALSE(resolved);
      // The code follows from the status, so a row names only the status and the message.
      expect_error(resolved.error(), c.status, c.status == 404 ? "not_found" : kInvalid, c.message);
    }
  }
}

TEST_F(ResolveRelationEndpoint, UnreadableContextIsAnInternalFailure) {
  // The row still exists but its payload no longer reads as a context. That must surface as an
  // internal error, not as a missing record or a bad request.
  sql("UPDATE contexts SET payload='{}' WHERE id='ctx'");
  auto checked = call([](db::Connection& connection) {
    return check_endpoint_workspace(connection, "w", ResearchCanvasObject{"ctx", "v", "idea"});
  });
  ASSERT_FALSE(checked);
  expect_error(checked.error(), 500, "internal_error", "服务内部操作失败，详情见服务日志");
}

}  // namespace
}  // namespace qw::relations
