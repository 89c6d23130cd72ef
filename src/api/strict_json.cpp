/*
 * Parses JSON text more strictly than the library does alone. read_strict_json first refuses a
 * byte-order mark and too deep nesting, then lets the library's parser drive Builder, which grows
 * the value event by event and marks repeated member names. Builder's take yields either the
 * finished root or the recorded parse error, and a last check refuses a trailing NUL.
 */
#include "api/strict_json.hpp"

#include <set>
#include <vector>

#include "api/bounded_json.hpp"

namespace halvora::api {

namespace {

class Builder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // The stack holds pointers into the growing tree. They stay valid because a container gets no
    // new elements while a child of it is still open.
    stack_.push_back(place(Json::object()));
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // For {"a":1,"a":2} the second "a" fails to insert, so the object ends with "a" as 2 plus the
    // marker key set to true.
    if (!keys_.back().insert(k).second) (*stack_.back())[repeated_member_key(k)] = true;
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(place(Json::array()));
    // Arrays have no names, but push an empty set so that end_array can share end_object's two
    // pops.
    keys_.emplace_back();
    return true;
  }
  bool end_array() override { return end_object(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    failure_ = ex.what();
    return false;
  }
  Result<Json> take() {
    if (!failure_.empty()) return make_error(failure_);
    return std::move(root_);
  }

 private:
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    // A repeated name finds its existing slot, so the later value replaces the earlier.
    Json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string key_;
  std::string failure_;
};

}  // namespace

// The byte 0xFF occurs nowhere in valid UTF-8, so the marker cannot collide with a parsed name.
std::string repeated_member_key(std::string_view name) { return "\xFF" + std::string(name); }

Result<Json> read_strict_json(std::string_view text) {
  // The library would silently skip this mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("a byte-order mark is not white space");
  // Checked on the raw text, before any tree is built, since Builder itself sets no limit on
  // depth.
  if (!nesting_within(text, max_json_depth)) return make_error("nested too deeply");
  Builder builder;
  try {
    if (!Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, /*strict=*/true)) {
      auto failed = builder.take();
      // Falls back to a general message when the parse stopped without parse_error having recorded
      // one.
      return failed ? make_error("not JSON") : failed.error();
    }
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  auto result = builder.take();
  // The library takes a NUL byte for the end of the input, so "{}\0junk" would read as
  // "{}". Inside a string a NUL fails the parse, so one left after a success trails it.
  if (result && text.find('\0') != std::string_view::npos) return make_error("trailing characters");
  return result;
}

}  // namespace halvora::api
