/*
 * Checks how an endpoint becomes its key: documents and anchors give their bare id, a canvas
 * object joins its three parts behind "scene:".
 */
#include "relations/endpoint_key.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::relations {
namespace {

using records::ResearchAnchor;
using records::ResearchCanvasObject;
using records::ResearchDocument;
using records::ResearchEndpoint;

struct KeyCase {
  ResearchEndpoint endpoint;
  std::string want;
};

TEST(ResearchEndpointKey, EachKind) {
  // An empty part keeps its separator: "c:1", "" and "o:2" give two colons in a row.
  const KeyCase cases[] = {
      {ResearchDocument{"doc-1"}, "doc-1"},
      {ResearchAnchor{"anchor-1"}, "anchor-1"},
      {ResearchCanvasObject{"c", "v", "o"}, "scene:c:v:o"},
      // Nothing is escaped: colons inside the parts stay as they are.
      {ResearchCanvasObject{"c:1", "", "o:2"}, "scene:c:1::o:2"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(research_endpoint_key(c.endpoint), c.want);
  }
}

}  // namespace
}  // namespace qw::relations
