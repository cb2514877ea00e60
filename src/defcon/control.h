// Control rows and columns: the rows and columns of the internal model whose
// Jacobian entries pass through eliminated defined variables.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// List in IndxSeen the internal columns first..last that control row l has
// once the defined variables are eliminated; their number in NumIndx.
void countcontrolrow(Talvex_Model_Info& tmi, int32_t l, int32_t first,
                     int32_t last);
// Elements (control rows reached) of control column l after elimination,
// and how many of them are nonlinear.
void countcontrolcol(Talvex_Model_Info& tmi, int32_t l, int32_t mode,
                     int32_t& count, int32_t& nonlinear);
// List in IndxSeen the internal rows that control column l reaches through
// the definitions; their number in NumIndx.
void updateconcolstr(Talvex_Model_Info& tmi, int32_t l, int32_t clear,
                     int32_t mode, int32_t absent);
// Values of control row l (user row u) into UpdtCon, by internal column.
void updateconrowval(Talvex_Model_Info& tmi, int32_t l, int32_t u);
// Values of control column l (user column c) into UpdtCon, by internal row.
void updateconcolval(Talvex_Model_Info& tmi, int32_t l, int32_t c,
                     int32_t mode);

}  // namespace talvex
