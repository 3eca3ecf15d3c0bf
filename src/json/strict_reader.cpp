/*
 * Reads JSON step by step from a text and a byte position, with the caller asking for the type it
 * wants, and throws a ReadFault at the first thing that does not fit. Reader's methods create a
 * short-lived ReaderInternals that moves the same position, so a value read by one call is where
 * the next begins. Containers need calls in order: open_container, then next_element, or next_key
 * and begin_value, ahead of a value, and close_container at the end. A fault may be thrown without
 * a place, which close_after_fault fills in, and describe turns the place into a line and column.
 */
#include "json/strict_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/debug_text.h"
#include "json/utf8.h"

namespace kelo::json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";

// Bytes a string's fast path copies as they are.
constexpr auto kPlainAscii = [] {
  // Bytes from 0x80 up stay false, so scan_string checks them as UTF-8; 0x7F counts as plain,
  // since only controls below 0x20 are refused.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate; parse_escape rejects lone ones and joins pairs
// first. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A number as written: an unsigned or negative integer, or a float when it
// has a fraction or exponent or does not fit 64 bits.
struct Number {
  // Says which one of `u`, `i` and `f` holds the value; the other two stay zero.
  enum Kind { unsigned_integer, negative_integer, floating } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// Rust's Display of a finite f64 (shortest round-trip digits, never an
// exponent), plus ".0" when it has no decimal point.
std::string float_text(double value) {
  // Ample for the shortest scientific form of a double, so `ec` needs no check.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars takes a minus sign but not a plus, and to_chars writes "1.5e+03".
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Places the point by the exponent of the first digit. 1500 is digits "15" with exponent 3, so
  // int_len is 4 and two zeros are added: "1500.0". 1.5 has exponent 0 and splits into "1.5". 0.05
  // is "5" with exponent -2, so one zero goes between the point and the digit.
  if (exponent >= 0) {
    auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

}  // namespace

// The parsing steps, kept out of the header. Positions follow one rule: a
// fault about the byte just looked at is placed after it; a fault about a
// value is placed after the value.
class ReaderInternals {
 public:
  explicit ReaderInternals(Reader& r) : r_(r) {}

  std::size_t size() const { return r_.text_.size(); }
  bool at_end() const { return r_.pos_ >= size(); }
  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(r_.text_[i]); }
  int peek() const { return at_end() ? -1 : at(r_.pos_); }

  // Answers the next byte without consuming it, or -1 at the end of the text.
  int skip_whitespace() {
    while (r_.pos_ < size()) {
      unsigned char c = at(r_.pos_);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++r_.pos_;
    }
    return -1;
  }

  [[noreturn]] void error_here(std::string message) const { throw ReadFault{std::move(message), r_.pos_, true}; }
  // Places the fault after the byte at the current position, which has not been consumed; at the
  // end of the text the place stays at the end.
  [[noreturn]] void error_at_peek(std::string message) const {
    throw ReadFault{std::move(message), std::min(r_.pos_ + 1, size()), true};
  }

  // Steps over a literal ("null", "true", "false") whose first character the
  // caller has already peeked.
  void skip_literal(std::string_view word) {
    ++r_.pos_;
    for (char expected : word.substr(1)) {
      if (at_end()) error_here(std::string(kEofValue));
      if (at(r_.pos_++) != static_cast<unsigned char>(expected)) error_here("expected ident");
    }
  }

  // After a '-' (negative) or at the first digit.
  Number parse_number(bool negative) {
    // Includes the minus sign the caller has stepped over, because from_chars later reads the
    // number again from here.
    std::size_t start = negative ? r_.pos_ - 1 : r_.pos_;
    if (at_end()) error_here("invalid number");
    unsigned char first = at(r_.pos_++);
    std::uint64_t significand = 0;
    bool fits = true;
    if (first == '0') {
      // JSON allows no leading zeros, so "01" fails while "0", "0.1" and "0e1" go on.
      if (!at_end() && is_digit(at(r_.pos_))) error_at_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = first - '0';
      while (!at_end() && is_digit(at(r_.pos_))) {
        unsigned digit = at(r_.pos_) - '0';
        // Tests for overflow before multiplying. 18446744073709551615 still fits, as its last
        // digit equals the remainder 5; ending in 6 it does not. The remaining digits are then
        // only stepped over, and the value is read again as a double.
        if (fits && (significand > UINT64_MAX / 10 || (significand == UINT64_MAX / 10 && digit > UINT64_MAX % 10))) {
          fits = false;
        }
        if (fits) significand = significand * 10 + digit;
        ++r_.pos_;
      }
    } else {
      error_here("invalid number");
    }

    bool is_float = !fits;
    // Decimal exponent of the leading non-zero digit, to tell overflow from underflow.
    bool nonzero_seen = first != '0';
    // "123" starts at 2, the power of ten of its first digit. With a leading 0 it starts at -1 and
    // drops by one for each zero after the point, so "0.05" ends at -2.
    long magnitude = first == '0' ? -1 : static_cast<long>(r_.pos_ - (negative ? start + 1 : start)) - 1;
    if (peek() == '.') {
      is_float = true;
      ++r_.pos_;
      bool any = false;
      while (!at_end() && is_digit(at(r_.pos_))) {
        if (!nonzero_seen) {
          if (at(r_.pos_) == '0') {
            --magnitude;
          } else {
            nonzero_seen = true;
          }
        }
        any = true;
        ++r_.pos_;
      }
      if (!any) {
        if (at_end()) error_at_peek(std::string(kEofValue));
        error_at_peek("invalid number");
      }
    }
    long exponent = 0;
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      ++r_.pos_;
      bool exp_negative = false;
      if (peek() == '+' || peek() == '-') {
        exp_negative = peek() == '-';
        ++r_.pos_;
      }
      if (at_end()) error_here(std::string(kEofValue));
      if (!is_digit(at(r_.pos_))) {
        ++r_.pos_;
        error_here("invalid number");
      }
      while (!at_end() && is_digit(at(r_.pos_))) {
        // Stops growing at six digits, so a very long exponent cannot overflow the long while
        // still being far outside a double's range.
        if (exponent < 100000) exponent = exponent * 10 + (at(r_.pos_) - '0');
        ++r_.pos_;
      }
      if (exp_negative) exponent = -exponent;
    }

    Number n{};
    if (!is_float) {
      if (!negative) {
        n.kind = Number::unsigned_integer;
        n.u = significand;
        return n;
      }
      if (significand == 0 || significand > std::uint64_t{1} << 63) {
        // -0 and integers below i64's range read as floats.
        n.kind = Number::floating;
        n.f = -static_cast<double>(significand);
        return n;
      }
      n.kind = Number::negative_integer;
      // 2^63 has no positive int64_t form to negate, so the lowest value is given directly.
      n.i = significand == std::uint64_t{1} << 63 ? INT64_MIN : -static_cast<std::int64_t>(significand);
      return n;
    }
    n.kind = Number::floating;
    const char* begin = r_.text_.data() + start;
    const char* end = r_.text_.data() + r_.pos_;
    auto [ptr, ec] = std::from_chars(begin, end, n.f);
    // from_chars reports this for both too large and too small values, so the decimal magnitude
    // decides: "1e400" gives 0 + 400 and fails, while "1e-400" gives 0 - 400 and becomes zero with
    // its sign kept.
    if (ec == std::errc::result_out_of_range) {
      bool zero = true;
      // Stops at the exponent, whose digits say nothing about whether the value is zero.
      for (const char* p = begin; p != end && *p != 'e' && *p != 'E'; ++p) {
        if (*p >= '1' && *p <= '9') zero = false;
      }
      if (!zero && magnitude + exponent > 0) error_here("number out of range");
      (void)ptr;
      n.f = negative ? -0.0 : 0.0;
    } else if (!std::isfinite(n.f)) {
      error_here("number out of range");
    }
    return n;
  }

  std::uint16_t hex_escape() {
    // With fewer than four bytes left, the fault goes to the end of the text even if one of those
    // bytes is no hex digit.
    if (r_.pos_ + 4 > size()) {
      r_.pos_ = size();
      error_here(std::string(kEofString));
    }
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      int v = hex_value(at(r_.pos_++));
      if (v < 0) error_here("invalid escape");
      n = (n << 4) | static_cast<unsigned>(v);
    }
    return static_cast<std::uint16_t>(n);
  }

  // After the opening quote.
  std::string parse_string() {
    std::string out;
    scan_string(&out);
    return out;
  }

  // After the opening quote: the string's value appended to `out`. Without
  // `out` it stops at the first escape and answers false (the caller reads
  // again from the start with somewhere to put the value); else it answers
  // true once past the closing quote.
  bool scan_string(std::string* out) {
    // Start of the bytes not yet copied to `out`; it moves past each escape once that has been
    // decoded.
    std::size_t run = r_.pos_;
    bool valid_utf8 = true;
    for (;;) {
      // Kept in locals so that the loop is not reloading the reader's members.
      std::size_t i = r_.pos_;
      const std::size_t end = size();
      while (i < end) {
        unsigned char c = at(i);
        if (kPlainAscii[c]) {
          ++i;
          continue;
        }
        if (c < 0x80) break;  // quote, backslash or control character
        std::size_t n = utf8_sequence_length(r_.text_, i);
        if (n == 0) {
          // Only noted here and reported at the closing quote, so a control character, a bad
          // escape or a missing quote later in the string is reported instead.
          valid_utf8 = false;
          n = 1;
        }
        i += n;
      }
      r_.pos_ = i;
      if (at_end()) error_here(std::string(kEofString));
      unsigned char c = at(r_.pos_);
      if (out != nullptr) out->append(r_.text_.data() + run, r_.pos_ - run);
      ++r_.pos_;
      if (c == '"') {
        if (!valid_utf8) error_here("invalid unicode code point");
        return true;
      }
      if (c < 0x20) error_here("control character (\\u0000-\\u001F) found while parsing a string");
      // Quote and control characters are dealt with above, so `c` is a backslash here.
      if (out == nullptr) return false;
      parse_escape(*out);
      run = r_.pos_;
    }
  }

  void parse_escape(std::string& out) {
    if (at_end()) error_here(std::string(kEofString));
    switch (at(r_.pos_++)) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: error_here("invalid escape");
    }
    std::uint16_t n1 = hex_escape();
    // A trailing half is only valid straight after a leading one, which the code below reads
    // together with it.
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) error_here("lone trailing surrogate in hex escape");
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      append_utf8(out, n1);
      return;
    }
    if (at_end()) error_here(std::string(kEofString));
    if (at(r_.pos_) != '\\' || r_.pos_ + 1 >= size() || at(r_.pos_ + 1) != 'u') {
      error_here("lone leading surrogate in hex escape");
    }
    r_.pos_ += 2;
    std::uint16_t n2 = hex_escape();
    if (n2 < 0xDC00 || n2 > 0xDFFF) error_here("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(n1) - 0xD800) << 10) + (n2 - 0xDC00));
  }

  // The value at the current place does not have the wanted type: describe
  // it ("integer `5`", "string \"x\"") and fail after it.
  [[noreturn]] void invalid_type(std::string_view expected) {
    std::string found;
    int c = peek();
    switch (c) {
      case 'n':
        skip_literal("null");
        found = "null";
        break;
      case 't':
        skip_literal("true");
        found = "boolean `true`";
        break;
      case 'f':
        skip_literal("false");
        found = "boolean `false`";
        break;
      case '"':
        ++r_.pos_;
        found = "string " + debug_quoted(parse_string());
        break;
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      case '-':
        ++r_.pos_;
        found = describe(parse_number(true));
        break;
      default:
        if (c >= '0' && c <= '9') {
          found = describe(parse_number(false));
          break;
        }
        error_at_peek("expected value");
    }
    error_here("invalid type: " + found + ", expected " + std::string(expected));
  }

  static std::string describe(const Number& n) {
    switch (n.kind) {
      case Number::unsigned_integer: return "integer `" + std::to_string(n.u) + "`";
      case Number::negative_integer: return "integer `" + std::to_string(n.i) + "`";
      case Number::floating: break;
    }
    return "floating point `" + float_text(n.f) + "`";
  }

  // Skips whitespace; fails at the end of the text.
  int value_start() {
    int c = skip_whitespace();
    if (c < 0) error_at_peek(std::string(kEofValue));
    return c;
  }

  // Despite the request for an integer, the result may be of the floating kind, as for "1.0", "-0"
  // or a number beyond 64 bits; callers must check `kind`.
  Number read_integer(std::string_view expected) {
    int c = value_start();
    if (c == '-') {
      ++r_.pos_;
      return parse_number(true);
    }
    if (c >= '0' && c <= '9') return parse_number(false);
    invalid_type(expected);
  }

  // A number already read that is not an integer.
  [[noreturn]] void invalid_type_after(const Number& n, std::string_view expected) {
    error_here("invalid type: " + describe(n) + ", expected " + std::string(expected));
  }

  [[noreturn]] void invalid_value(const Number& n, std::string_view expected) {
    error_here("invalid value: " + describe(n) + ", expected " + std::string(expected));
  }

 private:
  Reader& r_;
};

bool Reader::read_bool() {
  ReaderInternals in(*this);
  int c = in.value_start();
  if (c == 't' || c == 'f') {
    // The first letter only picks the word; the rest is still checked, so "trux" fails.
    in.skip_literal(c == 't' ? "true" : "false");
    return c == 't';
  }
  in.invalid_type("a boolean");
}

std::string Reader::read_string() {
  ReaderInternals in(*this);
  if (in.value_start() != '"') in.invalid_type("a string");
  ++pos_;
  return in.parse_string();
}

// Without escapes the view points into the reader's text and copies nothing; otherwise it points
// into `scratch` and lasts only until that string is changed.
std::string_view Reader::read_string_view(std::string& scratch) {
  ReaderInternals in(*this);
  if (in.value_start() != '"') in.invalid_type("a string");
  std::size_t start = ++pos_;
  // The position is already past the closing quote, hence the extra -1 to leave it out.
  if (in.scan_string(nullptr)) return text_.substr(start, pos_ - 1 - start);
  // An escape: read it all again, faults and all, decoding into `scratch`.
  pos_ = start;
  scratch.clear();
  in.scan_string(&scratch);
  return scratch;
}

// A number of the wrong form is a type fault, one out of range a value fault: with a maximum of
// 255, "3.0" is an invalid type, while "300" and "-1" are invalid values.
std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  ReaderInternals in(*this);
  Number n = in.read_integer(expected);
  if (n.kind == Number::floating) in.invalid_type_after(n, expected);
  if (n.kind == Number::negative_integer || n.u > max) in.invalid_value(n, expected);
  return n.u;
}

// Expects `min` <= 0 <= `max`: non-negative numbers are checked only against `max`, whose cast to
// unsigned would turn a negative limit into a huge one, and negative numbers only against `min`.
std::int64_t Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expected) {
  ReaderInternals in(*this);
  Number n = in.read_integer(expected);
  if (n.kind == Number::floating) in.invalid_type_after(n, expected);
  if (n.kind == Number::unsigned_integer) {
    if (n.u > static_cast<std::uint64_t>(max)) in.invalid_value(n, expected);
    return static_cast<std::int64_t>(n.u);
  }
  if (n.i < min) in.invalid_value(n, expected);
  return n.i;
}

// On false only whitespace has been skipped, so the caller can go on to read the value as another
// type. The end of the text also answers false.
bool Reader::read_null() {
  ReaderInternals in(*this);
  if (in.skip_whitespace() != 'n') return false;
  in.skip_literal("null");
  return true;
}

// The index is a dummy: while `placed` is false, describe uses the reader's current position.
void Reader::fail(std::string message) { throw ReadFault{std::move(message), 0, false}; }

void Reader::finish() {
  ReaderInternals in(*this);
  if (in.skip_whitespace() >= 0) in.error_at_peek("trailing characters");
}

std::string Reader::describe(const ReadFault& fault) const {
  std::size_t index = std::min(fault.placed ? fault.index : pos_, text_.size());
  std::string_view before = text_.substr(0, index);
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) {
    if (text_[i] == '\n') ++line;
  }
  return fault.message + " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

void Reader::open_container(char open, std::string_view expected) {
  ReaderInternals in(*this);
  int c = in.value_start();
  if (c != open) in.invalid_type(expected);
  // Counts open containers, not the total: "[[],[]]" reaches only 2, because close_container takes
  // one off again. The check comes before the bracket is consumed, so the fault is placed just
  // after it.
  if (++depth_ >= kRecursionLimit) in.error_at_peek("recursion limit exceeded");
  ++pos_;
}

// `first` must be true for the first call on a container and is cleared here. For "[1,2]" the
// calls stop at 1, then step over the comma to 2, then answer false with the position still on the
// bracket, for close_container to consume.
bool Reader::next_element(bool& first) {
  ReaderInternals in(*this);
  int c = in.skip_whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = in.skip_whitespace();
  } else if (c >= 0) {
    if (!first) in.error_at_peek("expected `,` or `]`");
    first = false;
  } else {
    in.error_at_peek("EOF while parsing a list");
  }
  // Reached with a bracket only after a comma, since a bracket seen at the start has already
  // returned.
  if (c == ']') in.error_at_peek("trailing comma");
  if (c < 0) in.error_at_peek(std::string(kEofValue));
  return true;
}

// Works like next_element, but also reads the key and leaves the colon for begin_value. A key with
// escapes is decoded into `key_`, so its view is good only until a later key is decoded there.
bool Reader::next_key(bool& first, std::string_view& key) {
  ReaderInternals in(*this);
  int c = in.skip_whitespace();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = in.skip_whitespace();
  } else if (c >= 0) {
    if (!first) in.error_at_peek("expected `,` or `}`");
    first = false;
  } else {
    in.error_at_peek("EOF while parsing an object");
  }
  if (c == '"') {
    key = read_string_view(key_);
    return true;
  }
  if (c == '}') in.error_at_peek("trailing comma");
  if (c < 0) in.error_at_peek(std::string(kEofValue));
  in.error_at_peek("key must be a string");
}

void Reader::begin_value() {
  ReaderInternals in(*this);
  int c = in.skip_whitespace();
  if (c == ':') {
    ++pos_;
    return;
  }
  if (c < 0) in.error_at_peek("EOF while parsing an object");
  in.error_at_peek("expected `:`");
}

// Pairs with a successful open_container; an extra call would throw off the depth count.
void Reader::close_container(char close) {
  // next_element / next_key stopped at the closing bracket.
  if (pos_ < text_.size() && text_[pos_] == close) ++pos_;
  --depth_;
}

void Reader::close_after_fault(ReadFault& fault, char close) {
  // A fault is placed only once, so the containers further out leave it as it is.
  if (fault.placed) return;
  ReaderInternals in(*this);
  // Puts the fault after the closing bracket if that comes next, otherwise where reading stopped.
  if (in.skip_whitespace() == close) ++pos_;
  fault.index = pos_;
  fault.placed = true;
}

}  // namespace kelo::json
