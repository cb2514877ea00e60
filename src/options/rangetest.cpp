// Range test of the options: clamp every numeric option to its range with a
// warning, then make related options consistent.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "messages/messages.h"
#include "options/options.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Where a bound of a check comes from.
enum class BoundKind {
  kValue,         // the number given
  kTinyTol,       // TinyTol
  kTinyTolTenth,  // TinyTol / 10
  kMachEps,       // MachEps
  kInfBound,      // InfBound
  kSizeLimit,     // 2^30 - 1
  kInt32Limit,    // 2^31 - 1
  kNumCon,        // rows of the user model
  kStallLimit,    // 2 NumCon + 100
  kLfilog,        // the option LFILOG
  kRtpiva,        // the option RTPIVA
  kRtpivaTenth,   // RTPIVA / 10
  kRtobjrFloor,   // max(RTOBJR, TinyTol)
};

struct Bound {
  BoundKind kind = BoundKind::kValue;
  double value = 0.0;
};

// Special treatments of single checks.
enum class CheckRule {
  kPlain,
  kCapAtUpperFirst,     // lowered to the upper bound first, without warning
  kRaiseToObjAccFirst,  // raised to RTOBJR first, without warning
  kUpdateLimit,         // skipped at -1; lower bound 0 for square or traced
  kOnlyNonNegative,     // skipped below 0
};

struct RangeCheck {
  int order = 0;  // position in the range test; 0: no check
  Bound low;
  Bound high;
  CheckRule rule = CheckRule::kPlain;
  const char* label = nullptr;  // name in the warning; nullptr: the name
  std::string_view name;
  double TmiOptions::*real = nullptr;
  int32_t TmiOptions::*integer = nullptr;
};

// Every numeric option in table order, with its check when it has one.
constexpr RangeCheck kOptionRanges[] = {
#define V(x) \
  Bound { BoundKind::kValue, static_cast<double>(x) }
#define TINY_TOL \
  Bound { BoundKind::kTinyTol, 0.0 }
#define TINY_TOL_10 \
  Bound { BoundKind::kTinyTolTenth, 0.0 }
#define MACH_EPS \
  Bound { BoundKind::kMachEps, 0.0 }
#define INF_BOUND \
  Bound { BoundKind::kInfBound, 0.0 }
#define SIZE_LIMIT \
  Bound { BoundKind::kSizeLimit, 0.0 }
#define INT32_LIMIT \
  Bound { BoundKind::kInt32Limit, 0.0 }
#define NUM_CON \
  Bound { BoundKind::kNumCon, 0.0 }
#define STALL_LIMIT \
  Bound { BoundKind::kStallLimit, 0.0 }
#define OPT_LFILOG \
  Bound { BoundKind::kLfilog, 0.0 }
#define OPT_RTPIVA \
  Bound { BoundKind::kRtpiva, 0.0 }
#define OPT_RTPIVA_10 \
  Bound { BoundKind::kRtpivaTenth, 0.0 }
#define OPT_RTOBJR_FLOOR \
  Bound { BoundKind::kRtobjrFloor, 0.0 }
#define NO_RANGE 0, Bound{}, Bound{}, CheckRule::kPlain, nullptr
#define RANGE(n, lo, hi) n, lo, hi, CheckRule::kPlain, nullptr
#define RANGE_X(n, lo, hi, rule, label) n, lo, hi, CheckRule::rule, label
#define TV_OPT_REAL(name, alias, dflt, range, meaning) \
  RangeCheck{range, #name, &TmiOptions::name, nullptr},
#define TV_OPT_INT(name, alias, dflt, range, meaning) \
  RangeCheck{range, #name, nullptr, &TmiOptions::name},
#define TV_OPT_LOG(name, alias, dflt, meaning)
#include "options/option_list.def"
#undef TV_OPT_REAL
#undef TV_OPT_INT
#undef TV_OPT_LOG
#undef RANGE_X
#undef RANGE
#undef NO_RANGE
#undef OPT_RTOBJR_FLOOR
#undef OPT_RTPIVA_10
#undef OPT_RTPIVA
#undef OPT_LFILOG
#undef STALL_LIMIT
#undef NUM_CON
#undef INT32_LIMIT
#undef SIZE_LIMIT
#undef INF_BOUND
#undef MACH_EPS
#undef TINY_TOL_10
#undef TINY_TOL
#undef V
};

constexpr int kNumChecks = 112;

constexpr int count_checks() {
  int n = 0;
  for (const RangeCheck& c : kOptionRanges) n += c.order != 0;
  return n;
}

// The checks in the order of the range test.
constexpr std::array<RangeCheck, kNumChecks> ordered_checks() {
  std::array<RangeCheck, kNumChecks> out{};
  for (const RangeCheck& c : kOptionRanges) {
    if (c.order >= 1 && c.order <= kNumChecks) out[c.order - 1] = c;
  }
  return out;
}

constexpr std::array<RangeCheck, kNumChecks> kChecks = ordered_checks();

constexpr bool every_position_once() {
  for (int k = 0; k < kNumChecks; ++k) {
    int n = 0;
    for (const RangeCheck& c : kOptionRanges) n += c.order == k + 1;
    if (n != 1) return false;
  }
  return true;
}

static_assert(count_checks() == kNumChecks, "112 range checks");
static_assert(every_position_once(), "each check position is used once");

double real_bound(const Talvex_Model_Info& tmi, const Bound& b) {
  switch (b.kind) {
    case BoundKind::kTinyTol:
      return tmi.TinyTol;
    case BoundKind::kTinyTolTenth:
      return tmi.TinyTol / 10.0;
    case BoundKind::kMachEps:
      return tmi.MachEps;
    case BoundKind::kInfBound:
      return tmi.InfBound;
    case BoundKind::kRtpiva:
      return tmi.RTPIVA;
    case BoundKind::kRtpivaTenth:
      return tmi.RTPIVA / 10.0;
    case BoundKind::kRtobjrFloor:
      return tmi.RTOBJR > tmi.TinyTol ? tmi.RTOBJR : tmi.TinyTol;
    default:
      return b.value;
  }
}

// Integer bounds are computed in 64 bits and kept within the 4-byte range.
int32_t int_bound(const Talvex_Model_Info& tmi, const Bound& b) {
  const int64_t num_con = tmi.TUM != nullptr ? tmi.TUM->NumCon : 0;
  int64_t v = 0;
  switch (b.kind) {
    case BoundKind::kSizeLimit:
      v = kSizeLimit;
      break;
    case BoundKind::kInt32Limit:
      v = INT32_MAX;
      break;
    case BoundKind::kNumCon:
      v = num_con;
      break;
    case BoundKind::kStallLimit:
      v = 2 * num_con + 100;
      break;
    case BoundKind::kLfilog:
      v = tmi.LFILOG;
      break;
    default:
      v = static_cast<int64_t>(b.value);
      break;
  }
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

std::string_view int_text(int32_t v, char (&buf)[12]) {
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, static_cast<size_t>(res.ptr - buf)};
}

// The value in (1P,G18.8) without blanks at either end.
FmtText real_text(double v) {
  FmtText field;
  field.g(v, 18, 8, 1);
  std::string_view s = field.view();
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  FmtText out;
  out.text(s);
  return out;
}

// The three warning lines behind the pending status lines, the third line
// after the name given by `third`. Lines meant for one destination only are
// handed over first, so that none is overwritten.
template <class Third>
void warn_lines(Talvex_Model_Info& tmi, std::string_view name, Third third) {
  constexpr int kLines = 3;
  auto must_flush = [&tmi] {
    return tmi.DocCount != tmi.StatusCount ||
           tmi.ScreenCount > tmi.StatusCount ||
           tmi.StatusCount + kLines > kBufferLines;
  };
  if (must_flush()) tvnout(tmi);
  if (must_flush()) return;  // the host no longer takes lines
  const int n = tmi.StatusCount;
  std::memset(tmi.Buffer[n], ' ', kLineWidth);
  FmtText second;
  second.text(" ** Warning **  The value of ")
      .text(name)
      .text(" is out of range.");
  second.put(tmi.Buffer[n + 1], kLineWidth);
  FmtText line;
  line.x(16).text(name);
  third(line);
  line.put(tmi.Buffer[n + 2], kLineWidth);
  tmi.StatusCount = n + kLines;
  tmi.DocCount = n + kLines;
  if (tmi.DocCount > 17) tvnout(tmi);
}

// The warning of a value moved onto a bound of its range.
void warn(Talvex_Model_Info& tmi, std::string_view name, bool increased,
          std::string_view from, std::string_view to) {
  warn_lines(tmi, name, [&](FmtText& line) {
    line.text(increased ? " is increased from " : " is decreased from ");
    line.text(from).text(" to ").text(to).text(".");
  });
}

// An integer option outside [low, high] is set to the nearer bound.
void test_crint(Talvex_Model_Info& tmi, int32_t& value, int32_t low,
                int32_t high, std::string_view name) {
  if (value >= low && value <= high) return;
  const bool increase = value < low;
  const int32_t bound = increase ? low : high;
  char from[12];
  char to[12];
  warn(tmi, name, increase, int_text(value, from), int_text(bound, to));
  value = bound;
}

// The nearer bound of a real outside [low, high]; false inside (NaN passes).
bool out_of_range(double value, double low, double high, double& bound,
                  bool& increase) {
  increase = value < low;
  if (!increase && !(value > high)) return false;
  bound = increase ? low : high;
  return true;
}

// A real option outside [low, high] is set to the nearer bound; NaN passes.
void test_crreal(Talvex_Model_Info& tmi, double& value, double low, double high,
                 std::string_view name) {
  double bound = 0.0;
  bool increase = false;
  if (!out_of_range(value, low, high, bound, increase)) return;
  warn(tmi, name, increase, real_text(value).view(), real_text(bound).view());
  value = bound;
}

void run_check(Talvex_Model_Info& tmi, const RangeCheck& c) {
  TmiOptions& opts = tmi;
  const std::string_view name = c.label != nullptr ? c.label : c.name;
  if (c.integer != nullptr) {
    int32_t& v = opts.*c.integer;
    int32_t low = int_bound(tmi, c.low);
    const int32_t high = int_bound(tmi, c.high);
    switch (c.rule) {
      case CheckRule::kCapAtUpperFirst:
        if (v > high) v = high;
        break;
      case CheckRule::kUpdateLimit:
        if (v == -1) return;
        low = (tmi.LSSQRS != 0 || tmi.TRACECNS != 0) ? 0 : low;
        break;
      case CheckRule::kOnlyNonNegative:
        if (v < 0) return;
        break;
      default:
        break;
    }
    test_crint(tmi, v, low, high, name);
    return;
  }
  double& v = opts.*c.real;
  if (c.rule == CheckRule::kRaiseToObjAccFirst && v < tmi.RTOBJR)
    v = tmi.RTOBJR;
  test_crreal(tmi, v, real_bound(tmi, c.low), real_bound(tmi, c.high), name);
}

// A bound as the range test will see it: the options it names at the
// values their own (earlier) checks give them.
double allowed_bound(const Talvex_Model_Info& tmi, const Bound& b) {
  switch (b.kind) {
    case BoundKind::kRtpiva:
      return range_allowed(tmi, &TmiOptions::RTPIVA);
    case BoundKind::kRtpivaTenth:
      return range_allowed(tmi, &TmiOptions::RTPIVA) / 10.0;
    case BoundKind::kRtobjrFloor: {
      const double r = range_allowed(tmi, &TmiOptions::RTOBJR);
      return r > tmi.TinyTol ? r : tmi.TinyTol;
    }
    default:
      return real_bound(tmi, b);
  }
}

void doc_line(Talvex_Model_Info& tmi, std::string_view text) {
  FmtText t;
  t.text(text);
  t.put_work(tmi);
  tv2doc(tmi, 1);
}

}  // namespace

double range_allowed(const Talvex_Model_Info& tmi, double TmiOptions::*option) {
  const TmiOptions& opts = tmi;
  double v = opts.*option;
  for (const RangeCheck& c : kOptionRanges) {
    if (c.real != option || c.order == 0) continue;
    if (c.rule == CheckRule::kRaiseToObjAccFirst) {
      const double r = range_allowed(tmi, &TmiOptions::RTOBJR);
      if (v < r) v = r;
    }
    double bound = 0.0;
    bool increase = false;
    if (out_of_range(v, allowed_bound(tmi, c.low), allowed_bound(tmi, c.high),
                     bound, increase))
      v = bound;
    break;
  }
  return v;
}

bool refuse_real_option(Talvex_Model_Info& tmi, std::string_view name,
                        double value, double kept) {
  if (std::isfinite(value)) return false;
  warn_lines(tmi, name, [&](FmtText& line) {
    line.text(" keeps the value ").text(real_text(kept).view());
    line.text("; ").text(real_text(value).view()).text(" is refused.");
  });
  return true;
}

void test_crcells(Talvex_Model_Info& tmi) {
  for (const RangeCheck& c : kChecks) run_check(tmi, c);

  if (tmi.TESTLG != 0) {
    if (tmi.Has_2DLagr == 0) {
      tmi.TESTLG = 0;
      if (tmi.UseDir2D != 0) {
        doc_line(tmi,
                 " ** TESTLG is turned off: The Hessian of the Lagrangian is "
                 "not available.");
      } else {
        doc_line(tmi,
                 " ** TESTLG is turned off: Neither the Hessian of the "
                 "Lagrangian");
        doc_line(tmi, "    nor Directional 2nd derivatives are available.");
      }
    } else if (tmi.UseDir2D == 0) {
      tmi.TESTLG = 0;
      doc_line(tmi,
               " ** TESTLG is turned off: Directional 2nd derivatives are not "
               "available.");
    }
  }

  if (tmi.ISCONVEX != 0) tmi.DONEGCURVE = 0;

  if (tmi.RTNWMI >= tmi.RTNWMA) {
    tvnmsg(tmi, 3012, tmi.RTNWMI, tmi.RTNWMA, 0, 0, true, true);
    tmi.RTNWMA = 10.0 * tmi.RTNWMI;
  }

  if (tmi.StatusCount > 0) tvnout(tmi);
}

}  // namespace talvex
