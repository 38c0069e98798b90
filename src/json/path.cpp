/*
 * Stores a failure's path once: the chain of parent links gives its steps innermost first, and
 * reversing puts the outermost first.
 */
#include "json/path.h"

#include <algorithm>
#include <string>

namespace qw::json {

void PathRecorder::record_failure_path(const ReadPosition* node) {
  if (recorded_) return;
  recorded_ = true;
  for (const ReadPosition* n = node; n != nullptr && !n->root; n = n->parent) {
    path_.steps.push_back(PathStep{n->kind, std::string(n->key), n->index});
  }
  std::reverse(path_.steps.begin(), path_.steps.end());
}

}  // namespace qw::json
