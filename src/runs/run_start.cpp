/*
 * Starts a run in three steps: checks against the configuration, one piece of database work that
 * checks the context and inserts the queued run, and the hand-over to a background task. The
 * configuration checks come first, so a request they refuse costs no database work. The registry
 * entry and the task share one channel and one cancel token, so readers follow and cancel the run
 * through the registry while the task drives it. The caller gets its answer without waiting for
 * the model.
 */
#include "runs/run_start.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "context/context_budget.h"
#include "context/freshness.h"
#include "db/context_statements.h"
#include "db/run_statements.h"
#include "db/work_outcome.h"
#include "provider/api_key.h"
#include "runs/live_run_registry.h"
#include "runs/run_task.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::runs {
namespace {

constexpr std::string_view kKeyMissing = "请在后端环境中配置模型服务凭据";
constexpr std::string_view kModelNotAllowed = "该模型未包含在当前允许的模型列表中";
constexpr std::string_view kOutputLengthOutOfRange = "输出长度超出后端配置范围";
constexpr std::string_view kContextOfOtherWorkspace = "上下文属于其他工作区";
constexpr std::string_view kVisionUnsupported = "所选模型配置为文字输入，请选择支持视觉的模型或移除图像材料";

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the database work hands back to the coroutine; context and images then move on into the run
// task, already loaded.
struct StartedRun {
  records::Context context;
  records::Run run;
  std::vector<records::Asset> images;
};

// What the blocking part is given besides the connection.
struct RunRequest {
  std::string workspace_id;
  std::string context_id;
  std::string model;
  std::shared_ptr<const app::Config> config;  // held: the work runs on even if the caller is gone
};

// The insert is the last step, so a refusal by any of the checks leaves no run row.
db::WorkResult<StartedRun> create_run_blocking(db::Connection& c, const RunRequest& request) {
  const app::Provider& provider = request.config->provider;
  auto context = db::get_context(c, request.context_id);
  if (!context) return db::failed<StartedRun>(context.error());
  if (context->workspace_id != request.workspace_id) {
    return db::failed<StartedRun>(error::api_error_invalid_input(kContextOfOtherWorkspace));
  }
  if (auto fresh = context::ensure_context_fresh(c, *context); !fresh) return db::failed<StartedRun>(fresh.error());
  if (auto fits = context::check_context_budget(*context, provider.max_input_characters); !fits) {
    return db::failed<StartedRun>(fits.error());
  }
  // A context without visuals passes with any allowed model; one with visuals also needs the model
  // in vision_models, a list separate from allowed_models.
  if (!context->visuals.empty() && !listed(provider.vision_models, request.model)) {
    return db::failed<StartedRun>(error::api_error_new(422, "vision_unsupported", kVisionUnsupported));
  }
  auto images = context::load_visual_images(c, *context, provider.max_input_image_bytes);
  if (!images) return db::failed<StartedRun>(images.error());

  records::Run run;
  run.id = util::new_id();
  run.workspace_id = request.workspace_id;
  run.context_id = context->id;
  run.model = request.model;
  run.status = records::RunStatus::queued;
  run.origin = context->origin;
  run.created_at = util::now_rfc3339();
  run.updated_at = run.created_at;
  if (auto inserted = db::insert_run(c, run); !inserted) return db::failed<StartedRun>(inserted.error());
  return StartedRun{std::move(*context), std::move(run), std::move(*images)};
}

}  // namespace

boost::asio::awaitable<std::expected<records::Run, error::ApiError>> start_run(app::AppState state,
                                                                               db::BlockingExecutor blocking,
                                                                               std::string workspace_id,
                                                                               records::RunInput input) {
  const app::Provider& provider = state.config->provider;
  std::string key;
  // With api_key_environment unset the lookup is skipped, so a missing key is no error then.
  if (provider.api_key_environment) {
    auto found = provider::provider_api_key(provider);
    if (!found) co_return std::unexpected(error::api_error_new(503, "provider_not_configured", kKeyMissing));
    key = std::move(*found);
  }
  std::string model = input.model ? std::move(*input.model) : provider.default_model;
  // The default model is checked too: it must itself be in allowed_models, or a request that names
  // no model is refused.
  if (!listed(provider.allowed_models, model)) co_return std::unexpected(error::api_error_invalid_input(kModelNotAllowed));
  std::uint32_t max_output_tokens = input.max_output_tokens.value_or(provider.max_output_tokens);
  // The configured maximum is both default and ceiling: with 4096, an absent value becomes 4096,
  // while 0 and 4097 are refused.
  if (max_output_tokens < 1 || max_output_tokens > provider.max_output_tokens) {
    co_return std::unexpected(error::api_error_invalid_input(kOutputLengthOutOfRange));
  }

  auto body = [request = RunRequest{std::move(workspace_id), std::move(input.context_id), model, state.config}](
                  db::Connection& c) { return create_run_blocking(c, request); };
  auto created = db::settle(co_await db::run_database_work(*state.db, blocking, body));
  if (!created) co_return std::unexpected(std::move(created.error()));

  provider::LiveStateSender live(created->run);
  provider::CancelToken cancel;
  // Registered before the task is spawned: the task removes the entry as it ends, and an entry
  // inserted after that would stay behind.
  state.runs->insert(created->run.id, provider::LiveRunEntry{live, cancel});
  // Copied before the run is moved into the task, so the caller gets the run as queued, whatever
  // the task does next.
  records::Run answer = created->run;
  RunTaskInput task{std::move(created->context), std::move(created->run), std::move(key),
                    std::move(created->images), state, blocking, std::move(live), std::move(cancel),
                    max_output_tokens};
  state.run_tasks->append(spawn_run_task(co_await boost::asio::this_coro::executor, std::move(task)));
  co_return answer;
}

}  // namespace qw::runs
