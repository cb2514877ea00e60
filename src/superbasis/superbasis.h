// Superbasic-set services: the candidate list of the SLP pricing.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Empty list: NumCandidates := 0, Lim_Candidates := min(NumCol,
// max(2 NumRow, 2000)), no list in use.
void initcandidatelist(Talvex_Model_Info& tmi);
// Cand_Level := max(MaxRgra / 2, Stol_Opt); move the first qualifying
// nonbasics (in position order, up to Lim_Candidates) to the positions after
// the superbasics in Rgfr/Rgra. Threaded over equal ranges; the result does
// not depend on the thread count.
void createcandidatelist(Talvex_Model_Info& tmi);
// With no superbasics: keep the candidates that still qualify and make the
// one with the largest |Rgra| the single superbasic.
void selectfromcandidatelist(Talvex_Model_Info& tmi);

}  // namespace talvex
