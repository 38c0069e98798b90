#pragma once

#include "db/storage_error.h"
#include "error/api_error.h"

namespace qw::api {

// A storage failure as the client sees it: a missing row stays 404 "not_found" "未找到记录" (not
// logged); any other failure goes through the internal-failure rule, which logs its cause.
error::ApiError api_error_from_storage(const db::StorageError& failure);

}  // namespace qw::api
