/*
 * Parses record files through nlohmann's SAX interface with a builder of its own, so that a
 * repeated key can be judged by a caller's rule and nesting depth is capped; texts with certain
 * leading bytes or any NUL byte are refused before parsing. json_member and same_json help readers
 * look up and compare parsed values.
 */
#include "records/json_text.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>


namespace zavo_crm_lib {

namespace {

// Builds the value from the parser's events. Containers are kept on an explicit stack, so the depth
// of the text never reaches the call stack.
class RecordBuilder {
 public:
  RecordBuilder(const RepeatedKeyCheck& repeated, std::size_t max_depth) : repeated_(repeated), max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    // The check runs only for a key already present in the current object and gets the stack
    // depth: 1 for keys of a root object, 2 for keys of an object directly inside the root
    // container.
    if (repeated_) {
      const Json& object = *stack_.back();
      if (auto earlier = object.find(k); earlier != object.end()) {
        Status checked = repeated_(stack_.size(), k, *earlier);
        if (!checked.ok()) return fail(checked.error());
      }
    }
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(ex.what());
  }

  Result<Json> finish(bool parsed) {
    if (!parsed || failed_) return err(error_.empty() ? std::string("invalid JSON") : error_);
    return std::move(root_);
  }

 private:
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      // The returned pointer stays valid while it is on the stack: only the innermost open
      // container grows, and earlier siblings it might move are already closed.
      return &parent.back();
    }
    // A repeated key that the check allows, or any repeat when no check is given, overwrites the
    // earlier value, so the last one wins.
    Json& slot = parent[pending_key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json container) {
    // With max_depth_ containers open, the next one fails, and the false return stops sax_parse.
    if (stack_.size() >= max_depth_) return fail("recursion limit exceeded");
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string text) {
    // Only the first failure's text is kept for finish.
    if (!failed_) error_ = std::move(text), failed_ = true;
    return false;
  }

  const RepeatedKeyCheck& repeated_;
  std::size_t max_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

Result<Json> parse_record_json(std::string_view text, const RepeatedKeyCheck& repeated) {
  // A text starting with these three bytes is refused with the same message as one where no value
  // begins at its first character.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    return err("expected value at line 1 column 1");
  // The JSON library reads a NUL byte as the end of the input, so a text with anything after a NUL
  // would pass; a raw NUL is never valid JSON.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return err("invalid NUL byte at offset " + std::to_string(nul));
  RecordBuilder builder(repeated, kRecordMaxDepth);
  try {
    // Strict mode makes text after the value an error, and comments are not allowed.
    bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
    return builder.finish(parsed);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

const Json* json_member(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

bool same_json(const Json& a, const Json& b) {
  // Types must match exactly, so 1 and 1.0, or a parsed unsigned 1 and a signed 1, differ; objects
  // compare key by key regardless of order, floats compare as doubles, and other types use the
  // library's equality.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !same_json(it.value(), *other)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::number_float:
      return a.get<double>() == b.get<double>();
    default:
      return a == b;
  }
}

}  // namespace zavo_crm_lib
