// Debug dumps of vectors and arrays to the documentation file: whole
// vectors, parts from a base, the first n elements, codes shown as names,
// elements picked through an index array. Positions are those of the whole
// vector (1-based). A missing vector where one is expected is reported and
// ends in a fatal internal error; the routines ending in "i" (and the value
// dumps of the records) skip that check.
#pragma once

#include <cstdint>
#include <string_view>

#include "utilities/vectors.h"

namespace talvex {

struct Talvex_Model_Info;

// Whole array / vector: 4-byte integers, 8-byte integers, logicals.
void pv_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name);
void pv_inti(Talvex_Model_Info& tmi, const IView& a, std::string_view name);
void pv_lint(Talvex_Model_Info& tmi, const I8View& a, std::string_view name);
void pv_linti(Talvex_Model_Info& tmi, const I8View& a, std::string_view name);
void pv_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name);
void pv_logi(Talvex_Model_Info& tmi, const LogView& a, std::string_view name);

// Whole array of codes low..high shown through `table` (high - low + 1
// names of equal width); a code out of range falls back to pv_inti.
void pv_int_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                 const char* const* table, int32_t low, int32_t high);
void pv_inti_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                  const char* const* table, int32_t low, int32_t high);

// Named vectors under their stored names: Ivec positions 1..TotalLength,
// Rvec positions 1..Length.
void pv_ivec(Talvex_Model_Info& tmi, const Ivec& v);
void pv_rvec(Talvex_Model_Info& tmi, const Rvec& v);
// Elements 1..n of a real view (n at most its length).
void pv_rvecf(Talvex_Model_Info& tmi, const RView& a, std::string_view name,
              int32_t n);
void pv_rvecif(Talvex_Model_Info& tmi, const RView& a, std::string_view name,
               int32_t n);

// Positions b+1..b+c.
void pp_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
            int32_t b, int32_t c);
void pp_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name,
            int32_t b, int32_t c);
void pp_rvec(Talvex_Model_Info& tmi, const Rvec& v, int32_t b, int32_t c);

// Positions 1..n.
void ps_int(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
            int32_t n);
void ps_log(Talvex_Model_Info& tmi, const LogView& a, std::string_view name,
            int32_t n);
void ps_int_name(Talvex_Model_Info& tmi, const IView& a, std::string_view name,
                 int32_t n, const char* const* table, int32_t low,
                 int32_t high);
void ps_ivec(Talvex_Model_Info& tmi, const Ivec& v, int32_t n);
void ps_rvec(Talvex_Model_Info& tmi, const Rvec& v, int32_t n);

// Pairs x(i):v(x(i)), i = 1..n.
void ps_int_ind(Talvex_Model_Info& tmi, const IView& v, std::string_view name,
                const IView& x, int32_t n);
// Pairs x(i):r(x(i)) for every entry of x; an entry outside r is an error.
void pv_rveclist(Talvex_Model_Info& tmi, const Rvec& r, const IView& x);
// Heading, then pairs x(q):r(q), q = p..p+c-1.
void pv_rvecindexed(Talvex_Model_Info& tmi, const Rvec& r, const IView& x,
                    int32_t p, int32_t c);

}  // namespace talvex
