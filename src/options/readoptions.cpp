// The option-file reader and the echo of accepted assignments.
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "messages/messages.h"
#include "options/option_internal.h"
#include "options/option_table.h"
#include "options/options.h"
#include "utilities/clock.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

constexpr int kSignificant = 80;   // characters of a line that are read
constexpr int kExpanded = 132;     // the line after tab expansion
constexpr int kMaxWords = 10;      // words of a line that are kept
constexpr int kWordLength = 20;    // characters of a word that are kept
constexpr int kValueChars = 16;    // characters of a value word read as number
constexpr int kMessageText = 132;  // text length of messages 4000 and 4007

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool all_blank(const char* s, int n) {
  for (int k = 0; k < n; ++k)
    if (s[k] != ' ') return false;
  return true;
}

// One record of the file: its first 80 characters, blank-padded. The rest of
// the record is skipped, so lines of any length and any bytes are safe.
struct RawLine {
  char text[kSignificant];
  bool eof = false;    // the file ended before a newline
  bool error = false;  // the read failed
};

void read_record(std::FILE* file, RawLine& line) {
  std::memset(line.text, ' ', kSignificant);
  line.eof = false;
  line.error = false;
  int n = 0;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      if (std::ferror(file))
        line.error = true;
      else
        line.eof = true;
      return;
    }
    if (c == '\n') return;
    if (n < kSignificant) line.text[n++] = static_cast<char>(c);
  }
}

// A word of a line: at most 20 characters, upper-cased on request.
struct Word {
  char text[kWordLength];
  int length = 0;
  std::string_view view() const { return {text, static_cast<size_t>(length)}; }
};

Word upper_word(const Word& w) {
  Word u = w;
  for (int k = 0; k < u.length; ++k) u.text[k] = upper(u.text[k]);
  return u;
}

bool is_separator(char c) {
  return c == '=' || c == ',' || c == ':' || c == ';';
}

// A decimal number: optional sign, digits with an optional decimal point
// (at least one digit), optional exponent E or D with optional sign and at
// least one digit. Returns the text with the exponent letter as 'E' and
// without a leading '+', ready for from_chars; empty when malformed.
int normalize_number(std::string_view s, char out[kValueChars + 1]) {
  int n = 0;
  size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
    if (s[k] == '-') out[n++] = '-';
    ++k;
  }
  int digits = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
    out[n++] = s[k++];
    ++digits;
  }
  if (k < s.size() && s[k] == '.') {
    out[n++] = s[k++];
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      out[n++] = s[k++];
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if (k < s.size() && (s[k] == 'E' || s[k] == 'D')) {
    out[n++] = 'E';
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) out[n++] = s[k++];
    int exp_digits = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      out[n++] = s[k++];
      ++exp_digits;
    }
    if (exp_digits == 0) return 0;
  }
  if (k != s.size()) return 0;
  return n;
}

// The first 16 characters of an upper-cased value word read as a finite
// number of type T (double or float).
template <class T>
bool read_number(std::string_view word, T& value) {
  char text[kValueChars + 1];
  const int n = normalize_number(word.substr(0, kValueChars), text);
  if (n == 0) return false;
  T v{};
  const auto res = std::from_chars(text, text + n, v);
  if (res.ec != std::errc() || res.ptr != text + n || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

bool read_real(std::string_view word, double& value) {
  return read_number(word, value);
}

enum class IntRead { kOk, kNotANumber, kBeyondRange };

// The same read as a single-precision real and rounded half away from zero;
// a number beyond the 4-byte integer range has no integer value.
IntRead read_integer(std::string_view word, int32_t& value) {
  float v = 0.0f;
  if (!read_number(word, v)) return IntRead::kNotANumber;
  const float r = std::round(v);
  if (!(r >= -2147483648.0f && r < 2147483648.0f)) return IntRead::kBeyondRange;
  value = static_cast<int32_t>(r);
  return IntRead::kOk;
}

// Reads the lines of one option file and applies them.
class OptionFileReader {
 public:
  OptionFileReader(Talvex_Model_Info& tmi, std::FILE* file)
      : tmi_(tmi), file_(file) {}
  void run();

 private:
  void expand(const char* raw);
  void split();
  void echo();
  void assign();
  bool decode(const Option_info& entry, std::string_view name,
              const Word& value, double& r, int32_t& i, int32_t& l);
  bool copy_from(const Option_info& entry, const Word& value, double& r,
                 int32_t& i, int32_t& l);
  void report(std::initializer_list<std::string_view> pieces);

  Talvex_Model_Info& tmi_;
  std::FILE* file_;
  int32_t line_number_ = 0;
  char expanded_[kExpanded];
  int last_column_ = 1;  // last non-blank column of the expanded line
  Word words_[kMaxWords];
  int num_words_ = 0;
};

void OptionFileReader::run() {
  for (;;) {
    if (line_number_ < INT32_MAX) ++line_number_;
    RawLine raw;
    read_record(file_, raw);
    bool last = false;
    if (char* nul =
            static_cast<char*>(std::memchr(raw.text, '\0', kSignificant))) {
      // A NUL byte ends the file: it and what follows count as blanks.
      std::memset(nul, ' ', static_cast<size_t>(raw.text + kSignificant - nul));
      last = true;
      if (all_blank(raw.text, kSignificant)) return;
    } else if (raw.eof || raw.error) {
      if (all_blank(raw.text, kSignificant)) return;
      last = true;
    }
    expand(raw.text);
    split();
    echo();
    if (tmi_.StopLevel > 0) return;
    if (num_words_ > 0) assign();
    if (tmi_.StopLevel > 0 || last) return;
  }
}

// Tabs advance to the next column 8k + 1, never past column 132.
void OptionFileReader::expand(const char* raw) {
  std::memset(expanded_, ' ', kExpanded);
  int col = 1;  // next column to fill
  for (int k = 0; k < kSignificant && col <= kExpanded; ++k) {
    if (raw[k] == '\t') {
      const int next = ((col - 1) / 8 + 1) * 8 + 1;
      col = next < kExpanded ? next : kExpanded;
      continue;
    }
    expanded_[col - 1] = raw[k];
    ++col;
  }
  last_column_ = kExpanded;
  while (last_column_ > 1 && expanded_[last_column_ - 1] == ' ') --last_column_;
}

// Separators count as blanks, comments are cut, and a line starting with '*'
// has no words.
void OptionFileReader::split() {
  num_words_ = 0;
  if (expanded_[0] == '*') return;
  char copy[kExpanded];
  int n = last_column_;
  std::memcpy(copy, expanded_, static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    if (is_separator(copy[k])) copy[k] = ' ';
  for (char mark : {'#', '!'}) {
    if (const void* p = std::memchr(copy, mark, static_cast<size_t>(n)))
      n = static_cast<int>(static_cast<const char*>(p) - copy);
  }
  int k = 0;
  while (k < n && num_words_ < kMaxWords) {
    while (k < n && copy[k] == ' ') ++k;
    if (k >= n) break;
    Word& w = words_[num_words_++];
    w.length = 0;
    while (k < n && copy[k] != ' ') {
      if (w.length < kWordLength) w.text[w.length++] = copy[k];
      ++k;
    }
  }
}

// The line number in 5 columns, 2 blanks and the expanded line.
void OptionFileReader::echo() {
  int len = last_column_;
  if (len == 1 && expanded_[0] == ' ') len = 0;
  FmtText t;
  t.i(line_number_, 5)
      .x(2)
      .text(std::string_view(expanded_, static_cast<size_t>(len)));
  char text[kMessageText];
  t.put(text, kMessageText);
  tvnmst(tmi_, 4000, text, kMessageText, true, true);
}

// The pieces of one report, in order, as message 4007.
void OptionFileReader::report(std::initializer_list<std::string_view> pieces) {
  FmtText t;
  for (std::string_view piece : pieces) t.text(piece);
  t.put_work(tmi_);
  tvnmst(tmi_, 4007, tmi_.WorkLine, kMessageText, false, true);
}

void OptionFileReader::assign() {
  static constexpr std::string_view kUnknown = "** Unknown Option \"";
  static constexpr std::string_view kIgnored = "\". The line is ignored.";
  static constexpr std::string_view kCount =
      "** The option definition must have exactly 2 parameters. The line is "
      "ignored.";
  if (tmi_.TCI == nullptr) return;
  const Word first = upper_word(words_[0]);
  const Option_info* entry = nullptr;
  Word name;
  Word value;
  std::string_view label;
  if (first.view() == "SET") {
    if (num_words_ != 3) return report({kCount});
    name = upper_word(words_[1]);
    value = words_[2];
    label = "SET";
    entry = find_option(*tmi_.TCI, name.view());
    if (entry == nullptr) return report({kUnknown, name.view(), kIgnored});
  } else {
    entry = find_option(*tmi_.TCI, first.view());
    if (entry == nullptr) return report({kUnknown, first.view(), kIgnored});
    if (num_words_ != 2) return report({kCount});
    name = first;
    value = words_[1];
    label = "(SET)";
  }
  double r = 0.0;
  int32_t i = 0;
  int32_t l = 0;
  if (!decode(*entry, name.view(), upper_word(value), r, i, l)) return;
  if (entry->type == kOptReal && entry->real_var != nullptr &&
      refuse_real_option(tmi_, name.view(), r, *entry->real_var)) {
    return;
  }
  if (!set_option(*entry, r, i, l)) {
    report_bad_cell_type(tmi_, entry->type, " in SetCell", 9874);
    return;
  }
  printcell(tmi_, line_number_, label, name.view(), i, r, l, entry->type);
}

// Decode an upper-cased value word by the entry's type; false when the line
// was reported (or an internal error raised). A number the option's type
// cannot hold (a logical other than 0 and 1, an integer beyond 4 bytes) is
// reported as an illegal value of the option `name`.
bool OptionFileReader::decode(const Option_info& entry, std::string_view name,
                              const Word& value, double& r, int32_t& i,
                              int32_t& l) {
  const std::string_view v = value.view();
  const auto illegal_for_option = [&] {
    report({"** Illegal value for ", name, ": \"", v,
            "\". The line is ignored."});
    return false;
  };
  switch (entry.type) {
    case kOptLog:
      if (v == "T" || v == "TRUE" || v == "ON") {
        l = 1;
        return true;
      }
      if (v == "F" || v == "FALSE" || v == "OFF") {
        l = 0;
        return true;
      }
      // 0 and 1 as the Option callback takes them; another number cannot
      // name an option and is a bad value of this one.
      if (v == "0" || v == "1") {
        l = v == "1" ? 1 : 0;
        return true;
      }
      if ((v[0] >= '0' && v[0] <= '9') || v[0] == '+' || v[0] == '-' ||
          v[0] == '.') {
        return illegal_for_option();
      }
      return copy_from(entry, value, r, i, l);
    case kOptReal:
    case kOptInt: {
      if (v[0] >= 'A' && v[0] <= 'Z') return copy_from(entry, value, r, i, l);
      IntRead read = IntRead::kOk;
      if (entry.type == kOptReal) {
        if (!read_real(v, r)) read = IntRead::kNotANumber;
      } else {
        read = read_integer(v, i);
      }
      if (read == IntRead::kBeyondRange) return illegal_for_option();
      if (read == IntRead::kNotANumber)
        report({"** Illegal value: \"", v, "\". The line is ignored."});
      return read == IntRead::kOk;
    }
    default:
      report_bad_cell_type(tmi_, entry.type, " in DecodeCell", 9875);
      return false;
  }
}

// A value word naming another option of the same type: its current value.
bool OptionFileReader::copy_from(const Option_info& entry, const Word& value,
                                 double& r, int32_t& i, int32_t& l) {
  const Option_info* source = find_option(*tmi_.TCI, value.view());
  if (source == nullptr) {
    report({"** Unknown Option \"", value.view(), "\". The line is ignored."});
    return false;
  }
  if (source->type != entry.type) {
    report({"** Types for left and right hand sides do not match. The line is "
            "ignored."});
    return false;
  }
  switch (source->type) {
    case kOptReal:
      if (source->real_var == nullptr) break;
      r = *source->real_var;
      return true;
    case kOptInt:
      if (source->int_var == nullptr) break;
      i = *source->int_var;
      return true;
    case kOptLog:
      if (source->log_var == nullptr) break;
      l = *source->log_var;
      return true;
    default:
      break;
  }
  report_bad_cell_type(tmi_, source->type, " in DecodeCell", 9875);
  return false;
}

}  // namespace

void report_bad_cell_type(Talvex_Model_Info& tmi, int32_t type,
                          std::string_view where, int number) {
  char digits[12];
  const auto res = std::to_chars(digits, digits + sizeof digits, type);
  FmtText t;
  t.text("** Systems Error ** Unrecognized CellType = ")
      .text(std::string_view(digits, static_cast<size_t>(res.ptr - digits)))
      .text(where);
  t.put_work(tmi);
  tv2doc(tmi, 4);
  tvsyse(tmi, number, true);
}

void readoptions(Talvex_Model_Info& tmi, std::FILE* file) {
  if (tmi.StopLevel > 0 || file == nullptr) return;
  OptionFileReader reader(tmi, file);
  reader.run();
}

void printcell(Talvex_Model_Info& tmi, int32_t line, std::string_view label,
               std::string_view name, int32_t int_value, double real_value,
               int32_t log_value, int32_t type) {
  // The label is a text of 8 characters, blank-padded; the name is shown
  // without trailing blanks.
  char label8[8];
  std::memset(label8, ' ', sizeof label8);
  std::memcpy(label8, label.data(), label.size() < 8 ? label.size() : 8);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  FmtText t;
  t.text("  ***  Line").i(line, 5).x(2).text(std::string_view(label8, 8)).x(2);
  t.text(name).text(" = ");
  switch (type) {
    case kOptInt:
      t.i(int_value, 12);
      break;
    case kOptReal:
      t.g(real_value, 20, 10, 1);
      break;
    case kOptLog:
      t.text(log_value != 0 ? "TRUE" : "FALSE");
      break;
    default:
      report_bad_cell_type(tmi, type, " in PrintCell", 9874);
      return;
  }
  t.put_work(tmi);
  tv2doc(tmi, 2);
}

}  // namespace talvex
