// The terminations of a model.
#include "optimize/companions.h"

#include "utilities/clock.h"
#include "utilities/tmi.h"

namespace talvex {

void finalsolution(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9842, true);
}

void stopfornan(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9843, true);
}

void discontderiv(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9844, true);
}

void mintolnochng(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9845, true);
}

void slowconvergence(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9846, true);
}

void tvfins(Talvex_Model_Info& tmi) {
  tvsyse(tmi, 9847, true);
}

}  // namespace talvex
