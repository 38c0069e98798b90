/*
 * Copies JSON trees between Value and Content, and words a found value of either type for error
 * texts. Both conversions switch on the kind and call themselves for each element or member, so
 * their stack depth follows the nesting of the input. Going through Value loses repeated keys,
 * which Content keeps.
 */
#include "json/buffered.h"

#include "json/error.h"

namespace qw::json {

// ContentMember holds a Content and is still incomplete where the class is declared, so the
// members that create, copy or destroy the vector of them are defined here, where both types are
// complete.
Content::Content() = default;
Content::Content(std::nullptr_t) {}
Content::Content(bool b) : data_(b) {}
Content::Content(std::uint64_t u) : data_(u) {}
Content::Content(std::int64_t i) {
  // Gives each integer one form: 5 is stored as unsigned and -5 as signed. A signed kind therefore
  // means a negative number, and as_signed() on a stored 5 throws std::bad_variant_access.
  if (i >= 0) {
    data_ = static_cast<std::uint64_t>(i);
  } else {
    data_ = i;
  }
}
Content::Content(double d) : data_(d) {}
Content::Content(std::string s) : data_(std::move(s)) {}
Content::Content(Array a) : data_(std::move(a)) {}
Content::Content(Members m) : data_(std::move(m)) {}
Content::Content(const Content&) = default;
Content::Content(Content&&) noexcept = default;
Content& Content::operator=(const Content&) = default;
Content& Content::operator=(Content&&) noexcept = default;
Content::~Content() = default;

Content content_from_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::null: return Content();
    case ValueKind::boolean: return Content(v.as_bool());
    case ValueKind::unsigned_integer: return Content(v.as_unsigned());
    case ValueKind::signed_integer: return Content(v.as_signed());
    case ValueKind::floating: return Content(v.as_double());
    case ValueKind::string: return Content(v.as_string());
    case ValueKind::array: {
      Content::Array a;
      a.reserve(v.as_array().size());
      for (const Value& e : v.as_array()) a.push_back(content_from_value(e));
      return Content(std::move(a));
    }
    case ValueKind::object: {
      Content::Members m;
      m.reserve(v.as_object().size());
      for (const auto& [k, e] : v.as_object()) m.push_back(ContentMember{k, content_from_value(e)});
      return Content(std::move(m));
    }
  }
  return Content();
}

Value value_from_content(const Content& c) {
  switch (c.kind()) {
    case ValueKind::null: return Value();
    case ValueKind::boolean: return Value(c.as_bool());
    case ValueKind::unsigned_integer: return Value(c.as_unsigned());
    case ValueKind::signed_integer: return Value(c.as_signed());
    case ValueKind::floating: return Value(c.as_double());
    case ValueKind::string: return Value(c.as_string());
    case ValueKind::array: {
      Array a;
      a.reserve(c.as_array().size());
      for (const Content& e : c.as_array()) a.push_back(value_from_content(e));
      return Value(std::move(a));
    }
    case ValueKind::object: {
      Object o;
      // Assigning instead of inserting lets the later key win: {"a":1,"a":2} becomes {"a":2}.
      for (const ContentMember& m : c.as_object()) o.insert_or_assign(m.key, value_from_content(m.value));
      return Value(std::move(o));
    }
  }
  return Value();
}

namespace {

// One template serves both types because their kind() and as_...() names match, which keeps the
// wording the same for each. Scalars are described with their value, arrays and objects by kind
// alone.
template <class Node>
std::string describe(const Node& n) {
  namespace msg = messages;
  switch (n.kind()) {
    case ValueKind::null: return msg::found_null();
    case ValueKind::boolean: return msg::found_bool(n.as_bool());
    case ValueKind::unsigned_integer: return msg::found_unsigned(n.as_unsigned());
    case ValueKind::signed_integer: return msg::found_signed(n.as_signed());
    case ValueKind::floating: return msg::found_float(n.as_double());
    case ValueKind::string: return msg::found_string(n.as_string());
    case ValueKind::array: return msg::found_sequence();
    case ValueKind::object: return msg::found_map();
  }
  return {};
}

}  // namespace

std::string describe_found(const Value& v) { return describe(v); }
std::string describe_found(const Content& c) { return describe(c); }

}  // namespace qw::json
