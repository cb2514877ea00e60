// Sections of the presolve row and column orders.
#include "intusr/maps.h"

namespace talvex {

namespace {

// Section of position p of an order: pre-triangular, internal (of the
// model type set up now), definitional, post-triangular, beyond.
std::string_view section_text(int64_t p, int64_t pre, int64_t internal,
                              int64_t defs, int64_t post) {
  if (p <= pre) return "PreTria ";
  if (p <= pre + internal) return "Internal";
  if (p <= pre + internal + defs) return "Defined ";
  if (p <= pre + internal + defs + post) return "PostTria";
  return "Unknown ";
}

}  // namespace

std::string_view rowtype(const Talvex_Model_Info& tmi, int32_t r) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  return section_text(tmi.TPI_F->Row2Order(r), tpi.NumPreRow, tmi.TIM->NumRow,
                      tpi.NumDef, tpi.NumPostRow);
}

std::string_view coltype(const Talvex_Model_Info& tmi, int32_t c) {
  const Talvex_Preproc_Info& tpi = *tmi.TPI;
  return section_text(tmi.TPI_F->Col2Order(c), tpi.NumPreCol, tmi.TIM->NumCol,
                      tpi.NumDef, tpi.NumPostCol);
}

}  // namespace talvex
