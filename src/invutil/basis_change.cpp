// The record of one basis change and the degenerate-column list.
#include "invutil/basis_change.h"

#include "utilities/output.h"
#include "utilities/clock.h"
#include "utilities/numeric.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace talvex {

namespace {

// Internal-error numbers of recordbasischange.
constexpr int kErrIncomingRange = 987;
constexpr int kErrLeavingRange = 986;
constexpr int kErrLeavingNotBasic = 985;
constexpr int kErrIncomingBasic = 984;
// An entry that does not fit into the degenerate-column list (non-fatal).
constexpr int kErrDegListFull = 988;

// The one Basc value that means basic; recordbasischange takes every other value as nonbasic.
constexpr int32_t kBasic = 2;

// Append (j, factor) to the degenerate-column list; an entry beyond the
// list's storage is refused with a non-fatal internal error.
void adddegenerate(Talvex_Model_Info& tmi, int32_t j, bool at_lower,
                   bool zero_bound) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t n = tim.NumDegVar + 1;
  // Both arrays are written at index n, so both need room. NumDegVar moves only after this test,
  // so a refused entry leaves the list as it was.
  if (n > f.DegCol.size() || n > f.DegBnd.size()) {
    doc_free(tmi, {"AddDegenerate: no room for column", j, " as entry", n,
                   " of DegCol; the entry is refused."});
    tvsyse(tmi, kErrDegListFull, false);
    return;
  }
  tim.NumDegVar = n;
  // The sign carries the bound: column 7 is stored as -7 at its lower bound and as 7 at its upper
  // one, so a reader must drop the sign to get the column.
  f.DegCol(n) = at_lower ? -j : j;
  // With zero_bound no number is drawn, so the shared generator does not advance.
  f.DegBnd(n) = zero_bound ? 0.0 : 1.0 + static_cast<double>(tvrndx(tmi));
  if (tmi.LODEGI >= 2)
    doc_fmt(tmi,
            "('AddDegenerate: Column',i7,' with min=',l2,' becomes degen "
            "no',i7,' bound=',f10.7)",
            {j, at_lower, n, f.DegBnd(n)});
}

}  // namespace

void testdegenerate(Talvex_Model_Info& tmi, const RView& x, int32_t j,
                    bool search, bool zero_bound) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const bool lower = atlower(f, j, x(j));
  const bool upper = atupper(f, j, x(j));
  // With search off nothing is looked up, so the caller must know that j is not listed; otherwise
  // a second entry can be made.
  if (search && tim.NumDegVar >= 1) {
    int32_t found = 0;
    for (int32_t i = 1; i <= tim.NumDegVar; ++i) {
      const int32_t c = f.DegCol(i);
      if (c == j || c == -j) {
        found = i;
        break;
      }
    }
    if (found != 0) {
      if (lower || upper) {
        if (tmi.LODEGI >= 1)
          doc_fmt(tmi,
                  "('TestDegenerate: Column',i7,' is already in DegCol with "
                  "DegBnd=',1p,e20.12)",
                  {j, f.DegBnd(found)});
        return;
      }
      // Fill the hole level by level so that every level keeps its
      // entries below its boundary, then with the last entry.
      int32_t hole = found;
      for (int32_t l = 2; l <= tim.DegLevel; ++l) {
        const int32_t b = f.DegStack(l);
        if (b > hole) {
          f.DegCol(hole) = f.DegCol(b);
          f.DegBnd(hole) = f.DegBnd(b);
          f.DegStack(l) = b - 1;
          hole = b;
        }
      }
      // If the hole is already the last entry, it is copied onto itself and the smaller count
      // drops it. Removal reorders entries, so a position in DegCol must not be kept across a
      // call.
      f.DegCol(hole) = f.DegCol(tim.NumDegVar);
      f.DegBnd(hole) = f.DegBnd(tim.NumDegVar);
      tim.NumDegVar -= 1;
      if (tmi.LODEGI >= 1)
        doc_fmt(tmi, "('TestDegenerate: Column',i7,' removed from DegCol.')",
                {j});
      return;
    }
  }
  // The two tests are independent: a column at both bounds gets two entries, -j and then j, and
  // one off both bounds gets none.
  if (lower) adddegenerate(tmi, j, true, zero_bound);
  if (upper) adddegenerate(tmi, j, false, zero_bound);
}

void turnoff_degeneracy(Talvex_Model_Info& tmi) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  tim.DegLevel = 1;
  tim.NumDegIter = 0;
  // The zero count alone empties the list, since testdegenerate reads entries only up to
  // NumDegVar; the old values stay in storage.
  tim.NumDegVar = 0;
  tim.Degenerate = 0;
  tim.DegenMtd = 0;
  if (tim.NewBasis == 0) tim.Tol_Piv_Deg = 0.0;
  // The levels are added, so two of them at 1 bring the message just as one at 2 does.
  if (sum64({tmi.LOINVL, tmi.LODEGI, tmi.LOSTPM}) >= 2) {
    if (tim.NewBasis != 0)
      doc_free(tmi, {"Turnoff_Degeneracy with NewBasis=T. Tol_Piv_Deg kept at",
                     tim.Tol_Piv_Deg});
    else
      doc_free(tmi,
               {"Turnoff_Degeneracy with NewBasis=F. Tol_Piv_Deg set to zero."});
  }
}

void recordbasischange(Talvex_Model_Info& tmi, int32_t incoming,
                       int32_t leaving) {
  Talvex_Internal_Model& tim = *tmi.TIM;
  Talvex_Internal_Model_F& f = *tmi.TIM_F;
  const int32_t tot = tim.TotCol;
  if (incoming < 1 || incoming > tot) {
    doc_free(tmi, {"** Error in RecordBasisChange. Entering column", incoming,
                   " is out of range."});
    tvsyse(tmi, kErrIncomingRange, true);
    return;
  }
  if (leaving < 1 || leaving > tot) {
    doc_free(tmi, {"** Error in RecordBasisChange. Leaving column", leaving,
                   " is out of range."});
    tvsyse(tmi, kErrLeavingRange, true);
    return;
  }
  // The range tests come first because Basc is indexed with both numbers. The same column passed
  // twice is refused either way: a nonbasic one fails here, a basic one at the next test.
  if (f.Basc(leaving) != kBasic) {
    doc_free(tmi, {"** Error in RecordBasisChange. Leaving column", leaving,
                   " has Basc=", f.Basc(leaving)});
    tvsyse(tmi, kErrLeavingNotBasic, true);
    return;
  }
  if (f.Basc(incoming) == kBasic) {
    doc_free(tmi, {"** Error in RecordBasisChange. Entering column", incoming,
                   " has Basc=", f.Basc(incoming)});
    tvsyse(tmi, kErrIncomingBasic, true);
    return;
  }
  // All checks precede this first write, so a refused change is never half made. One column enters
  // and one leaves, which keeps the number of basic columns.
  f.Basc(incoming) = kBasic;
  f.Basc(leaving) = 0;
  if (tim.Degenerate != 0) {
    if (tmi.LODEGI >= 1)
      doc_free(tmi,
               {"TestDegenerate called from RecordBasisChange with Incoming=",
                incoming});
    // Only the entering column is tested, at its present value in XSol.
    testdegenerate(tmi, f.XSol, incoming, true, true);
  }
}

}  // namespace talvex
