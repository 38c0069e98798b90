#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"
#include "records/research.h"
#include "records/run_canvas_action.h"
#include "records/run_proposal.h"
#include "records/scene_canvas.h"
#include "records/workspace.h"

// Canvas proposals as stored in the `payload` column and carried by the archive, with the
// record that applying one leaves behind. Stored queries read
// $.application.before_canvas.editor_state.assets, so these keys stay as they are.
namespace qw::records {

struct Application {
  std::string transaction_id;
  Canvas before_canvas;
  std::vector<Document> before_documents;
  std::vector<std::string> created_document_ids;
  Canvas canvas;
  std::vector<Document> documents;
  std::vector<Relation> relations;
  std::optional<Canvas> reverted_canvas;
  std::vector<Document> reverted_documents;
  bool operator==(const Application&) const = default;
};
constexpr auto describe_json(json::Tag<Application>) {
  using A = Application;
  return json::record<A>("Application", json::required("transaction_id", &A::transaction_id),
                         json::required("before_canvas", &A::before_canvas),
                         json::required("before_documents", &A::before_documents),
                         json::required("created_document_ids", &A::created_document_ids),
                         json::required("canvas", &A::canvas), json::required("documents", &A::documents),
                         json::required("relations", &A::relations),
                         json::optional_defaulted("reverted_canvas", &A::reverted_canvas),
                         json::defaulted("reverted_documents", &A::reverted_documents));
}

struct CanvasProposal {
  std::string id;
  std::string workspace_id;
  std::string run_id;
  std::string context_id;
  std::string canvas_id;
  std::int64_t canvas_revision = 0;
  std::int64_t revision = 0;
  ProposalStatus status = ProposalStatus::pending;
  std::string answer;
  std::string raw_response;
  std::optional<json::Value> recovered_from;  // never holds null: null reads as none
  std::vector<CanvasAction> actions;
  // Any order of the entries is correct; a sorted map keeps the written text stable.
  std::map<std::string, std::string> id_map;
  std::string created_at;
  std::optional<Application> application;  // present exactly when applied or reverted
  bool operator==(const CanvasProposal&) const = default;
};
constexpr auto describe_json(json::Tag<CanvasProposal>) {
  using P = CanvasProposal;
  // In the array form only raw_response and recovered_from may be missing; application's
  // element must be there.
  return json::record<P>(
      "CanvasProposal", json::required("id", &P::id), json::required("workspace_id", &P::workspace_id),
      json::required("run_id", &P::run_id), json::required("context_id", &P::context_id),
      json::required("canvas_id", &P::canvas_id), json::required("canvas_revision", &P::canvas_revision),
      json::required("revision", &P::revision), json::required("status", &P::status),
      json::required("answer", &P::answer), json::defaulted("raw_response", &P::raw_response),
      json::optional_defaulted("recovered_from", &P::recovered_from), json::required("actions", &P::actions),
      json::required("id_map", &P::id_map), json::required("created_at", &P::created_at),
      json::optional("application", &P::application));
}

// The `payload` column: exactly one record with whitespace around it, and its compact text,
// refused (with the failure of reading it back) when a float in it is not finite.
std::expected<CanvasProposal, json::JsonError> deserialize_canvas_proposal_json(std::string_view text);
std::expected<std::string, json::JsonError> write_canvas_proposal_json(const CanvasProposal& proposal);

}  // namespace qw::records
