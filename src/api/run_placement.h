#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// POST /runs/{id}/place with a PlaceInput: puts a finished discussion run's document on its
// origin canvas as the card "{run id}:discussion", linked to the run's source objects, in one
// transaction, and answers {"canvas", "run"} sorted throughout (the run not repaired). A run
// already placed answers its stored run and canvas without any further check.
//
// Checked in this order: 404 run; 422 "此运行的材料来自文稿讨论，请手动选择放置画布" without an
// origin; 404 canvas; the early answer; 422 "讨论生成成功后可放入原画布" unless succeeded; 422
// "此运行请通过提案确认写入" without a document; 409 with the canvas revision when it is not the
// expected one; the rectangle (the origin's write region, else the body's bounds, checked, else
// 422 "请指定讨论卡片的放置区域"); the editor state's failures.
boost::asio::awaitable<http::HandlerResult> place_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                              http::Request request);

}  // namespace qw::api
