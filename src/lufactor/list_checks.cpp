// Debug self-checks of the work lists of the bump: lengths, file-order
// spans, pending elements of short rows and columns, column maxima, the
// count and Markowitz lists and the Markowitz counts. They change nothing
// but the mark array HelpI; a violation ends in a fatal internal error.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lufactor/bump_internal.h"
#include "lufactor/bump_services.h"
#include "utilities/dumps.h"

namespace talvex {

using namespace bumpdetail;

namespace {

constexpr const char* kTml = "Test_Markowitz_Lists: ";

// Both ends are inclusive, so piv equal to n leaves one active position, and piv equal to n + 1
// leaves none.
bool active(int32_t pos, int32_t piv, int32_t n) {
  return pos >= piv && pos <= n;
}

// One walk of a list for test_markowitz_lists.
struct ListWalk {
  bool rows;              // a row list (Nxtr, Prvr), else a column list
  int32_t head;           // first entry
  // The head has no predecessor, so its back link holds the negated key of its list: -7 for the
  // list of key 7, and 0 for the lists of empty rows or columns. The single list of marked rows
  // uses -1.
  int32_t marker;         // expected back link of the head
  const char* pos_label;  // prefix of the position test for rows
  int32_t self_length;    // > 0: the key named by a self-reference (walk R)
};

// One checker serves all lists of a test_markowitz_lists call. Its count and the marks in HelpI
// carry over from walk to walk, which is how an entry sitting in two different lists is found, not
// just one met twice in the same list. The caller resets both between columns and rows.
class ListChecker {
 public:
  ListChecker(Talvex_Model_Info& tmi, const BumpState& bs)
      : tmi_(tmi), bs_(bs), n_(tmi.TIM->NumRow), help_(tmi.TIM_F->HelpI) {}

  // Walk one list; `requirements(e)` checks an entry and returns false on a
  // violation. Returns false when anything was reported.
  template <class Req>
  bool walk(const ListWalk& lw, Req requirements, const char* head_text,
            int32_t head_key, const char* marker_text, bool& ended) {
    Talvex_Internal_Invers_F& wf = *tmi_.IIN_F;
    const IView& nxt = lw.rows ? wf.Nxtr : wf.Nxtc;
    const IView& prv = lw.rows ? wf.Prvr : wf.Prvc;
    // Set to true where the walk stops before the natural end of the list: a bad head, a repeated
    // entry, or a link that is out of range or points to itself. An empty list returns true with
    // this flag false.
    ended = false;
    if (lw.head == 0) return true;
    bool ok = true;
    if (lw.head < 1 || lw.head > n_) {
      // A negative head_key means the list has no key, as for the zero lists and the marked rows.
      // The text then already ends in an equals sign and the head value follows it directly.
      if (head_key >= 0) {
        doc_free(tmi_, {kTml, head_text, head_key, ")=", lw.head,
                        " is out of range."});
      } else {
        doc_free(tmi_, {kTml, head_text, lw.head, " is out of range."});
      }
      ended = true;
      return false;
    }
    // A wrong back link at the head is reported but does not stop the walk, since the forward
    // links alone drive it.
    if (prv(lw.head) != lw.marker) {
      marker_line(lw, prv(lw.head), marker_text, head_key);
      ok = false;
    }
    // The walk ends even on a damaged list. Every visited entry is marked and a marked entry stops
    // the loop, so a cycle costs at most one extra visit. With 3 -> 5 -> 3 the second visit to 3
    // finds its mark, reports it and breaks.
    for (int32_t e = lw.head; e != 0;) {
      // Counted before the repetition test, so a repeated entry counts twice and also upsets the
      // totals compared by the caller.
      count += 1;
      const bool repeated = help_(e) != 0;
      if (repeated) {
        doc_free(tmi_, {kTml, lw.rows ? "Row" : "Column", e,
                        " appears more than once in the lists."});
        ok = false;
      }
      help_(e) = 1;
      // Run for a repeated entry too, because its length or key may show which of the two lists is
      // the wrong one.
      if (!requirements(e)) ok = false;
      if (repeated) {
        ended = true;
        break;
      }
      const int32_t next = nxt(e);
      if (next == 0) break;
      const char* link = lw.rows ? "IIN_F%Nxtr(" : "IIN_F%Nxtc(";
      // The link must be proven to lie in 1..n before it is used as an index into the back links
      // and HelpI below.
      if (next < 1 || next > n_) {
        doc_free(tmi_, {kTml, link, e, ")=", next, " is out of range."});
        ended = true;
        return false;
      }
      // A self-link would also be caught as a repetition on the next pass; testing it here gives
      // the more precise message and, for row lists by length, the length concerned.
      if (next == e) {
        if (lw.self_length > 0) {
          doc_free(tmi_, {kTml, link, e, ")=", next,
                          " points to itselt. Length=", lw.self_length});
        } else {
          doc_free(tmi_, {kTml, link, e, ")=", next, " points to itselt"});
        }
        ended = true;
        return false;
      }
      // Forward and back links must mirror each other: if 4 links to 9, the back link of 9 has to
      // be 4. A mismatch is reported and the walk goes on along the forward links.
      if (prv(next) != e) {
        doc_free(tmi_, {kTml, lw.rows ? "IIN_F%Prvr(" : "IIN_F%Prvc(", next,
                        ")=", prv(next), " but ", link, e, ")=", next});
        ok = false;
      }
      e = next;
    }
    return ok;
  }

  // The position test of an entry.
  bool position_ok(bool rows, int32_t e, const char* label) {
    const int32_t pos = rows ? tmi_.TIM_F->Rotn(e) : tmi_.TIM_F->Cotn(e);
    if (active(pos, bs_.Piv_Indx, n_)) return true;
    if (rows) {
      doc_free(tmi_, {kTml, label, "TIM_F%Rotn(", e, ")=", pos,
                      " is not between", bs_.Piv_Indx, " and", n_});
    } else {
      doc_free(tmi_, {kTml, "TIM_F%Cotn(", e, ")=", pos, " is not between",
                      bs_.Piv_Indx, " and", n_});
    }
    return false;
  }

  // Runs on over successive walks. The caller either takes a difference of two readings, as for
  // the M-lists, or sets it to zero before a new group.
  int64_t count = 0;

 private:
  // The wrong back link of a head; keyed lists name their key at the end.
  void marker_line(const ListWalk& lw, int32_t value, const char* text,
                   int32_t key) {
    const char* lead = lw.rows ? "IIN_F%Prvr(" : "First IIN_F%Prvc(";
    if (key >= 0) {
      doc_free(tmi_, {kTml, lead, lw.head, ")=", value, text, key});
    } else {
      doc_free(tmi_, {kTml, lead, lw.head, ")=", value, text});
    }
  }

  Talvex_Model_Info& tmi_;
  const BumpState& bs_;
  int32_t n_;
  IView& help_;
};

}  // namespace

// Only the sign of the lengths is tested, and only for rows and columns at active positions. All
// violations are listed before the index arrays are dumped once and the error is raised.
void Test_Length_Counts(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Model_F& mf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  bool bad = false;
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    if (lf.Rlen(mf.Rnto(k)) >= 0) continue;
    doc_free(tmi,
             {"Test_Length_Counts: Error in row count in row", mf.Rnto(k)});
    doc_free(tmi, {"Current indx=", bs.Piv_Indx, " i=", k});
    bad = true;
  }
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    if (lf.Clen(mf.Cnto(k)) >= 0) continue;
    doc_free(tmi,
             {"Test_Length_Counts: Error in col count in col", mf.Cnto(k)});
    doc_free(tmi, {"Current indx=", bs.Piv_Indx, " i=", k});
    bad = true;
  }
  if (!bad) return;
  pv_int(tmi, mf.Rnto, "TIM_F%Rnto");
  pv_int(tmi, lf.Rlen, "LUF_F%Rlen");
  pv_int(tmi, mf.Cnto, "TIM_F%Cnto");
  pv_int(tmi, lf.Clen, "LUF_F%Clen");
  fail(tmi, 137);
}

// Rpnx and Cpnx link each row or column to its successor in file order. Following these links from
// the active positions checks that no span runs into the start of the next; the start position
// comes in as an argument instead of being read from the bump state.
void test_length_lists(Talvex_Model_Info& tmi, BumpState&, int32_t piv_indx) {
  if (tmi.StopLevel != 0) return;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  Talvex_Internal_Model_F& mf = *tmi.TIM_F;
  const int32_t n = tmi.TIM->NumRow;
  bool bad = false;
  for (int32_t k = piv_indx; k <= n; ++k) {
    const int32_t r = mf.Rnto(k);
    const int32_t next = wf.Rpnx(r);
    if (next < 0) {
      doc_free(tmi,
               {"Test_Length_Lists: Error in Rpnx in row=", r, " Next=", next});
    } else if (next > 0 && next <= n &&
               lf.Rstr(next) < lf.Rstr(r) + lf.Rlen(r)) {
      doc_free(tmi, {"Test_Length_Lists: Error in Rstr/Rlen in row", r,
                     " Rstr=", lf.Rstr(r), " Rlen=", lf.Rlen(r)});
      doc_free(tmi, {"Next=", next, " Rstr(Next)=", lf.Rstr(next)});
    } else {
      continue;
    }
    doc_free(tmi, {"Current indx=", piv_indx, " i=", k});
    bad = true;
  }
  if (bad) {
    pv_int(tmi, mf.Rnto, "TIM_F%Rnto");
    pv_int(tmi, lf.Rlen, "LUF_F%Rlen");
    pv_int(tmi, wf.Rpnx, "IIN_F%Rpnx");
    fail(tmi, 20050);
  }
  // Cleared so that the column dump and its error code depend on the columns alone. Unlike the row
  // loop, this one also rejects a negative length, and does so first, because the span test relies
  // on it.
  bad = false;
  for (int32_t k = piv_indx; k <= n; ++k) {
    const int32_t c = mf.Cnto(k);
    const int32_t next = wf.Cpnx(c);
    if (lf.Clen(c) < 0) {
      doc_free(tmi, {"Test_Length_Lists: Error in col count in col", c});
    } else if (next < 0) {
      doc_free(tmi,
               {"Test_Length_Lists: Error in Cpnx in col=", c, " Next=", next});
    } else if (next > 0 && next <= n &&
               lf.Cstr(next) < lf.Cstr(c) + lf.Clen(c)) {
      doc_free(tmi, {"Test_Length_Lists: Error in Cstr/Clen in col", c,
                     " Cstr=", lf.Cstr(c), " Clen=", lf.Clen(c)});
      doc_free(tmi, {"Next=", next, " Cstr(Next)=", lf.Cstr(next)});
    } else {
      continue;
    }
    doc_free(tmi, {"Current indx=", piv_indx, " i=", k});
    bad = true;
  }
  if (!bad) return;
  pv_int(tmi, mf.Cnto, "TIM_F%Cnto");
  pv_int(tmi, lf.Clen, "LUF_F%Clen");
  pv_int(tmi, wf.Cpnx, "IIN_F%Cpnx");
  fail(tmi, 20060);
}

// Rows and columns in the lists for lengths below Length_Lim may not have a positive Mrex or Mcex.
// The first such entry raises the error at once, without collecting others.
void Test_Mrex_Mcex(Talvex_Model_Info& tmi, BumpState& bs) {
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t top = std::min(n, bs.Length_Lim - 1);
  for (int32_t c = 1; c <= top; ++c) {
    int32_t steps = 0;
    // The step counter bounds the walk to n entries, so a cycle in the links cannot hang the
    // check. A link outside 1..n simply ends the walk; reporting broken links is the work of
    // test_markowitz_lists.
    for (int32_t j = wf.Stcc(c); j > 0 && j <= n && steps++ < n;
         j = wf.Nxtc(j)) {
      if (wf.Mcex(j) <= 0) continue;
      doc_free(tmi, {"Icol=", j, " in C-list", c, ", Clen=", lf.Clen(j),
                     " and Mcex=", wf.Mcex(j)});
      fail(tmi, 22100);
    }
    steps = 0;
    for (int32_t i = wf.Stcr(c); i > 0 && i <= n && steps++ < n;
         i = wf.Nxtr(i)) {
      if (wf.Mrex(i) <= 0) continue;
      doc_free(tmi, {"Irow=", i, " in C-list", c, ", Rlen=", lf.Rlen(i),
                     " and Mrex=", wf.Mrex(i)});
      fail(tmi, 22101);
    }
  }
}

// A column with Clok set promises that Clmx can be used as its largest absolute value. The promise
// is tested by recomputing that maximum from the column's elements, and by requiring that Mcex is
// zero.
void test_clmx(Talvex_Model_Info& tmi, BumpState& bs) {
  if (tmi.StopLevel != 0) return;
  const Talvex_LUFactor& lu = *tmi.LUF;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const RView& amat = tmi.TIM_F->AUrmat;
  const int32_t n = tmi.TIM->NumRow;
  bool header[2] = {false, false};
  bool first_stale = true;
  // The two kinds of error, pending elements (0) and a stale maximum (1), each print this heading
  // once, ahead of their first message.
  auto head = [&](int kind) {
    if (header[kind]) return;
    header[kind] = true;
    doc_free(tmi, {"**Error in Clmx. NumVTria+1=", lu.NumTria + 1,
                   " Piv_Indx=", bs.Piv_Indx, " and NumRow=", n});
    doc_free(tmi,
             {"RowFileUsed=", lu.RowFileUsed, " ColFileUsed=", lu.ColFileUsed,
              " U_elefirst=", lu.U_elefirst, " and Size(Ir)=", lf.Ir.n});
  };
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    const int32_t c = tmi.TIM_F->Cnto(k);
    if (wf.Clok(c) == 0) continue;
    if (wf.Mcex(c) != 0) {
      head(0);
      doc_free(tmi, {"IIN_F%Clok(", c, ")=", true, " but mcex=", wf.Mcex(c),
                     " is not zero."});
    }
    const int32_t s = lf.Cstr(c);
    // The last index is inclusive, so an empty column gives e = s - 1, the loop does not run and
    // amax stays 0.
    const int32_t e = s + lf.Clen(c) - 1;
    double amax = 0.0;
    for (int32_t p = s; p <= e; ++p) amax = std::max(amax, std::fabs(amat(p)));
    // NearOne leaves room for rounding. If it were 0.999, a stored 2.0 would accept a recomputed
    // maximum down to 1.998. A column whose real maximum does not exceed RTPIVA is not reported.
    if (amax < wf.Clmx(c) * tmi.NearOne && amax > tmi.RTPIVA) {
      head(1);
      doc_free(tmi, {"Clmx(", c, ")=", wf.Clmx(c), " Amax=", amax});
      // Only the first stale column is printed element by element, which keeps the output short
      // when many columns are affected.
      if (first_stale) {
        first_stale = false;
        doc_free(tmi, {"First column with errors: Istr=", s, " Iend=", e});
        for (int32_t p = s; p <= e; ++p)
          doc_free(tmi, {"I=", p, " Amat=", amat(p), " Row=", lf.Ir(p)});
      }
    }
  }
  if (header[0] || header[1]) fail(tmi, 138);
}

// Columns are checked first, then rows, each in the same order: marked lists, lists by length, the
// zero list, then a comparison with the permutation. Together these show that each active row or
// column is in exactly one list and that the others are in none. A column error returns before the
// rows are looked at.
void test_markowitz_lists(Talvex_Model_Info& tmi, BumpState& bs) {
  if (tmi.StopLevel != 0) return;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  Talvex_Internal_Model_F& mf = *tmi.TIM_F;
  const Talvex_Internal_Inversion& w = *tmi.IIN;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t piv = bs.Piv_Indx;
  IView& help = mf.HelpI;

  bool dirty = false;
  // The marks must start at zero, since a leftover value would make a correctly linked entry look
  // like a repetition.
  for (int32_t k = 1; k <= n; ++k) {
    if (help(k) == 0) continue;
    doc_free(tmi, {"HelpI(", k, ")=", help(k)});
    dirty = true;
  }
  if (dirty) {
    doc_free(tmi, {"Error in HelpI before calling Test_Markowitz_Lists."});
    fail(tmi, 300);
    return;
  }

  // ---- columns
  ListChecker chk(tmi, bs);
  bool bad = false;
  bool ended = false;
  // In semi-dense mode the M-lists are not examined, and the Mact test in the lists by length is
  // skipped as well.
  if (!bs.Semi_Dense) {
    bool heads_ok = true;
    // Min_M_InList, like the two minima below, is a lower bound for the first non-empty list. A
    // head below it would be missed by a search that starts at the bound. The upper limit Stmc.n +
    // 1 keeps the index inside the array.
    for (int32_t m = 1; m < std::min(bs.Min_M_InList, wf.Stmc.n + 1); ++m) {
      if (wf.Stmc(m) == 0) continue;
      doc_free(tmi, {kTml, "Stmc(", m, ")=", wf.Stmc(m),
                     " should be zero for m < Min_M_InList=", bs.Min_M_InList});
      heads_ok = false;
    }
    for (int32_t i = 1; i < std::min(bs.MIN_CC_List, wf.Stcc.n + 1); ++i) {
      if (wf.Stcc(i) == 0) continue;
      doc_free(tmi, {kTml, "IIN_F%Stcc(", i, ")=", wf.Stcc(i),
                     " should be zero for i < MIN_CC_List=", bs.MIN_CC_List});
      heads_ok = false;
    }
    for (int32_t i = 1; i < std::min(bs.MIN_RC_List, wf.Stcr.n + 1); ++i) {
      if (wf.Stcr(i) == 0) continue;
      doc_free(tmi, {kTml, "IIN_F%Stcr(", i, ")=", wf.Stcr(i),
                     " should be zero for i < MIN_RC_List=", bs.MIN_RC_List});
      heads_ok = false;
    }
    if (!heads_ok) bad = true;
    const int64_t before = chk.count;
    // With a wrong head no M-list is walked, so the number found is 0 and the comparison with
    // Count_Mark_Col may add a follow-up message.
    if (heads_ok) {
      for (int32_t m = std::max(bs.Min_M_InList, 1);
           m <= std::min(w.MarkBad, wf.Stmc.n); ++m) {
        auto req = [&](int32_t j) {
          bool ok = true;
          // The key of the list and the Mact of its columns must agree; a column whose Mact
          // changed without being relinked shows up here.
          if (wf.Mact(j) != m) {
            doc_free(tmi, {kTml, "IIN_F%Mact(", j, ")=", wf.Mact(j),
                           " was expected to be", m});
            ok = false;
          }
          if (!chk.position_ok(false, j, "")) ok = false;
          if (lf.Clen(j) < 2) {
            doc_free(tmi, {kTml, "LUF_F%Clen(", j, ")=", lf.Clen(j),
                           " in M-column with Mact=", m,
                           " should be greater than 1."});
            ok = false;
          }
          return ok;
        };
        const ListWalk lw{false, wf.Stmc(m), -m, "", 0};
        if (!chk.walk(lw, req, "Stmc(", m, " in M-list should be -M=", ended)) {
          bad = true;
          break;
        }
      }
    }
    if (chk.count - before != bs.Count_Mark_Col) {
      doc_free(tmi, {kTml, "Count_Mark_Col=", bs.Count_Mark_Col, " but",
                     chk.count - before, " columns found in M-lists."});
      bad = true;
    }
  }
  for (int32_t c = 1; c <= std::min(n, wf.Stcc.n); ++c) {
    auto req = [&](int32_t j) {
      bool ok = true;
      if (lf.Clen(j) != c) {
        doc_free(tmi, {kTml, "LUF_F%Clen(", j, ")=", lf.Clen(j),
                       " was expected to be", c});
        ok = false;
      }
      if (!bs.Semi_Dense && wf.Mact(j) != 0) {
        doc_free(tmi, {kTml, "IIN_F%Mact(", j, ")=", wf.Mact(j),
                       " was expected to be 0."});
        ok = false;
      }
      // The position test stands first so that it runs, and prints its message, even when an
      // earlier test has already failed.
      return chk.position_ok(false, j, "") && ok;
    };
    const ListWalk lw{false, wf.Stcc(c), -c, "", 0};
    if (!chk.walk(lw, req, "IIN_F%Stcc(", c, " in C-list should be -C=", ended))
      bad = true;
    // Only a head outside 1..n gives up the remaining lengths. After a cycle or a bad inner link
    // the next list is still walked.
    if (ended && (lw.head < 1 || lw.head > n)) break;
  }
  {
    auto req = [&](int32_t j) {
      bool ok = true;
      if (lf.Clen(j) != 0) {
        doc_free(tmi, {kTml, "LUF_F%Clen(", j, ")=", lf.Clen(j),
                       " was expected to be 0"});
        ok = false;
      }
      if (!bs.Semi_Dense && wf.Mact(j) != 0) {
        doc_free(tmi, {kTml, "IIN_F%Mact(", j, ")=", wf.Mact(j),
                       " was expected to be 0."});
        ok = false;
      }
      if (wf.Mcex(j) != 0) {
        doc_free(tmi, {kTml, "IIN_F%Mcex(", j, ")=", wf.Mcex(j),
                       " was expected to be 0."});
        ok = false;
      }
      return chk.position_ok(false, j, "") && ok;
    };
    // The back link expected here is 0, which fits the pattern of the negated length for columns
    // of length 0.
    const ListWalk lw{false, bs.Ptr_Zero_Cols, 0, "", 0};
    if (!chk.walk(lw, req, "Ptr_Zero_Cols=", -1, " in zero-list is not zero.",
                  ended))
      bad = true;
  }
  // Inactive columns must be fully unlinked. The mark shows whether a walk reached one, while the
  // two link tests also find stale links in a column that no list leads to.
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t pos = mf.Cotn(j);
    if (active(pos, piv, n)) continue;
    auto second = [&]() {
      doc_free(tmi,
               {"        but not between Piv_Indx=", piv, " and NumRow=", n});
    };
    if (help(j) != 0) {
      doc_free(tmi, {kTml, "Column", j, " with Cotn=", pos, " was in list"});
      second();
      bad = true;
    }
    if (wf.Nxtc(j) != 0) {
      doc_free(tmi, {kTml, "Column", j, " with Cotn=", pos,
                     " has Nxtc=", wf.Nxtc(j)});
      second();
      bad = true;
    }
    if (wf.Prvc(j) != 0) {
      doc_free(tmi, {kTml, "Column", j, " with Cotn=", pos,
                     " has Prvc=", wf.Prvc(j)});
      second();
      bad = true;
    }
  }
  // The reverse direction: a column at an active position that carries no mark was reached by no
  // walk.
  for (int32_t k = piv; k <= n; ++k) {
    const int32_t j = mf.Cnto(k);
    if (help(j) != 0) continue;
    doc_free(tmi,
             {kTml, "Column", j, " = TIM_F%Cnto(", k, ") was not in list"});
    doc_free(tmi,
             {"        but indx is between Piv_Indx=", piv, " and NumRow=", n});
    doc_free(tmi, {"        Clen=", lf.Clen(j), " Mact=", wf.Mact(j),
                   " and Mcex=", wf.Mcex(j)});
    bad = true;
  }
  // With n = 10 and piv = 4 the active positions are 4 to 10, so 7 entries are expected. The same
  // number applies to the rows.
  const int64_t expected = static_cast<int64_t>(n) - piv + 1;
  if (chk.count != expected) {
    doc_free(tmi, {kTml, "Number of columns in lists was", chk.count,
                   " Expected Number=", expected});
    bad = true;
  }
  if (bad) {
    doc_free(tmi, {"Test_Markowitz_Lists. Piv_Indx=", piv, " and NumRow=", n});
    fail(tmi, 303);
    return;
  }
  // Rows and columns share the index range 1..n and this one mark array. Without the reset, the
  // rows would be reported as repeated as soon as their numbers matched listed columns.
  for (int32_t k = 1; k <= n; ++k) help(k) = 0;

  // ---- rows
  chk.count = 0;
  // Marked rows form one single list, whatever their Mrow value, whereas marked columns have one
  // list for each key. The head's back link of -1 equals that of the list for length 1, so Mrow is
  // what tells the two apart.
  if (!bs.Semi_Dense) {
    auto req = [&](int32_t i) {
      bool ok = true;
      if (wf.Mrow(i) == 0) {
        doc_free(tmi, {kTml, "IIN_F%Mrow(", i, ")=", wf.Mrow(i), " is zero."});
        ok = false;
      }
      if (!chk.position_ok(true, i, "A: ")) ok = false;
      if (lf.Rlen(i) < 2) {
        doc_free(tmi, {kTml, "LUF_F%Rlen(", i, ")=", lf.Rlen(i),
                       " in M-row should be greater than 1"});
        ok = false;
      }
      return ok;
    };
    const ListWalk lw{true, bs.Ptr_M_Rows, -1, "A: ", 0};
    if (!chk.walk(lw, req, "Ptr_M_Rows=", -1, "", ended)) bad = true;
    if (chk.count != bs.Count_Mark_Row) {
      doc_free(tmi, {kTml, "COUNT_MARK_ROW=", bs.Count_Mark_Row, " but",
                     chk.count, " rows found in list of scanned rows."});
      bad = true;
    }
  }
  // The length is passed on as self_length too, so that a row linked to itself is reported
  // together with the list it was found in.
  for (int32_t c = 1; c <= std::min(n, wf.Stcr.n); ++c) {
    auto req = [&](int32_t i) {
      bool ok = true;
      if (lf.Rlen(i) != c) {
        doc_free(tmi, {kTml, "LUF_F%Rlen(", i, ")=", lf.Rlen(i),
                       " was expected to be", c, " Prv=", wf.Prvr(i),
                       " Nxt=", wf.Nxtr(i)});
        ok = false;
      }
      if (!bs.Semi_Dense && wf.Mrow(i) != 0) {
        doc_free(tmi, {kTml, "IIN_F%Mrow(", i, ")=", wf.Mrow(i),
                       " was expected to be 0. Prv=", wf.Prvr(i),
                       " Nxt=", wf.Nxtr(i)});
        ok = false;
      }
      return chk.position_ok(true, i, "B: ") && ok;
    };
    const ListWalk lw{true, wf.Stcr(c), -c, "B: ", c};
    if (!chk.walk(lw, req, "IIN_F%Stcr(", c,
                  " is not -length. Should be first row with length=", ended))
      bad = true;
  }
  {
    auto req = [&](int32_t i) {
      bool ok = true;
      if (lf.Rlen(i) != 0) {
        doc_free(tmi, {kTml, "LUF_F%Rlen(", i, ")=", lf.Rlen(i),
                       " was expected to be 0"});
        ok = false;
      }
      // Tested in semi-dense mode as well, unlike the Mrow test in the lists by length.
      if (wf.Mrow(i) != 0) {
        doc_free(tmi, {kTml, "IIN_F%Mrow(", i, ")=", wf.Mrow(i),
                       " was expected to be 0."});
        ok = false;
      }
      return chk.position_ok(true, i, "C: ") && ok;
    };
    const ListWalk lw{true, bs.Ptr_Zero_Rows, 0, "C: ", 0};
    if (!chk.walk(lw, req, "Ptr_Zero_Rows=", -1, " is not zero.", ended))
      bad = true;
  }
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t pos = mf.Rotn(i);
    if (active(pos, piv, n)) continue;
    auto second = [&]() {
      doc_free(tmi, {"        but indx is not between Piv_Indx=", piv,
                     " and NumRow=", n});
    };
    if (help(i) != 0) {
      doc_free(tmi, {kTml, "Row", i, " with Rotn=", pos, " was in list"});
      second();
      bad = true;
    }
    if (wf.Nxtr(i) != 0) {
      doc_free(tmi,
               {kTml, "Row", i, " with Rotn=", pos, " has Nxtr=", wf.Nxtr(i)});
      second();
      bad = true;
    }
    if (wf.Prvr(i) != 0) {
      doc_free(tmi,
               {kTml, "Row", i, " with Rotn=", pos, " has Prvr=", wf.Prvr(i)});
      second();
      bad = true;
    }
  }
  for (int32_t k = piv; k <= n; ++k) {
    const int32_t i = mf.Rnto(k);
    if (help(i) != 0) continue;
    doc_free(tmi,
             {kTml, "Row", i, " = TIM_F%Rnto(", k, ") was not in any list"});
    doc_free(tmi,
             {"        but indx is between Piv_Indx=", piv, " and NumRow=", n});
    doc_free(tmi, {"        Nxtr=", wf.Nxtr(i), " and Prvr=", wf.Prvr(i)});
    doc_free(tmi, {"        Mrow=", wf.Mrow(i), " and Mrex=", wf.Mrex(i)});
    doc_free(tmi, {"        Rstr=", lf.Rstr(i), " and Rlen=", lf.Rlen(i),
                   " U_elefirst =", tmi.LUF->U_elefirst});
    bad = true;
  }
  if (chk.count != expected) {
    doc_free(tmi, {kTml, "Number of rows in lists was", chk.count,
                   " but Piv_Indx=", piv, " and NumRow=", n});
    bad = true;
  }
  if (bad) {
    doc_free(tmi, {"Test_Markowitz_Lists. Piv_Indx=", piv, ", Numrow=", n,
                   " and block size=", expected});
    fail(tmi, 301);
    return;
  }
  // Leaves the mark array at zero, which the next call requires at its start.
  for (int32_t k = 1; k <= n; ++k) help(k) = 0;
}

void test_markowitz_counts(Talvex_Model_Info& tmi, BumpState& bs) {
  if (tmi.StopLevel != 0 || bs.Semi_Dense) return;
  Talvex_LUFactor_F& lf = *tmi.LUF_F;
  Talvex_Internal_Invers_F& wf = *tmi.IIN_F;
  const int32_t n = tmi.TIM->NumRow;
  const int32_t large = tmi.IIN->MarkLarge;
  bool bad = false;
  // Prints the bump limits before the first error only, and records that an error occurred; the
  // caller's loop goes on, so all columns are reported before the run is stopped.
  auto error_line = [&](std::initializer_list<FmtArg> items) {
    if (!bad)
      doc_free(tmi,
               {"Test_Markowitz_Counts: Blkstr=", bs.Piv_Indx, " Blkend=", n});
    bad = true;
    doc_free(tmi, items);
  };
  // A key below MarkLarge is a multiple of Clen - 1; a column of fewer
  // than two elements has no such key at all.
  auto multiple = [&](int32_t j, int32_t v, const char* what) {
    // A Markowitz count is (row length - 1) * (column length - 1). For a column of 4 elements c1
    // is 3: a key of 6 fits a row of 3 elements, while 7 fits none. The test for c1 < 1 also
    // avoids a division by zero.
    const int32_t c1 = lf.Clen(j) - 1;
    if (c1 < 1) {
      error_line({"Column", j, what, v, " but clen-1=", c1,
                  " leaves no Markowitz count"});
    } else if (v % c1 != 0) {
      error_line(
          {"Column", j, what, v, " which is not a multiple of clen-1=", c1});
    }
  };
  for (int32_t k = bs.Piv_Indx; k <= n; ++k) {
    const int32_t j = tmi.TIM_F->Cnto(k);
    const int32_t mact = wf.Mact(j);
    const int32_t mlow = wf.Mlow(j);
    // Mact and Mlow have to be set and cleared together, so one being positive while the other is
    // zero is an error.
    if ((mact > 0 && mlow == 0) || (mlow > 0 && mact == 0))
      error_line(
          {"Column", j, " (new=", k, ") has Mact=", mact, " and Mlow=", mlow});
    // Values from MarkLarge upwards are exempt, as they need not be a product of lengths.
    if (mact >= 1 && mact < large) {
      multiple(j, mact, " has Mact=");
      // While Clok is not set, both keys must be equal; a difference between them is accepted only
      // for a column with Clok set.
      if (wf.Clok(j) == 0 && mact != mlow) {
        error_line({"Column", j, " (new=", k, ") with Mact,Mlow=", mact, mlow});
        doc_free(tmi, {"  CLok=", false, " but Mact and Mlow are different."});
      }
    }
    if (mlow >= 1 && mlow < large) multiple(j, mlow, " has Mlow=");
  }
  if (bad) fail(tmi, 2035);
}

}  // namespace talvex
