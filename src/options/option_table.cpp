// Construction of the option table and lookup of option names.
#include "options/option_table.h"

#include <cstring>

#include "utilities/tmi.h"

namespace talvex {

namespace {

// A variable with an alias fills two table slots, so the entry count is variables plus aliases: 71
// real variables with 33 aliases give 104 entries.
constexpr int count_entries(int32_t type) {
  int n = 0;
  for (const OptionVariable& v : kOptionVariables) {
    if (v.type != type) continue;
    n += v.alias.empty() ? 1 : 2;
  }
  return n;
}

constexpr int count_variables(int32_t type) {
  int n = 0;
  for (const OptionVariable& v : kOptionVariables) n += v.type == type;
  return n;
}

constexpr int count_aliases() {
  int n = 0;
  for (const OptionVariable& v : kOptionVariables) n += !v.alias.empty();
  return n;
}

// Names are stored upper case in 20 characters: only A-Z, 0-9 and '_'.
constexpr bool valid_name(std::string_view s) {
  // Longer names must be refused here because option_key would cut them to 20 characters without
  // notice, and two of them could then share a key.
  if (s.empty() || s.size() > kOptionNameLength) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// Short names and aliases are checked as one set, since find_option stops at the first match and a
// repeated name would leave the later entry unreachable. Evaluated at compile time, so a bad
// option list fails the build.
constexpr bool names_valid_and_unique() {
  std::string_view all[kNumOptionEntries] = {};
  int n = 0;
  for (const OptionVariable& v : kOptionVariables) {
    if (!valid_name(v.name)) return false;
    all[n++] = v.name;
    if (!v.alias.empty()) {
      if (!valid_name(v.alias)) return false;
      all[n++] = v.alias;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (all[i] == all[j]) return false;
  return n == kNumOptionEntries;
}

static_assert(kNumOptionVariables == 230, "230 option variables");
static_assert(count_variables(kOptReal) == 71, "71 real variables");
static_assert(count_variables(kOptInt) == 101, "101 integer variables");
static_assert(count_variables(kOptLog) == 58, "58 logical variables");
static_assert(count_aliases() == 73, "73 variables have a long alias");
static_assert(count_entries(kOptReal) == 104, "104 real entries");
static_assert(count_entries(kOptInt) == 124, "124 integer entries");
static_assert(count_entries(kOptLog) == 75, "75 logical entries");
static_assert(count_entries(kOptReal) + count_entries(kOptInt) +
                      count_entries(kOptLog) ==
                  kNumOptionEntries,
              "303 entries");
static_assert(names_valid_and_unique(),
              "option names are upper case, at most 20 characters, unique");

// Append one entry with the other two references empty.
Option_info* append(Talvex_Compiler_Info& table, std::string_view name,
                    int32_t type) {
  // A full table yields nullptr, and the def_opt_* callers then leave the table unchanged.
  if (table.NumEntries < 0 || table.NumEntries >= kNumOptionEntries)
    return nullptr;
  Option_info& e = table.entries[table.NumEntries++];
  // Stored in the same form find_option gives its search key, which is what lets the two be
  // compared byte by byte.
  option_key(name, e.name);
  e.type = type;
  // The slot may still hold references from an earlier fill, so all three are cleared before the
  // caller sets the one that fits the type.
  e.real_var = nullptr;
  e.int_var = nullptr;
  e.log_var = nullptr;
  return &e;
}

}  // namespace

void def_opt_real(Talvex_Compiler_Info& table, std::string_view name,
                  double* var) {
  if (Option_info* e = append(table, name, kOptReal)) e->real_var = var;
}

void def_opt_int(Talvex_Compiler_Info& table, std::string_view name,
                 int32_t* var) {
  if (Option_info* e = append(table, name, kOptInt)) e->int_var = var;
}

void def_opt_log(Talvex_Compiler_Info& table, std::string_view name,
                 int32_t* var) {
  if (Option_info* e = append(table, name, kOptLog)) e->log_var = var;
}

// The entries keep addresses of members inside this very root record, so a copied or moved record
// needs its table filled again.
void tci_opt_ini(Talvex_Model_Info& tmi) {
  if (tmi.TCI == nullptr) return;
  Talvex_Compiler_Info& table = *tmi.TCI;
  TmiOptions& opts = tmi;
  // Restarting at zero makes a repeated call rebuild the table instead of appending to it.
  table.NumEntries = 0;
  for (const OptionVariable& v : kOptionVariables) {
    // Both spellings get their own entry bound to the same member, so setting either one changes
    // the same option.
    for (std::string_view name : {v.name, v.alias}) {
      if (name.empty()) continue;
      switch (v.type) {
        case kOptReal:
          def_opt_real(table, name, &(opts.*v.real));
          break;
        case kOptInt:
          def_opt_int(table, name, &(opts.*v.integer));
          break;
        // Logicals share the 4-byte integer member pointer; only the entry type tells them apart.
        default:
          def_opt_log(table, name, &(opts.*v.integer));
          break;
      }
    }
  }
}

// For example, "  rtpiva" becomes "RTPIVA" followed by 14 blanks. The result has no terminating
// NUL, and applying the function to its own output changes nothing.
void option_key(std::string_view name, char key[kOptionNameLength]) {
  size_t first = 0;
  while (first < name.size() && name[first] == ' ') ++first;
  int k = 0;
  // Counting starts after the leading blanks, so they don't use up any of the 20 characters.
  for (size_t i = first; i < name.size() && k < kOptionNameLength; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    key[k++] = c;
  }
  while (k < kOptionNameLength) key[k++] = ' ';
}

const Option_info* find_option(const Talvex_Compiler_Info& table,
                               std::string_view name) {
  char key[kOptionNameLength];
  option_key(name, key);
  int n = table.NumEntries;
  // Keeps the scan inside the array whatever the count says; a zero or negative count finds
  // nothing.
  if (n > kNumOptionEntries) n = kNumOptionEntries;
  for (int i = 0; i < n; ++i) {
    // The padding takes part in the comparison, so "RTPIV" does not match "RTPIVA".
    if (std::memcmp(table.entries[i].name, key, kOptionNameLength) == 0)
      return &table.entries[i];
  }
  return nullptr;
}

// Only the value matching the entry's type is used. A missing reference also gives false, which
// both callers report as a bad cell type.
bool set_option(const Option_info& entry, double real_value, int32_t int_value,
                int32_t log_value) {
  switch (entry.type) {
    case kOptReal:
      if (entry.real_var == nullptr) return false;
      *entry.real_var = real_value;
      return true;
    case kOptInt:
      if (entry.int_var == nullptr) return false;
      *entry.int_var = int_value;
      return true;
    case kOptLog:
      if (entry.log_var == nullptr) return false;
      *entry.log_var = log_value != 0 ? 1 : 0;
      return true;
    default:
      return false;
  }
}

std::string_view option_name(const Option_info& entry) {
  size_t n = kOptionNameLength;
  while (n > 0 && entry.name[n - 1] == ' ') --n;
  // The view points into the entry itself and is valid only while the table exists; an all-blank
  // name gives an empty view.
  return std::string_view(entry.name, n);
}

}  // namespace talvex
