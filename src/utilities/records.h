// The seven model records and their companions.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_User_Model {
  int32_t NumVar = 0, NumCon = 0, NumNz = 0, NumNlNz = 0;
  int32_t NumVarCon = 0;  // NumVar + NumCon
  int32_t NumHess = 0;
  int32_t LinearModel = 0;
  int32_t ObjRow = 0;   // objective row, 0: none
  int32_t ObjCol = 0;   // objective column (the row's slack for a row)
  int32_t NegDir = 0;   // negated optimisation direction
  int32_t HesType = 0;
  int32_t ModSta = 0, SolSta = 0;
};
struct Talvex_Internal_Model {
  int32_t Model_Type = 0;
  double MaxJacLastEval = 0.0, MaxJacLastScaling = 0.0;
};
struct Talvex_Preproc_Info { int32_t Return_Code = 0; };
struct Talvex_LUFactor { int32_t LFileUsed = 0; };
struct Talvex_Internal_Inversion {
  int32_t MarkLow = 0, MarkHigh = 0, MarkBad = 0;
};
struct Talvex_DefPost_Data { int8_t DPActive = 0; };
struct Talvex_Bending_Info { int32_t Unused = 0; };
struct Talvex_User_Model_F {};
struct Talvex_Internal_Model_F {};
struct Talvex_LUFactor_F {};
struct Talvex_Internal_Invers_F {};
struct Talvex_Preproc_Info_F {};
struct Talvex_DefPost_Data_F {};
struct Talvex_Bending_Info_F {};

}  // namespace talvex
