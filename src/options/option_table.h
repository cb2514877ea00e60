// The option table: names of the option variables and their lookup.
#pragma once

#include <cstdint>
#include <string_view>

#include "options/option_vars.h"

namespace talvex {

struct Talvex_Model_Info;

inline constexpr int kNumOptionEntries = 303;
inline constexpr int kOptionNameLength = 20;

// Entry types.
inline constexpr int32_t kOptReal = 1;
inline constexpr int32_t kOptInt = 2;
inline constexpr int32_t kOptLog = 3;

// One entry: upper-case blank-padded name, type and the variable it sets.
struct Option_info {
  char name[kOptionNameLength];
  int32_t type = 0;  // 1 real, 2 integer, 3 logical
  double* real_var = nullptr;
  int32_t* int_var = nullptr;
  int32_t* log_var = nullptr;
};

// The option table record owned by the root record.
struct Talvex_Compiler_Info {
  Option_info entries[kNumOptionEntries];
  int32_t NumEntries = 0;
};

// One option variable as declared in option_list.def: its short name, its
// long alias (empty when it has none), its type and its member.
struct OptionVariable {
  std::string_view name;
  std::string_view alias;
  int32_t type;
  double TmiOptions::*real;
  int32_t TmiOptions::*integer;  // integer and logical variables
};

// Every option variable in table order.
inline constexpr OptionVariable kOptionVariables[] = {
#define TV_OPT_ALIAS(alias) (std::string_view(#alias) == "none" ? "" : #alias)
#define TV_OPT_REAL(name, alias, dflt, ...) \
  {#name, TV_OPT_ALIAS(alias), kOptReal, &TmiOptions::name, nullptr},
#define TV_OPT_INT(name, alias, dflt, ...) \
  {#name, TV_OPT_ALIAS(alias), kOptInt, nullptr, &TmiOptions::name},
#define TV_OPT_LOG(name, alias, dflt, ...) \
  {#name, TV_OPT_ALIAS(alias), kOptLog, nullptr, &TmiOptions::name},
#include "options/option_list.def"
#undef TV_OPT_REAL
#undef TV_OPT_INT
#undef TV_OPT_LOG
#undef TV_OPT_ALIAS
};

inline constexpr int kNumOptionVariables =
    static_cast<int>(sizeof kOptionVariables / sizeof kOptionVariables[0]);

// Fill the option table record of the root record with the 303 entries.
void tci_opt_ini(Talvex_Model_Info& tmi);
// Append an entry of type real, integer or logical to the table.
void def_opt_real(Talvex_Compiler_Info& table, std::string_view name,
                  double* var);
void def_opt_int(Talvex_Compiler_Info& table, std::string_view name,
                 int32_t* var);
void def_opt_log(Talvex_Compiler_Info& table, std::string_view name,
                 int32_t* var);

// Bring a candidate name into entry form: letters a-z upper-cased, leading
// blanks removed, cut or blank-padded to 20 characters (out, size 20).
void option_key(std::string_view name, char key[kOptionNameLength]);
// The first entry whose 20-character name equals the entry form of `name`;
// nullptr when there is none (no prefix or partial matching).
const Option_info* find_option(const Talvex_Compiler_Info& table,
                               std::string_view name);
// Store a value through an entry by its type; a logical is true for any
// nonzero value. False (nothing stored) for an entry of unknown type.
bool set_option(const Option_info& entry, double real_value, int32_t int_value,
                int32_t log_value);
// The entry's name without trailing blanks.
std::string_view option_name(const Option_info& entry);

}  // namespace talvex
