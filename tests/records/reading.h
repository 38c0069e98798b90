#pragma once

// Reads one input into a record by one of the four sources and renders the outcome as text, so
// that a table can pair each input with the record read (its compact text) or the exact refusal.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/convert.h"

namespace qw::records::testing {

enum class Form {
  body,      // a request body, path tracked: "422 path: message at line L column C"
  text,      // stored JSON text: "ERR message at line L column C"
  value,     // the input parsed into a JSON value first: "ERR message"
  buffered,  // the input parsed into buffered content first: "ERR message"
};

template <class T>
std::string accepted(const T& record) {
  // Whatever is accepted writes and reads back to the same record.
  std::string text = json::to_json_text(record);
  auto again = json::from_json_text<T>(text);
  EXPECT_TRUE(again.has_value()) << text;
  if (again) {
    EXPECT_TRUE(*again == record) << text;
  }
  return "OK " + text;
}

template <class T>
std::string read_as(Form form, std::string_view input) {
  switch (form) {
    case Form::body: {
      auto r = json::from_request_body<T>(input);
      if (!r) return (r.error().error.error_class == json::ErrorClass::data ? "422 " : "400 ") + r.error().text();
      return accepted(*r);
    }
    case Form::text: {
      auto r = json::from_json_text<T>(input);
      if (!r) return "ERR " + r.error().text();
      return accepted(*r);
    }
    case Form::value: {
      auto v = json::value_from_json_text(input);
      if (!v) return "BAD INPUT " + v.error().text();
      auto r = json::from_json_value<T>(*v);
      if (!r) return "ERR " + r.error().text();
      return accepted(*r);
    }
    case Form::buffered: {
      auto c = json::buffered_from_json_text(input);
      if (!c) return "BAD INPUT " + c.error().text();
      auto r = json::from_buffered<T>(*c);
      if (!r) return "ERR " + r.error().text();
      return accepted(*r);
    }
  }
  return "unreachable";
}

using Reading = std::string (*)(Form, std::string_view);

struct Case {
  Reading read;
  Form form;
  std::string_view input;
  std::string_view want;
};

inline void run_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.read(c.form, c.input), c.want);
  }
}

}  // namespace qw::records::testing
