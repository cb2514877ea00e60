// Line formatting: Fortran-style edit descriptors, formats and free-format
// lines. Every text line the library writes is built here.
//
// A format is a parenthesised list such as
//   "(' Memory: Max used =',f10.2,' Mbytes')"
// with these items (upper or lower case, commas optional after kP):
//   'text' or "text"  the text itself (a doubled quote stands for one quote)
//   A, Aw             a text item unchanged, or in w columns (right-justified
//                     when shorter, its first w characters when longer)
//   Iw                an integer right-justified in w columns
//   Fw.d              fixed point with d decimals
//   Ew.d              exponent form: 0.ddddE+xx, or with kP k digits before
//                     the point; exponents beyond 99 as +ddd (no letter)
//   Gw.d              Fw'.d' plus 4 blanks when 0.1 <= |x| < 10**d after
//                     rounding to d digits, otherwise kPEw.d; integers,
//                     logicals and texts under G are edited as Iw, Lw, Aw
//   kP                scale factor for the E, G and F fields that follow
//                     (F prints x*10**k); 0P switches it off
//   nX                n blanks
//   Lw                a logical as T or F right-justified in w columns
//   Zw                hexadecimal (upper case) of the item's bits in w columns
//   r(...), rD        a repeat count before a group or a descriptor
//   :                 ends the line here when no items are left
// A field that does not fit its width is written as w asterisks; NaN and
// infinities are written "NaN", "Inf"/"Infinity" right-justified. Items are
// consumed in order; the line ends at the first data descriptor that finds no
// item left, or at the end of the format (items left over are not written).
// A descriptor given an item of the wrong kind writes w asterisks.
//
// Free-format lines (no format): one blank first, then the items separated
// by one blank, except that two texts in a row are joined directly; texts
// unchanged, logicals T or F, 4-byte integers in 11 columns, 8-byte integers
// in 20 columns, reals as 1P,G24.16.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace talvex {

struct Talvex_Model_Info;

// Integer types taken as integer items (bool and char are not).
template <class T>
concept FmtInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                     !std::is_same_v<T, char>;

// One item of a formatted line: an integer, a real, a logical or a text.
class FmtArg {
 public:
  enum class Kind : uint8_t { kInt, kReal, kLogical, kText };

  template <FmtInteger T>
  FmtArg(T v)  // NOLINT: implicit by design
      : kind_(Kind::kInt),
        bytes_(sizeof(T) <= 4 ? 4 : 8),
        int_(static_cast<int64_t>(v)) {}
  FmtArg(double v) : kind_(Kind::kReal), real_(v) {}                // NOLINT
  FmtArg(float v) : kind_(Kind::kReal), bytes_(4), real_(v) {}      // NOLINT
  FmtArg(bool v) : kind_(Kind::kLogical), int_(v ? 1 : 0) {}        // NOLINT
  FmtArg(const char* s) : kind_(Kind::kText), text_(s ? s : "") {}  // NOLINT
  FmtArg(std::string_view s) : kind_(Kind::kText), text_(s) {}      // NOLINT

  Kind kind() const { return kind_; }
  int bytes() const { return bytes_; }  // storage size of an integer or real
  int64_t int_value() const { return int_; }
  double real_value() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_ = Kind::kInt;
  uint8_t bytes_ = 8;
  int64_t int_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// A formatted line of at most kCapacity characters (anything longer is cut),
// built field by field or by fmt() and free_fmt(). Never allocates.
class FmtText {
 public:
  static constexpr int kCapacity = 512;

  FmtText& text(std::string_view s);                  // A
  FmtText& a(std::string_view s, int w);              // Aw
  FmtText& i(int64_t v, int w);                       // Iw
  FmtText& f(double v, int w, int d, int scale = 0);  // kP,Fw.d
  FmtText& e(double v, int w, int d, int scale = 0);  // kP,Ew.d
  FmtText& g(double v, int w, int d, int scale = 0);  // kP,Gw.d
  FmtText& l(bool v, int w);                          // Lw
  FmtText& z(uint64_t bits, int w);                   // Zw
  FmtText& x(int n);                                  // nX

  std::string_view view() const { return {buf_, static_cast<size_t>(len_)}; }
  int size() const { return len_; }
  // Copy into a line of `width` characters: blank-padded, cut at width.
  void put(char* line, int width) const;
  // Copy into the root record's work line.
  void put_work(Talvex_Model_Info& tmi) const;

 private:
  void append(std::string_view s);
  void stars(int w);
  // s right-justified in w columns; w stars when it is longer.
  void right(std::string_view s, int w);
  // The text of a NaN or an infinity in w columns (stars when w is too
  // small); false, writing nothing, when v is finite.
  bool nonfinite(double v, int w);
  // Blanks, sign and the optional zero before a number of len columns in
  // w columns; false, after w stars, when it does not fit.
  bool number_start(int len, int w, bool neg, bool zero_lead);
  char buf_[kCapacity];
  int len_ = 0;
};

// Format one line by `format` (see the top of this header).
FmtText fmt(std::string_view format, std::initializer_list<FmtArg> items);
// fmt() written into a line of `width` characters, blank-padded and cut.
void fmt_line(char* line, int width, std::string_view format,
              std::initializer_list<FmtArg> items);
// fmt() written into the root record's work line.
void fmt_work(Talvex_Model_Info& tmi, std::string_view format,
              std::initializer_list<FmtArg> items);

// A free-format line of the items.
FmtText free_fmt(std::initializer_list<FmtArg> items);
// free_fmt() written into the root record's work line.
void free_work(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items);

}  // namespace talvex
