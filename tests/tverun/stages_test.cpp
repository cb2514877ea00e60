// The stages the run driver calls as they stand now: the model input up to
// ReadMatrix, and the presolve, definitions, Def/Post data, setup, setdown,
// iteration driver and output that stand in for their subsystems and never
// report a solution they did not find.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defpost/defpost.h"
#include "messages/messages.h"
#include "preproc/preproc.h"
#include "readinput/readinput.h"
#include "tverun/run_bench.h"
#include "tvsetp/tvsetp.h"
#include "utilities/fmt.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "writeoutput/writeoutput.h"

namespace {

using tvrun::Bench;
using namespace talvex;

TEST(RunStages, PresolveResultNames) {
  EXPECT_STREQ(tpi_ret_name(-1), "Unknown                 ");
  EXPECT_STREQ(tpi_ret_name(0), "OK                      ");
  EXPECT_STREQ(tpi_ret_name(3), "Infeasible - NoTraceBck ");
  EXPECT_STREQ(tpi_ret_name(4), "Bad CNS - Feasible      ");
  EXPECT_STREQ(tpi_ret_name(7), "Function Error          ");
  EXPECT_STREQ(tpi_ret_name(8), "Unknown                 ");
  EXPECT_STREQ(tpi_ret_name(-2), "Unknown                 ");
}

TEST(RunStages, SetupRejectsAnIllegalModelType) {
  struct Case {
    int type;
    int intstat;  // after setup, from 18
    int syserr;
  };
  const Case cases[] = {{4, 18, 200}, {0, 18, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Bench b;
    Talvex_Model_Info& t = b.tmi();
    t.IntStat = 18;
    t.TIM->Model_Type = c.type;
    setup(t);
    tvnout(t);
    EXPECT_EQ(t.IntStat, c.intstat);
    EXPECT_EQ(t.Syserr, c.syserr);
    EXPECT_EQ(b.has_doc(" Setup called with an illegal Model_Type=           " +
                        std::to_string(c.type)),
              c.syserr != 0);
  }
}

TEST(RunStages, SetdownEndsTheSubModelAndMarksAFailedLinearFeasibilityModel) {
  struct Case {
    int type, intstat_in, intstat_out;
    bool all_marked;
  };
  const Case cases[] = {
      {1, 18, 18, false}, {1, 3, 19, true}, {1, 4, 19, true},
      {1, 5, 5, true},    {2, 3, 3, false}, {3, 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.intstat_in));
    Bench b;
    Talvex_Model_Info& t = b.tmi();
    t.LinFeasSolved[2] = 1;
    t.IntStat = c.intstat_in;
    t.TIM->Model_Type = c.type;
    setdown(t);
    EXPECT_EQ(t.IntStat, c.intstat_out);
    EXPECT_EQ(t.TIM->PrvMd_Type, c.type);
    EXPECT_EQ(t.TIM->Model_Type, 4);
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(t.LinFeasSolved[k], c.all_marked || k == 2 ? 1 : 0) << k;
  }
}

TEST(RunStages, DefPostDataWithoutDefinitionsAreEmpty) {
  Bench b;
  dp_create(b.tmi());
  EXPECT_EQ(b.tmi().TDP->DPActive, 1);
  EXPECT_EQ(b.tmi().TDP->DPRow, 0);
  EXPECT_EQ(b.tmi().StopLevel, 0);
  EXPECT_EQ(b.tmi().AllocOK, 1);
}

TEST(RunStages, OutputDeliversNothingItDoesNotHave) {
  for (int intstat : {26, 6, 8, 3, 10}) {
    SCOPED_TRACE(intstat);
    Bench b;
    Talvex_Model_Info& t = b.tmi();
    t.IntStat = intstat;
    writeoutput_(t);
    tvnout(t);
    EXPECT_TRUE(b.statuses.empty());
    EXPECT_EQ(t.Delivered, 0);
    EXPECT_EQ(t.TUM->ModSta, 13);
    EXPECT_EQ(t.TUM->SolSta, 13);
    std::vector<std::string> expected;
    if (intstat == 26) {
      Bench r;
      tvnmsg(r.tmi(), 3011, 0.0, 0.0, 0, 0, true, true);
      expected = r.doc;
      EXPECT_FALSE(r.screen.empty());
      EXPECT_EQ(b.screen, r.screen);
    } else if (intstat != 6) {
      // The bench never set up an internal model: there is no point.
      expected = {" WriteOutput: no internal model was built; nothing is "
                  "delivered."};
    }
    EXPECT_EQ(b.doc, expected);
  }
}

// ---- model input

struct Matrix {
  int calls = 0;
  int result = 0;
  // What ReadMatrix found in the arrays before it filled them.
  double lower = 0.0, initial = 1.0, upper = 0.0, value = 0.0;
  int var_status = 0, row_type = 0, row_status = 0, col_start = 0,
      row_index = 0, nl_flag = 0;
  int doc_lines_before = -1;  // documentation lines handed over before the call
};

// ReadMatrix of a 2 x 2 model in the host's numbering: the first column
// holds both rows, the second the second row; element 3 is nonlinear.
int read_matrix(double* lower, double* initial, double* upper, int* vsta,
                int* rtype, double* rhs, int* rsta, int* colsta, int* rowno,
                double* value, int* nlflag, int nv, int nc, int nz,
                void* usrmem) {
  Bench& b = *static_cast<Bench*>(usrmem);
  Matrix& m = *static_cast<Matrix*>(b.extra);
  ++m.calls;
  m.lower = lower[nv - 1];
  m.initial = initial[0];
  m.upper = upper[0];
  m.value = value[nz - 1];
  m.var_status = vsta[0];
  m.row_type = rtype[nc - 1];
  m.row_status = rsta[nc - 1];
  m.col_start = colsta[nv];
  m.row_index = rowno[0];
  m.nl_flag = nlflag[0];
  m.doc_lines_before = static_cast<int>(b.doc.size());
  const int base = 1 - b.tmi().IndexShift;
  const int cs[] = {0, 2, 3}, rn[] = {0, 1, 1}, nl[] = {0, 0, 1};
  for (int k = 0; k <= nv; ++k) colsta[k] = cs[k] + base;
  for (int k = 0; k < nz; ++k) {
    rowno[k] = rn[k] + base;
    value[k] = 1.0 + k;
    nlflag[k] = nl[k];
  }
  for (int i = 0; i < nc; ++i) {
    rtype[i] = 0;
    rhs[i] = 1.0;
  }
  return m.result;
}

// FDEval of that model: the nonlinear part is 0 with derivative 0.
int fdeval(const double*, double* g, double* jac, int, const int*, int mode,
           int, int*, int, int ncols, int, void*) {
  if (mode & 1) *g = 0.0;
  if (mode & 2)
    for (int k = 0; k < ncols; ++k) jac[k] = 0.0;
  return 0;
}

struct InputBench {
  Bench b{2, 2};
  Matrix m;
  explicit InputBench(int base) {
    Talvex_Model_Info& t = b.tmi();
    t.Callbacks[kReadMatrix] = reinterpret_cast<HostRoutine>(&read_matrix);
    t.Callbacks[kFDEval] = reinterpret_cast<HostRoutine>(&fdeval);
    t.IndexShift = 1 - base;
    t.IndexBase0 = base == 0;
    t.TUM->NumNz = 3;
    t.TUM->NumNlNz = 1;
    b.extra = &m;
  }
};

TEST(RunStages, ModelInputPresetsTheArraysAndConvertsTheNumbering) {
  for (int base : {0, 1}) {
    SCOPED_TRACE(base);
    InputBench in(base);
    Talvex_Model_Info& t = in.b.tmi();
    t.LOCNPT = 1;
    free_work(t, {"pending"});
    tv2doc(t, 1);
    t.RTMAXV = 1e10;
    readinput(t);
    ASSERT_EQ(in.m.calls, 1);
    EXPECT_EQ(t.StopLevel, 0);
    EXPECT_EQ(t.IntStat, 8);
    // Never-set presets as ReadMatrix found them.
    EXPECT_EQ(in.m.lower, -1e10);
    EXPECT_EQ(in.m.initial, 0.0);
    EXPECT_EQ(in.m.upper, 1e10);
    EXPECT_EQ(in.m.value, t.UndefinedValue);
    EXPECT_EQ(in.m.var_status, -1);
    EXPECT_EQ(in.m.row_status, -1);
    EXPECT_EQ(in.m.row_type, 5);
    EXPECT_EQ(in.m.nl_flag, 14);
    EXPECT_EQ(in.m.col_start, base - 2);
    EXPECT_EQ(in.m.row_index, base - 2);
    // The pending line and the time line went out before the call.
    EXPECT_EQ(in.m.doc_lines_before, 2);
    // Internal numbering from 1.
    const Talvex_User_Model_F& f = *t.TUM_F;
    EXPECT_EQ(f.Stcl(1), 1);
    EXPECT_EQ(f.Stcl(3), 4);
    EXPECT_EQ(f.Rnum(2), 2);
    EXPECT_EQ(f.Jact(3), 1);
    EXPECT_DOUBLE_EQ(t.VarLimitLow, 0.99e10);
    EXPECT_DOUBLE_EQ(t.VarLimit, (1.0 - 0x1p-26) * 1e10);
  }
}

TEST(RunStages, ModelInputOfALinearModelClearsTheNonlinearFlags) {
  InputBench in(0);
  Talvex_Model_Info& t = in.b.tmi();
  t.TUM->LinearModel = 1;
  readinput(t);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(t.TUM_F->Jact(k), 0) << k;
}

TEST(RunStages, FailingReadMatrixStopsTheInputWith98) {
  InputBench in(0);
  in.m.result = 6;
  Talvex_Model_Info& t = in.b.tmi();
  readinput(t);
  EXPECT_EQ(t.StopLevel, 98);
  EXPECT_EQ(t.Usrerr, 6);
  Bench r;
  tvnmsg(r.tmi(), 4002, 0.0, 0.0, 6, 0, true, true);
  ASSERT_FALSE(r.screen.empty());
  EXPECT_EQ(in.b.screen, r.screen);
  // Nothing was converted: the row numbers keep what the host left.
  EXPECT_EQ(t.TUM_F->Rnum(1), 0);
}

}  // namespace
