#pragma once

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "db/context_statements.h"
#include "db/relation_statements.h"
#include "db/store_fixture.h"
#include "error/api_error.h"
#include "records/context.h"
#include "records/research.h"
#include "records/scene.h"

namespace qw::relations::testing {

// A store with two workspaces:
// - "w": documents "d1" (version 2) and "d2", anchor "a1" on d1 version 1, canvas "v", context
//   "ctx" whose one scene of canvas "v" holds the idea "idea", the idea "linked" that carries
//   document d1, and the frame "frame"; context "ctx-far" whose scene is of canvas "v2".
// - "w2": document "e1", anchor "b1", canvas "v2", context "ctx2" with a scene of "v" holding "idea".
class RelationStore : public db::testing::StoreTest {
 public:
  // A relation of "w" from d1 to d2, out of context, with `claim` (none: without one).
  static records::Relation relation(std::string id, std::optional<records::Claim> claim = std::nullopt) {
    records::Relation r;
    r.id = std::move(id);
    r.workspace_id = "w";
    r.source_id = "d1";
    r.target_id = "d2";
    r.kind = "association";
    r.created_at = "2025-01-01T00:00:00.000Z";
    r.claim = std::move(claim);
    return r;
  }

  static records::SceneObject scene_object(std::string id, records::SceneObjectKind kind,
                                           std::optional<std::string> document_id = std::nullopt) {
    records::SceneObject object;
    object.id = std::move(id);
    object.kind = kind;
    object.document_id = std::move(document_id);
    return object;
  }

  // A context of `workspace_id` with one scene (revision 5) of `canvas_id` holding the idea
  // "idea", the idea "linked" that carries document d1 and the frame "frame".
  static records::Context context(std::string id, std::string workspace_id, std::string canvas_id) {
    using K = records::SceneObjectKind;
    records::Context c;
    c.id = std::move(id);
    c.workspace_id = std::move(workspace_id);
    c.created_at = "2025-01-01T00:00:00.000Z";
    records::SceneSnapshot scene;
    scene.canvas_id = std::move(canvas_id);
    scene.revision = 5;
    scene.objects = {scene_object("idea", K::idea), scene_object("linked", K::idea, "d1"),
                     scene_object("frame", K::frame)};
    c.scenes.push_back(std::move(scene));
    return c;
  }

 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sql("INSERT INTO workspaces VALUES ('w2','Other','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z');"
        "INSERT INTO documents VALUES ('d1','w','One','note',2,'{}','2025-01-01','2025-01-01'),"
        "('d2','w','Two','note',1,'{}','2025-01-02','2025-01-02'),"
        "('e1','w2','Else','note',1,'{}','2025-01-01','2025-01-01');"
        "INSERT INTO document_versions VALUES ('d1',1,'One','{}','t','create'),('d1',2,'One','{}','t','edit'),"
        "('d2',1,'Two','{}','t','create'),('e1',1,'Else','{}','t','create');"
        "INSERT INTO anchors VALUES ('a1','w','d1',1,'b','q',0,'','',NULL,'t'),"
        "('b1','w2','e1',1,'b','q',0,'','',NULL,'t');"
        "INSERT INTO canvases VALUES ('v','w','Canvas',1,'[]',NULL,'t'),('v2','w2','Far',1,'[]',NULL,'t')");
    insert_context(context("ctx", "w", "v"));
    insert_context(context("ctx-far", "w", "v2"));
    insert_context(context("ctx2", "w2", "v"));
  }

  // Runs `body` (giving an expected<T, ApiError>) under the connection lock and gives its result.
  template <class Body>
  std::invoke_result_t<Body&, db::Connection&> call(Body body) {
    using Result = std::invoke_result_t<Body&, db::Connection&>;
    auto ran = run([&body](db::Connection& c) { return std::expected<Result, db::StorageError>(body(c)); });
    if (!ran) throw std::runtime_error("the connection lock is poisoned: " + ran.error().cause);
    return std::move(*ran);
  }

  // Stores `relation` as given.
  void store(const records::Relation& relation) {
    auto inserted = run([&relation](db::Connection& c) { return db::insert_relation(c, relation); });
    ASSERT_TRUE(inserted) << inserted.error().cause;
  }

  void insert_context(const records::Context& c) {
    auto inserted = run([&c](db::Connection& connection) { return db::insert_context(connection, c); });
    ASSERT_TRUE(inserted) << inserted.error().cause;
  }
};

inline void expect_error(const error::ApiError& error, std::uint16_t status, std::string_view code,
                         std::string_view message) {
  EXPECT_EQ(error.status, status);
  EXPECT_EQ(error.code, code);
  EXPECT_EQ(error.message, message);
}

inline void expect_invalid(const error::ApiError& error, std::string_view message) {
  expect_error(error, 422, "invalid_input", message);
}

inline void expect_not_found(const error::ApiError& error) { expect_error(error, 404, "not_found", "未找到记录"); }

}  // namespace qw::relations::testing
