// Run driver: everything between the solve entry's checks and its finalization.
#pragma once

#include <cstdint>

namespace talvex {

struct Talvex_Model_Info;

// The stages the run driver calls, one entry point each; every entry must be
// set. tverun(tmi) runs the real entry points (default_run_stages()); a test
// copies that table, replaces some entries by scripted doubles and passes it
// to tverun(tmi, stages) for one solve. Nothing else of the driver is
// replaceable, and the table is read only.
struct RunStages {
  void (*calloptions)(Talvex_Model_Info&);     // the Option callback
  void (*readinput)(Talvex_Model_Info&);       // model input
  void (*test_crcells)(Talvex_Model_Info&);    // range test of the options
  void (*preproc)(Talvex_Model_Info&);         // presolve
  void (*defcon)(Talvex_Model_Info&);          // defined variables
  void (*tim_initialize)(Talvex_Model_Info&);  // internal model
  void (*dp_create)(Talvex_Model_Info&);       // Def/Post data
  void (*setup)(Talvex_Model_Info&);        // build the sub-model of Model_Type
  void (*optimize)(Talvex_Model_Info&);     // optimise it
  void (*setdown)(Talvex_Model_Info&);      // take it down
  void (*writeoutput)(Talvex_Model_Info&);  // status and solution to the host
};

// The table of the real entry points.
const RunStages& default_run_stages();

// Drive the stages of one solve, deliver status and solution, report.
void tverun(Talvex_Model_Info& tmi);
// The same with the given stage entry points.
void tverun(Talvex_Model_Info& tmi, const RunStages& stages);

// Objective variant of round r (1..5) for LIN_METHOD m (1..3).
int32_t linmodtype(int32_t m, int32_t r);

// The end-of-run report (time messages, memory lines, statistics groups,
// "Returning with" lines) into the documentation lines. Sets the Rhes_Slv_Bw
// time to the Rhes_Solve time less the Rhes_Slv_Fw time when it prints it.
void end_of_run_report(Talvex_Model_Info& tmi);

}  // namespace talvex
