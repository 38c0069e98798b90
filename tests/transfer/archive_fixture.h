#pragma once

#include <string>

#include "records/workspace_archive.h"

namespace qw::transfer::testing {

// The id numbered `n` as a hyphenated UUID text.
std::string uuid(int n);

// Ids of the records of valid_archive().
namespace ids {
inline const std::string workspace = uuid(0);
inline const std::string alpha = uuid(1);     // document "Alpha", one block "b1" "hello world"
inline const std::string beta = uuid(2);      // document "Beta", imported as project file src/a.txt
inline const std::string canvas = uuid(3);    // one object "o1" showing alpha
inline const std::string anchor = uuid(4);    // "world" in alpha's block b1 at 6
inline const std::string link = uuid(5);      // context link alpha -> beta, a claim reviewed on the anchor
inline const std::string reference = uuid(6); // the anchor -> beta
inline const std::string context = uuid(7);   // origin on the canvas, a source, a scene, a visual
inline const std::string run = uuid(8);       // running, on the context, with a proposal and a canvas proposal
inline const std::string proposal = uuid(9);
inline const std::string canvas_proposal = uuid(10);
inline const std::string asset = uuid(11);    // "hello"
inline const std::string project = uuid(12);  // folder "src", file "src/a.txt"
inline const std::string child_context = uuid(13);  // inherits the context
}  // namespace ids

// A small archive of one workspace that passes every check and restores: two documents with
// their versions, a canvas, two relations, an anchor, two contexts, a run, a proposal, a canvas
// proposal, an asset and a project with a folder and a file.
records::WorkspaceArchive valid_archive();

}  // namespace qw::transfer::testing
