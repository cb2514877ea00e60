// Writes docs/OPTIONS.md, the reference of every option, from the option
// table: name, alias, type, default, range and meaning, in table order.
// Usage: talvex_option_reference <output file>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Builds a Markdown table from the option list, which the preprocessor turns into an array of
// strings at compile time. main walks that array in table order and prints one line per row. On
// the way, the range text is split into arguments and its bounds are put into readable words,
// while defaults of logical options become T or F. The helpers work on the spelling of the table
// entries, not on their values, so a renamed macro there needs the same change here.
struct OptionRow {
  const char* type;
  const char* name;
  const char* alias;
  const char* dflt;
  const char* range;  // the range argument as written, or "" for logicals
  const char* meaning;
};

// The # operator takes each argument as spelled, without expanding it, so a bound such as TINY_TOL
// arrives as that name and not as a number. The three macros must be defined before the include
// and take their arguments in the order of the list.
constexpr OptionRow kRows[] = {
#define TV_OPT_REAL(name, alias, dflt, range, meaning) \
  {"real", #name, #alias, #dflt, #range, meaning},
#define TV_OPT_INT(name, alias, dflt, range, meaning) \
  {"integer", #name, #alias, #dflt, #range, meaning},
#define TV_OPT_LOG(name, alias, dflt, meaning) \
  {"logical", #name, #alias, #dflt, "", meaning},
#include "options/option_list.def"
#undef TV_OPT_REAL
#undef TV_OPT_INT
#undef TV_OPT_LOG
};

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The arguments of "F(a, b(c, d), e)" split at the top-level commas.
std::vector<std::string> arguments(std::string_view call) {
  std::vector<std::string> out;
  const size_t open = call.find('(');
  const size_t close = call.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos)
    return out;
  // Depth counts open inner parentheses. In "F(a, b(c, d), e)" the comma after c is met at depth 1
  // and skipped, which gives a, b(c, d) and e.
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open + 1; i < close; ++i) {
    if (call[i] == '(') ++depth;
    if (call[i] == ')') --depth;
    if (call[i] == ',' && depth == 0) {
      out.push_back(trim(call.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(call.substr(start, close - start)));
  return out;
}

// A bound of the range as a reader knows it.
std::string bound_text(const std::string& b) {
  // Drops the leading "V(" and the closing parenthesis: "V(0.5)" has 6 characters, so 3 are kept
  // from position 2, giving "0.5".
  if (b.rfind("V(", 0) == 0) return b.substr(2, b.size() - 3);
  if (b == "TINY_TOL") return "TinyTol";
  if (b == "TINY_TOL_10") return "TinyTol/10";
  if (b == "MACH_EPS") return "MachEps";
  if (b == "INF_BOUND") return "1e30";
  if (b == "SIZE_LIMIT") return "2^30-1";
  if (b == "INT32_LIMIT") return "2^31-1";
  if (b == "NUM_CON") return "NumCon";
  if (b == "STALL_LIMIT") return "2 NumCon + 100";
  if (b == "OPT_LFILOG") return "LFILOG";
  if (b == "OPT_RTPIVA") return "RTPIVA";
  if (b == "OPT_RTPIVA_10") return "RTPIVA/10";
  if (b == "OPT_RTOBJR_FLOOR") return "max(RTOBJR, TinyTol)";
  // A name not listed above goes into the table as it is spelled.
  return b;
}

std::string range_text(std::string_view range) {
  if (range.empty() || range == "NO_RANGE") return "none";
  const std::vector<std::string> a = arguments(range);
  if (a.size() < 3) return std::string(range);
  // The first argument is not shown; the second and third are the lower and upper ends, so "F(x,
  // V(1), INF_BOUND)" reads "1 to 1e30".
  std::string text = bound_text(a[1]) + " to " + bound_text(a[2]);
  if (a.size() >= 4) {
    if (a[3] == "kCapAtUpperFirst") text += " (first lowered to the upper end)";
    if (a[3] == "kRaiseToObjAccFirst") text += " (first raised to RTOBJR)";
    if (a[3] == "kUpdateLimit") text += " (-1: chosen at run time)";
    if (a[3] == "kOnlyNonNegative") text += " (negative: chosen at run time)";
  }
  return text;
}

std::string default_text(const OptionRow& r) {
  const std::string_view type = r.type;
  if (type == "logical") return std::string_view(r.dflt) == "0" ? "F" : "T";
  return r.dflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  // This text is itself the format string, so a percent sign added to it must be doubled.
  std::fprintf(out,
               "# Options\n\n"
               "Every option of the library, in the order of the option "
               "table. Set them in an option\nfile or through the `Option` "
               "callback (docs/HOST_GUIDE.md, section 7); names are\n"
               "case-blind, and an option with an alias answers to both "
               "names. Numbers outside\nthe range are moved to its nearer "
               "end with a warning; \"none\" means the value is\nused as "
               "given. Some defaults are replaced at the start of a solve "
               "from the\ncontrol vector (`ItLim`, `ErrLim`, `DebugFV`, "
               "`MaxSup`, `Square`, `ResLim`, ...).\n\n"
               "This file is generated from `src/options/option_list.def` by "
               "`tools/option_reference.cpp`;\na test fails when the two "
               "differ.\n\n"
               "| Name | Alias | Type | Default | Range | Meaning |\n"
               "|---|---|---|---|---|---|\n");
  for (const OptionRow& r : kRows) {
    const std::string_view alias = r.alias;
    // The temporary strings behind the c_str() calls live until the end of this full expression,
    // so the pointers stay valid during the call.
    std::fprintf(out, "| `%s` | %s | %s | %s | %s | %s |\n", r.name,
                 alias == "none" ? "" : ("`" + std::string(alias) + "`").c_str(),
                 r.type, default_text(r).c_str(), range_text(r.range).c_str(),
                 r.meaning);
  }
  // Buffered output may only reach the disk here, so a failed close also gives exit code 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
