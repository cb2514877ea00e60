// The change of the reduced gradient along a direction: Hessian-vector
// products of every Hessian type, reduced to the superbasic positions.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// Dhes(1..count) := the reduced Hessian product for the first count
// positions of Rgfr; nodrgr := 1 when no second-order information could be
// obtained. work grows by the elements handled.
void delrgra(Talvex_Model_Info& tmi, int32_t& nodrgr, int32_t count,
             int64_t& work);
// TUM%Hv := H TUM%Delx from the stored Hessian in the storage form HesType;
// work grows by the elements handled. Forms 5, 9 and unknown codes are
// internal error 95111.
void hes_vect(Talvex_Model_Info& tmi, int64_t& work);

}  // namespace talvex
