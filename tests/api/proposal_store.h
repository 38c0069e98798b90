#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api_fixture.h"
#include "records/context.h"
#include "records/run.h"
#include "records/run_canvas_proposal.h"
#include "records/run_proposal.h"

namespace qw::api::test {

// The API fixture with the rows no route of these tests writes (runs, contexts, proposals) stored
// through the storage functions on a connection of their own, and the database read back.
class ProposalStore : public ApiFixture {
 protected:
  void store_run(const records::Run& run);
  void store_context(const records::Context& context);
  void store_proposal(const records::Proposal& proposal);
  void store_canvas_proposal(const records::CanvasProposal& proposal);

  // Every row of `sql` as its columns joined by "|".
  std::vector<std::string> rows(const std::string& sql);
  // Every row of every table, sorted within each table: equal before and after a request that
  // wrote nothing.
  std::string database_dump();
  // The stored payload of a canvas proposal.
  records::CanvasProposal stored_canvas_proposal(const std::string& id);
};

// The version conflict body carrying `current`.
std::string conflict_body(std::int64_t current);

// A run of the workspace and context with the given status, its times fixed.
records::Run run_of(std::string id, std::string workspace_id, std::string context_id, records::RunStatus status);

}  // namespace qw::api::test
