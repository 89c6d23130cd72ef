#include "shell/json_strict.hpp"

#include "shell/json_depth.hpp"
#include "shell/utf8.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace halvora::shell {

namespace {

// Walks the text for the parser and remembers how far it has read, so that the
// handler can tell where a member name ended.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* p, const char** watch) : p_(p), watch_(watch) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (watch_) *watch_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_ = nullptr;
  const char** watch_ = nullptr;
};

std::string at_position(std::string_view text, std::size_t offset) { return json_text_position(text, offset); }

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Turns the parser's description into the short texts used across the application.
std::string describe_failure(const std::string& what, bool at_eof) {
  if (at_eof) {
    if (contains(what, "invalid string")) return "EOF while parsing a string";
    if (contains(what, "while parsing value")) return "EOF while parsing a value";
    if (contains(what, "parsing object")) return "EOF while parsing an object";
    if (contains(what, "parsing array")) return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  if (contains(what, "expected end of input")) return "trailing characters";
  if (contains(what, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (contains(what, "ill-formed UTF-8")) return "invalid unicode code point";
  if (contains(what, "surrogate")) return "lone leading surrogate in hex escape";
  if (contains(what, "after backslash") || contains(what, "must be followed by 4 hex digits")) return "invalid escape";
  if (contains(what, "invalid number")) return "invalid number";
  if (contains(what, "parsing object separator")) return "expected `:`";
  if (contains(what, "parsing object key")) return "key must be a string";
  if (contains(what, "parsing object")) return "expected `,` or `}`";
  if (contains(what, "parsing array")) return "expected `,` or `]`";
  return "expected value";
}

// The strings of a text that are not Unicode text, found before the parser sees it.
struct InvalidStrings {
  // The text with each bad part replaced by as many '?' (a lone surrogate escape by
  // "\u003f"), so that it parses and positions stay; empty when nothing was replaced.
  std::string text;
  // The strings (member names and values, counted in text order) that held a bad part.
  std::vector<std::size_t> ordinals;
};
InvalidStrings find_invalid_strings(std::string_view text);

constexpr char kInvalidKeyMark = '\xFE';

class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  StrictBuilder(std::string_view text, const char** read_to, RepeatedNames repeated,
                const std::vector<std::size_t>& invalid)
      : text_(text), read_to_(read_to), repeated_(repeated), invalid_(invalid) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override {
    if (next_string_invalid()) return put(Json::binary({}));
    return put(std::move(v));
  }
  bool binary(binary_t&) override { return fail("expected value", offset()); }

  bool start_object(std::size_t) override {
    Json* slot = place(Json::object());
    stack_.push_back(slot);
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (next_string_invalid()) k = std::string(1, kInvalidKeyMark) + std::to_string(strings_seen_);
    if (!keys_.back().insert(k).second) {
      if (repeated_ == RepeatedNames::refuse) return fail("duplicate field `" + k + "`", offset());
      if (repeated_ == RepeatedNames::mark) (*stack_.back())[repeated_member_key(k)] = true;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* slot = place(Json::array());
    stack_.push_back(slot);
    keys_.emplace_back();  // unused for lists; keeps both stacks level
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // The parser counts the end of input as one character read.
    const bool at_eof = position > text_.size();
    const std::size_t where = at_eof ? text_.size() : position;
    return fail(describe_failure(ex.what(), at_eof), where);
  }

  Result<Json> take() {
    if (error_) return *error_;
    return std::move(root_);
  }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(*read_to_ - text_.data()); }
  // Counts one more string; whether it is one of the marked ones.
  bool next_string_invalid() {
    const std::size_t ordinal = strings_seen_++;
    if (next_invalid_ < invalid_.size() && invalid_[next_invalid_] == ordinal) {
      ++next_invalid_;
      return true;
    }
    return false;
  }
  bool fail(std::string message, std::size_t where) {
    if (!error_) error_ = make_error(message + at_position(text_, where));
    return false;
  }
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
    Json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }

  std::string_view text_;
  const char** read_to_;
  RepeatedNames repeated_;
  const std::vector<std::size_t>& invalid_;
  std::size_t strings_seen_ = 0;
  std::size_t next_invalid_ = 0;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string key_;
  std::optional<Error> error_;
};

}  // namespace

std::string repeated_member_key(std::string_view name) { return "\xFF" + std::string(name); }

bool is_invalid_text_key(std::string_view key) { return !key.empty() && key.front() == kInvalidKeyMark; }

Result<Json> parse_strict_json(std::string_view text, RepeatedNames repeated, InvalidText invalid) {
  // A byte-order mark is not white space: the text does not start with a value.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return make_error("expected value" + at_position(text, 1));
  if (auto deep = check_json_depth(text); !deep) return deep.error();
  InvalidStrings marked;
  if (invalid == InvalidText::mark) {
    marked = find_invalid_strings(text);
    if (!marked.text.empty()) text = marked.text;
  }
  const char* read_to = text.data();
  StrictBuilder builder(text, &read_to, repeated, marked.ordinals);
  try {
    Json::sax_parse(TrackingIterator(text.data(), &read_to), TrackingIterator(text.data() + text.size(), nullptr),
                    &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception&) {
    return make_error(std::string("expected value") + at_position(text, 0));
  }
  auto result = builder.take();
  // The library takes a NUL byte for the end of the input, so "{}\0junk" would read as
  // "{}". Inside a string a NUL fails the parse, so one left after a success trails it.
  if (result) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
      return make_error("trailing characters" + at_position(text, nul + 1));
  }
  return result;
}

namespace {

// The code unit of the "\uXXXX" escape at `i`, or -1 when there is none there.
long escaped_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Walks the strings as the parser will see them; anything else that is wrong is left for
// the parser to refuse.
InvalidStrings find_invalid_strings(std::string_view text) {
  InvalidStrings found;
  std::string fixed;
  auto replace = [&](std::size_t at, std::string_view with) {
    if (fixed.empty()) fixed.assign(text);
    fixed.replace(at, with.size(), with);
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    bool bad = false;
    for (++i; i < text.size() && text[i] != '"';) {
      if (text[i] == '\\') {
        const long unit = escaped_unit(text, i);
        if (unit < 0) {
          i += 2;  // another escape, or a broken one the parser refuses
        } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
          i += 12;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
          replace(i, "\\u003f");
          bad = true;
          i += 6;
        } else {
          i += 6;
        }
      } else if (s[i] < 0x80) {
        ++i;
      } else {
        const auto step = utf8_step(text, i);
        if (step.well_formed) {
          i += step.length;
        } else {
          const std::size_t n = step.length;
          replace(i, std::string(n, '?'));
          bad = true;
          i += n;
        }
      }
    }
    if (bad) found.ordinals.push_back(ordinal);
    ++ordinal;
    ++i;  // the closing quote
  }
  found.text = std::move(fixed);
  return found;
}

}  // namespace

}  // namespace halvora::shell
