// Line formatting: edit descriptors, the format walker and free-format lines.
#include "utilities/fmt.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utilities/tmi.h"

namespace talvex {

namespace {

// Decimal digits of a rounded magnitude, most significant first.
struct Digits {
  // The largest finite double has 309 integer digits, so with a point and kMaxDecimals decimals
  // the text needs 1010 characters plus the terminator. Raising kMaxDecimals means checking this
  // bound again.
  static constexpr int kCap = 1200;
  char d[kCap];
  int n = 0;
};

constexpr int kMaxRepeat = 1024;   // repeat counts beyond this are cut
constexpr int kMaxDepth = 16;      // nesting of parenthesised groups
constexpr int kMaxDecimals = 700;  // decimals any field can show

// ax * 10**q rounded to an integer (ties to even on the exact binary value),
// as digits without leading zeros (n = 0 for zero). False when too long.
bool scaled_integer(double ax, int q, Digits& out) {
  out.n = 0;
  if (q > kMaxDecimals || q < -kMaxDecimals) return false;
  char buf[Digits::kCap];
  // With q >= 0 the correctly rounded "%.*f" text already holds the wanted digits; dropping the
  // point multiplies by 10**q. For 0.05 and q = 3, "0.050" gives the digits 50.
  if (q >= 0) {
    int len = std::snprintf(buf, sizeof buf, "%.*f", q, ax);
    if (len < 0 || len >= static_cast<int>(sizeof buf)) return false;
    for (int k = 0; k < len; ++k) {
      if (buf[k] == '.') continue;
      if (out.n == 0 && buf[k] == '0') continue;
      out.d[out.n++] = buf[k];
    }
    return true;
  }
  // Rounding to a power of ten above the units: half a unit is at least 5.
  if (ax < 5.0) return true;
  // A double of at least 1 has at most 52 fraction bits, so 60 decimals hold
  // its exact value and the rounding below is exact.
  int len = std::snprintf(buf, sizeof buf, "%.60f", ax);
  if (len < 0 || len >= static_cast<int>(sizeof buf)) return false;
  const char* point = std::strchr(buf, '.');
  int ilen = static_cast<int>(point - buf);
  int drop = -q;
  // Number of integer digits that survive. As drop is at least 1, buf[keep] is still an integer
  // digit and not the point.
  int keep = ilen - drop;
  // A negative keep means ax < 10**(drop - 1), less than a tenth of the rounding unit, so the
  // result is zero.
  if (keep < 0) return true;  // ax < 10**drop / 2 already handled above
  bool up = false;
  char first = buf[keep];
  bool rest_nonzero = false;
  for (int k = keep + 1; k < len; ++k) {
    if (buf[k] != '0' && buf[k] != '.') rest_nonzero = true;
  }
  if (first > '5') {
    up = true;
  } else if (first == '5') {
    // An exact tie goes to the even neighbour: with drop = 1, 25 gives 2 and 35 gives 4, while
    // 25.1 gives 3 because a nonzero digit follows. With keep = 0 the kept part is zero, which is
    // even, so a tie stays down.
    up = rest_nonzero || (keep > 0 && ((buf[keep - 1] - '0') % 2 == 1));
  }
  char kept[Digits::kCap];
  std::memcpy(kept, buf, static_cast<size_t>(keep));
  int kn = keep;
  if (up) {
    // Carry through trailing nines. When they run out on the left the number gains a digit: 99
    // with drop = 1 keeps "9", which becomes "0" and then "10".
    int k = kn - 1;
    while (k >= 0 && kept[k] == '9') kept[k--] = '0';
    if (k >= 0) {
      ++kept[k];
    } else {
      std::memmove(kept + 1, kept, static_cast<size_t>(kn));
      kept[0] = '1';
      ++kn;
    }
  }
  for (int k = 0; k < kn; ++k) {
    if (out.n == 0 && kept[k] == '0') continue;
    out.d[out.n++] = kept[k];
  }
  return true;
}

// ax rounded to s >= 1 significant digits: digits d[0..s) and the exponent e
// with ax ~ d0.d1d2... * 10**e. False when s is out of range.
bool significant(double ax, int s, Digits& out, int& e) {
  out.n = 0;
  e = 0;
  if (s < 1 || s > kMaxDecimals) return false;
  char buf[Digits::kCap];
  // Rounding happens in the printed text, so a carry is already in the exponent: 9.96 with s = 2
  // prints as 1.0e+01. Unlike scaled_integer, a zero here yields s zero digits.
  int len = std::snprintf(buf, sizeof buf, "%.*e", s - 1, ax);
  if (len < 0 || len >= static_cast<int>(sizeof buf)) return false;
  int k = 0;
  for (; k < len && buf[k] != 'e'; ++k) {
    if (buf[k] != '.') out.d[out.n++] = buf[k];
  }
  if (k < len) e = std::atoi(buf + k + 1);
  return true;
}

// Text of a NaN or an infinity in w columns; empty when w is too small.
std::string_view nonfinite_text(double v, int w) {
  if (std::isnan(v)) return w >= 3 ? "NaN" : "";
  if (v < 0) return w >= 9 ? "-Infinity" : (w >= 4 ? "-Inf" : "");
  return w >= 8 ? "Infinity" : (w >= 3 ? "Inf" : "");
}

}  // namespace

// ---- field builder ----------------------------------------------------------

void FmtText::append(std::string_view s) {
  // Text beyond the capacity is dropped silently; len_ stays within kCapacity, which the other
  // writers rely on.
  int room = kCapacity - len_;
  int n = std::min(room, static_cast<int>(s.size()));
  if (n > 0) std::memcpy(buf_ + len_, s.data(), static_cast<size_t>(n));
  len_ += std::max(n, 0);
}

void FmtText::stars(int w) {
  for (int k = 0; k < w && len_ < kCapacity; ++k) buf_[len_++] = '*';
}

// Numbers must not be shown cut, so a string that is too long becomes stars here, while a() keeps
// its first w characters.
void FmtText::right(std::string_view s, int w) {
  const int n = static_cast<int>(s.size());
  if (n > w) {
    stars(w);
    return;
  }
  x(w - n);
  append(s);
}

// len must already count the sign and the optional zero; the caller appends exactly the remaining
// columns afterwards.
bool FmtText::number_start(int len, int w, bool neg, bool zero_lead) {
  if (len > w) {
    stars(w);
    return false;
  }
  x(w - len);
  if (neg) append("-");
  if (zero_lead) append("0");
  return true;
}

// A true result means the field is complete, as text or as stars, and the caller must return
// without writing more.
bool FmtText::nonfinite(double v, int w) {
  if (std::isfinite(v)) return false;
  const std::string_view s = nonfinite_text(v, w);
  if (s.empty()) {
    stars(w);
  } else {
    a(s, w);
  }
  return true;
}

// A zero or negative n writes nothing, so callers may pass a computed difference without testing
// it.
FmtText& FmtText::x(int n) {
  for (int k = 0; k < n && len_ < kCapacity; ++k) buf_[len_++] = ' ';
  return *this;
}

FmtText& FmtText::text(std::string_view s) {
  append(s);
  return *this;
}

FmtText& FmtText::a(std::string_view s, int w) {
  if (w <= 0) return *this;
  int n = static_cast<int>(s.size());
  if (n >= w) {
    append(s.substr(0, static_cast<size_t>(w)));
  } else {
    x(w - n);
    append(s);
  }
  return *this;
}

FmtText& FmtText::i(int64_t v, int w) {
  if (w <= 0) return *this;
  char buf[24];
  // Negating in unsigned arithmetic keeps the most negative int64_t defined; its magnitude 2**63
  // fits uint64_t. Digits are stored from the end of buf backwards, and 19 digits plus a sign fit
  // its 24 places.
  uint64_t mag =
      v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  int n = 0;
  do {
    buf[sizeof buf - 1 - n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (v < 0) buf[sizeof buf - 1 - n++] = '-';
  right({buf + sizeof buf - n, static_cast<size_t>(n)}, w);
  return *this;
}

FmtText& FmtText::l(bool v, int w) {
  if (w <= 0) return *this;
  x(w - 1);
  append(v ? "T" : "F");
  return *this;
}

FmtText& FmtText::z(uint64_t bits, int w) {
  if (w <= 0) return *this;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  // The do loop runs at least once, so zero prints as "0"; 64 bits give at most 16 hexadecimal
  // digits, the size of buf.
  do {
    buf[sizeof buf - 1 - n++] = kHex[bits & 15u];
    bits >>= 4;
  } while (bits != 0);
  right({buf + sizeof buf - n, static_cast<size_t>(n)}, w);
  return *this;
}

FmtText& FmtText::f(double v, int w, int d, int scale) {
  if (w <= 0 || nonfinite(v, w)) return *this;
  d = std::max(d, 0);
  Digits n;
  // The point and d decimals need d + 1 columns in any case. The scale factor is applied by asking
  // for d + scale decimals, so v itself is not multiplied and gains no rounding error.
  if (d + 1 > w || !scaled_integer(std::fabs(v), d + scale, n)) {
    stars(w);
    return *this;
  }
  // n holds |v| * 10**scale with the point d digits from the right.
  int ilen = std::max(n.n - d, 0);
  // The sign comes from the sign bit of v, not from the rounded digits: -0.004 in F6.2 is written
  // " -0.00".
  bool neg = std::signbit(v);
  int len = (neg ? 1 : 0) + ilen + 1 + d;
  bool zero_lead = ilen == 0 && len + 1 <= w;  // optional zero before point
  if (zero_lead) ++len;
  if (!number_start(len, w, neg, zero_lead)) return *this;
  append({n.d, static_cast<size_t>(ilen)});
  append(".");
  // Fraction: leading zeros when n has fewer than d digits.
  int have = n.n - ilen;
  for (int k = have; k < d; ++k) append("0");
  append({n.d + ilen, static_cast<size_t>(have)});
  return *this;
}

FmtText& FmtText::e(double v, int w, int d, int scale) {
  if (w <= 0 || nonfinite(v, w)) return *this;
  d = std::max(d, 0);
  // Scale factors outside -d < k < d + 2 cannot be shown.
  if (scale <= -d || scale >= d + 2) {
    stars(w);
    return *this;
  }
  // For scale <= 0, -scale of the d places are zeros after the point and only d + scale carry
  // digits. For scale > 0, one digit more than d is shown. The range test above keeps s at 1 or
  // more.
  int s = scale <= 0 ? d + scale : d + 1;  // significant digits shown
  Digits m;
  int e10 = 0;
  if (!significant(std::fabs(v), s, m, e10)) {
    stars(w);
    return *this;
  }
  // The printed exponent makes up for the shifted point: 1234.5 has e10 = 3, so scale 1 prints
  // 1.2345E+03 and scale 0 prints 0.12345E+04. Zero is set apart, as the formula would give it the
  // exponent 1 - scale.
  int pe = v == 0.0 ? 0 : e10 + 1 - scale;  // exponent printed
  char ebuf[8];
  int apos = pe < 0 ? -pe : pe;
  if (apos <= 99) {
    std::snprintf(ebuf, sizeof ebuf, "E%c%02d", pe < 0 ? '-' : '+', apos);
  } else if (apos <= 999) {
    // The letter E gives way to the third digit, so both forms take four columns, the 4 added to
    // len below.
    std::snprintf(ebuf, sizeof ebuf, "%c%03d", pe < 0 ? '-' : '+', apos);
  } else {
    stars(w);
    return *this;
  }
  bool neg = std::signbit(v);
  int before = scale > 0 ? scale : 0;         // digits before the point
  int after = scale > 0 ? d - scale + 1 : d;  // places after the point
  int len = (neg ? 1 : 0) + before + 1 + after + 4;
  bool zero_lead = before == 0 && len + 1 <= w;
  if (zero_lead) ++len;
  if (!number_start(len, w, neg, zero_lead)) return *this;
  append({m.d, static_cast<size_t>(before)});
  append(".");
  // Runs for a negative scale: with scale = -1 and d = 4, one zero and three digits fill the four
  // places, as in 0.0123E+05.
  for (int k = scale; k < 0; ++k) append("0");
  append({m.d + before, static_cast<size_t>(m.n - before)});
  append(ebuf);
  return *this;
}

FmtText& FmtText::g(double v, int w, int d, int scale) {
  if (w <= 0) return *this;
  if (!std::isfinite(v) || d <= 0) return e(v, w, d, scale);
  // Fixed form in w - 4 columns followed by 4 blanks, when the value rounded
  // to d significant digits lies in [0.1, 10**d); zero shows d - 1 decimals.
  int decimals = -1;
  if (v == 0.0) {
    decimals = d - 1;
  } else {
    Digits m;
    int e10 = 0;
    // The choice uses the exponent after rounding. With d = 4, 0.99996 rounds to 1.000 with e10 =
    // 0, so 3 decimals are shown and not 4. Likewise 1234.5 with d = 5 has e10 = 3 and gets 1
    // decimal.
    if (significant(std::fabs(v), d, m, e10) && e10 >= -1 && e10 <= d - 1) {
      decimals = d - (e10 + 1);
    }
  }
  if (decimals < 0) return e(v, w, d, scale);
  FmtText part;
  // The fixed form ignores the scale factor, which therefore acts in the exponent form alone.
  // Building it in a separate FmtText allows the overflow test before anything reaches this line.
  part.f(v, w - 4, decimals, 0);
  // Stars from the narrower field are replaced by w stars, so an overflow fills the whole width
  // and not w - 4 columns and blanks.
  if (w - 4 <= 0 || part.view().find('*') != std::string_view::npos) {
    stars(w);
    return *this;
  }
  append(part.view());
  x(4);
  return *this;
}

// Fills exactly `width` characters for a positive width and adds no terminating null; `line` must
// have room for them.
void FmtText::put(char* line, int width) const {
  int n = std::min(len_, width);
  if (n > 0) std::memcpy(line, buf_, static_cast<size_t>(n));
  if (width > n) std::memset(line + n, ' ', static_cast<size_t>(width - n));
}

void FmtText::put_work(Talvex_Model_Info& tmi) const {
  put(tmi.WorkLine, kLineWidth);
}

// ---- format walker ----------------------------------------------------------

namespace {

// Recursive interpreter of one format. The position p is passed by reference through the parsing
// methods, while the item cursor and the scale factor are members, so they carry on across nested
// groups and repeats.
class Walker {
 public:
  Walker(std::string_view f, std::initializer_list<FmtArg> items, FmtText& out)
      : f_(f), it_(items.begin()), end_(items.end()), out_(out) {}

  void run() {
    // The opening parenthesis is optional. The outermost group ends at its matching parenthesis or
    // at the end of the format; text after it is ignored.
    size_t p = 0;
    skip_blanks(p);
    if (p < f_.size() && f_[p] == '(') ++p;
    group(p, 0);
  }

 private:
  void skip_blanks(size_t& p) const {
    while (p < f_.size() && (f_[p] == ' ' || f_[p] == ',')) ++p;
  }

  // Unsigned number at p; `dflt` when there is none.
  int number(size_t& p, int dflt) const {
    if (p >= f_.size() || f_[p] < '0' || f_[p] > '9') return dflt;
    int v = 0;
    while (p < f_.size() && f_[p] >= '0' && f_[p] <= '9') {
      // Saturating at 1000000 keeps v * 10 within int however many digits follow, and the digits
      // are still consumed.
      v = std::min(v * 10 + (f_[p] - '0'), 1000000);
      ++p;
    }
    return v;
  }

  // Quoted text at p (the quote itself); a doubled quote is one quote.
  void literal(size_t& p) {
    char q = f_[p++];
    while (p < f_.size()) {
      if (f_[p] == q) {
        // For 'it''s' the text "it" is written, then one quote for the pair, then "s"; the single
        // quote ends the literal. Without a closing quote the text runs to the end of the format.
        if (p + 1 < f_.size() && f_[p + 1] == q) {
          out_.text({&f_[p], 1});
          p += 2;
          continue;
        }
        ++p;
        return;
      }
      size_t start = p;
      while (p < f_.size() && f_[p] != q) ++p;
      out_.text(f_.substr(start, p - start));
    }
  }

  // Skip a group whose opening parenthesis is already consumed.
  void skip_group(size_t& p) const {
    int level = 1;
    while (p < f_.size() && level > 0) {
      char c = f_[p];
      // Quoted text is stepped over so that a parenthesis inside it does not change the level. A
      // doubled quote simply reads as two adjacent literals.
      if (c == '\'' || c == '"') {
        ++p;
        while (p < f_.size() && f_[p] != c) ++p;
      } else if (c == '(') {
        ++level;
      } else if (c == ')') {
        --level;
      }
      ++p;
    }
  }

  // Items up to the closing parenthesis (consumed). False when the line ends.
  bool group(size_t& p, int depth) {
    while (true) {
      skip_blanks(p);
      if (p >= f_.size()) return true;
      char c = f_[p];
      if (c == ')') {
        ++p;
        return true;
      }
      if (c == '\'' || c == '"') {
        literal(p);
        continue;
      }
      if (c == ':') {
        ++p;
        // False passes up through the enclosing groups and ends the whole line, not just this
        // group.
        if (it_ == end_) return false;
        continue;
      }
      bool neg = false;
      if (c == '-' || c == '+') {
        neg = c == '-';
        ++p;
      }
      int num = number(p, -1);
      // Must be taken before the sign is applied, because -1 from number() means "no number" while
      // a negated value is a real scale factor.
      bool has_num = num >= 0;
      if (neg) num = -num;
      if (p >= f_.size()) return true;
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(f_[p])));
      ++p;
      if (c == 'P') {
        // The scale factor stays in force for later fields, also outside this group, until another
        // P changes it.
        scale_ = has_num ? num : 0;
        continue;
      }
      if (c == 'X') {
        out_.x(has_num ? num : 1);
        continue;
      }
      int rep = has_num ? std::clamp(num, 0, kMaxRepeat) : 1;
      if (c == '(') {
        size_t start = p;
        if (rep == 0 || depth >= kMaxDepth) {
          skip_group(p);
          continue;
        }
        // Each repeat parses the group again from its start. Literals before the first descriptor
        // without an item are still written: 3('a',i2) with the single item 5 gives "a 5a".
        for (int r = 0; r < rep; ++r) {
          p = start;
          if (!group(p, depth + 1)) return false;
        }
        continue;
      }
      // strchr also finds the terminating null of its string, hence the separate test for '\0'.
      // Other unknown letters are skipped without using an item.
      if (std::strchr("AIFEGLZ", c) == nullptr || c == '\0') continue;
      // A missing width stays -1, which lets A tell "no width" from a given one; the other
      // descriptors then write nothing but still use up an item.
      int w = number(p, -1);
      int d = -1;
      if (p < f_.size() && f_[p] == '.') {
        ++p;
        d = number(p, 0);
      }
      for (int r = 0; r < rep; ++r) {
        if (it_ == end_) return false;
        edit(c, w, d, *it_++);
      }
    }
  }

  void stars(int w) {
    for (int k = 0; k < w; ++k) out_.text("*");
  }

  // One data descriptor applied to one item.
  void edit(char c, int w, int d, const FmtArg& item) {
    using K = FmtArg::Kind;
    K kind = item.kind();
    int dd = std::max(d, 0);
    switch (c) {
      case 'A':
        // Without a width there is no field to fill, so a wrong item under plain A is marked by
        // one star.
        if (kind != K::kText) return stars(std::max(w, 1));
        if (w < 0) {
          out_.text(item.text());
        } else {
          out_.a(item.text(), w);
        }
        return;
      case 'I':
        if (kind != K::kInt) return stars(w);
        out_.i(item.int_value(), w);
        return;
      case 'F':
      case 'E':
        if (kind != K::kReal) return stars(w);
        if (c == 'F') {
          out_.f(item.real_value(), w, dd, scale_);
        } else {
          out_.e(item.real_value(), w, dd, scale_);
        }
        return;
      case 'G':
        switch (kind) {
          case K::kReal:
            out_.g(item.real_value(), w, dd, scale_);
            return;
          case K::kInt:
            out_.i(item.int_value(), w);
            return;
          case K::kLogical:
            out_.l(item.int_value() != 0, w);
            return;
          case K::kText:
            out_.a(item.text(), w);
            return;
        }
        return;
      case 'L':
        if (kind != K::kLogical && kind != K::kInt) return stars(w);
        out_.l(item.int_value() != 0, w);
        return;
      case 'Z':
        switch (kind) {
          case K::kText:
            return stars(w);
          case K::kReal:
            if (item.bytes() == 4) {
              // FmtArg widened the float to double. Converting back is exact and restores the
              // 4-byte pattern, so 1.0f prints 3F800000 and not the 16 digits of the double.
              float fv = static_cast<float>(item.real_value());
              out_.z(std::bit_cast<uint32_t>(fv), w);
            } else {
              out_.z(std::bit_cast<uint64_t>(item.real_value()), w);
            }
            return;
          default:
            if (item.bytes() == 4) {
              // Cutting to 32 bits removes the sign extension from int64_t: a 4-byte -1 prints as
              // FFFFFFFF.
              out_.z(static_cast<uint32_t>(item.int_value()), w);
            } else {
              out_.z(static_cast<uint64_t>(item.int_value()), w);
            }
            return;
        }
      default:
        return;
    }
  }

  std::string_view f_;
  const FmtArg* it_;
  const FmtArg* end_;
  FmtText& out_;
  int scale_ = 0;
};

}  // namespace

FmtText fmt(std::string_view format, std::initializer_list<FmtArg> items) {
  FmtText out;
  Walker(format, items, out).run();
  return out;
}

void fmt_line(char* line, int width, std::string_view format,
              std::initializer_list<FmtArg> items) {
  fmt(format, items).put(line, width);
}

void fmt_work(Talvex_Model_Info& tmi, std::string_view format,
              std::initializer_list<FmtArg> items) {
  fmt(format, items).put_work(tmi);
}

FmtText free_fmt(std::initializer_list<FmtArg> items) {
  FmtText t;
  t.x(1);
  bool prev_text = false;
  bool first = true;
  for (const FmtArg& item : items) {
    bool is_text = item.kind() == FmtArg::Kind::kText;
    // Adjacent texts join directly, so a caller can build a phrase from pieces; a blank is put in
    // whenever one of the two neighbours is not a text.
    if (!first && !(prev_text && is_text)) t.x(1);
    switch (item.kind()) {
      case FmtArg::Kind::kText:
        t.text(item.text());
        break;
      case FmtArg::Kind::kLogical:
        t.text(item.int_value() != 0 ? "T" : "F");
        break;
      case FmtArg::Kind::kInt:
        // 11 and 20 columns just hold the most negative 4-byte and 8-byte integers with their
        // sign, so these fields do not turn into stars.
        t.i(item.int_value(), item.bytes() == 4 ? 11 : 20);
        break;
      case FmtArg::Kind::kReal:
        // Scale 1 matters for the exponent form, giving one digit before the point. A value such
        // as 0.5 takes the fixed form: 16 decimals in 20 columns, then 4 blanks.
        t.g(item.real_value(), 24, 16, 1);
        break;
    }
    prev_text = is_text;
    first = false;
  }
  return t;
}

void free_work(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items) {
  free_fmt(items).put_work(tmi);
}

}  // namespace talvex
