#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "json/buffered.h"
#include "json/codec_variant.h"
#include "json/describe.h"

// The references of a scene-context request given as a projection: the "ref" of a projected
// object and the optional "legacy" of a material. Both are read only from the buffered body of
// that request, whose failures the request reports as its own.
namespace qw::records {

// The variants of a projected object's reference skip keys that are not theirs.
struct ReferenceDocument {
  std::string document_id;
  std::int64_t version = 0;
  bool operator==(const ReferenceDocument&) const = default;
};
constexpr auto describe_json(json::Tag<ReferenceDocument>) {
  using R = ReferenceDocument;
  return json::record<R>("ReferenceDocument", json::required("document_id", &R::document_id),
                         json::required("version", &R::version));
}

struct ReferenceAnchor {
  std::string anchor_id;
  std::string document_id;
  std::int64_t version = 0;
  bool operator==(const ReferenceAnchor&) const = default;
};
constexpr auto describe_json(json::Tag<ReferenceAnchor>) {
  using R = ReferenceAnchor;
  return json::record<R>("ReferenceAnchor", json::required("anchor_id", &R::anchor_id),
                         json::required("document_id", &R::document_id), json::required("version", &R::version));
}

struct ReferenceRelation {
  std::string relation_id;
  bool operator==(const ReferenceRelation&) const = default;
};
constexpr auto describe_json(json::Tag<ReferenceRelation>) {
  return json::record<ReferenceRelation>("ReferenceRelation",
                                         json::required("relation_id", &ReferenceRelation::relation_id));
}

// The editor itself: no fields, every member skipped.
struct ReferenceEditor {
  bool operator==(const ReferenceEditor&) const = default;
};
constexpr auto describe_json(json::Tag<ReferenceEditor>) { return json::record<ReferenceEditor>("ReferenceEditor"); }

// Tagged by "type": a name, or (read from buffered content) the variant's index 0 to 3.
struct Reference : std::variant<ReferenceDocument, ReferenceAnchor, ReferenceRelation, ReferenceEditor> {
  using variant::variant;
};
constexpr auto describe_json(json::Tag<Reference>) {
  return json::tagged<Reference>("Reference", json::VariantName{"document", "Document"},
                                 json::VariantName{"anchor", "Anchor"}, json::VariantName{"relation", "Relation"},
                                 json::VariantName{"editor", "Editor"});
}

// A record that reads only from an object: the forms of a record chosen by shape that an array
// must not match. It is the record itself in every other respect.
template <class R>
struct ObjectOnly : R {};

struct MaterialAnchor {
  std::string anchor_id;
  bool operator==(const MaterialAnchor&) const = default;
};
constexpr auto describe_json(json::Tag<MaterialAnchor>) {
  return json::record<MaterialAnchor>("variant MaterialReference::Anchor",
                                      json::required("anchor_id", &MaterialAnchor::anchor_id));
}

struct MaterialDocument {
  std::string document_id;
  bool operator==(const MaterialDocument&) const = default;
};
constexpr auto describe_json(json::Tag<MaterialDocument>) {
  return json::record<MaterialDocument>("variant MaterialReference::Document",
                                        json::required("document_id", &MaterialDocument::document_id));
}

// The forms are named as variants in their (dropped) failures.
// Chosen by shape, the anchor form first: an object with exactly one string "anchor_id", else one
// with exactly one string "document_id"; other members are skipped.
struct MaterialReference : std::variant<ObjectOnly<MaterialAnchor>, ObjectOnly<MaterialDocument>> {
  using variant::variant;
};
constexpr auto describe_json(json::Tag<MaterialReference>) {
  return json::untagged<MaterialReference>("MaterialReference");
}

}  // namespace qw::records

namespace qw::json {

template <class R>
struct Codec<records::ObjectOnly<R>> {
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, records::ObjectOnly<R>& out) {
    if (!n.is_object()) {
      return cx.fail(messages::invalid_type(describe_found(n), "struct " + std::string(description<R>.name)));
    }
    return Codec<R>::read_tree(cx, n, static_cast<R&>(out));
  }
  static void write(TextWriter& w, const records::ObjectOnly<R>& v) { Codec<R>::write(w, v); }
  static Value to_value(const records::ObjectOnly<R>& v) { return Codec<R>::to_value(v); }
};

}  // namespace qw::json
