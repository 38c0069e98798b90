#pragma once

#include <expected>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/context.h"

// Screenshots sent with a scene request, tied to the objects of the scene they show.
namespace qw::context {

// Checks each of `visuals` in order against the last scene of `context` and the assets of the
// context's workspace, and appends those not already in `context.visuals`. The first failure ends
// the call: object ids that are empty or not all objects of that scene (422 "图像范围需要关联本轮
// 选中对象"), an asset missing in the workspace (404), a media type other than "image/png",
// "image/jpeg", "image/webp" and "image/gif" (422 "视觉输入支持 PNG、JPEG、WebP 和 GIF").
// REQUIRES: the caller holds the connection and the transaction the context is stored in, and
// drops the context (rolling back) when this fails. Only reads.
std::expected<void, error::ApiError> attach_visual_inputs(db::Connection& connection, records::Context& context,
                                                          const std::vector<records::VisualInput>& visuals);

}  // namespace qw::context
