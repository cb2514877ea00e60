// The postsolve: the final internal state mapped back to the host's numbering,
// the derived-bound repair and the audit of the delivered statuses.
#pragma once

#include <cstdint>
#include <string_view>

namespace talvex {

struct Talvex_Model_Info;

// Model statuses with a feasible point (1, 2, 7, 8, 9, 15, 16, 17).
bool isfeasible(int32_t model_status);
// Model statuses whose statuses and marginals are audited (1, 2, 4, 5).
bool checkstatus(int32_t model_status);
// "n TEXT" of a model status, blank-padded to 28 characters.
std::string_view mst_text(int32_t model_status);
// "n TEXT" of a solver status, blank-padded to 32 characters.
std::string_view sst_text(int32_t solver_status);

// User row values, marginals, statuses from the prepared internal state
// (Basc, Rgre, Esta, Work2), the fills of the removed parts, unbounded marks,
// bound statuses of phases 0 and 1, equality rows at their limits when the
// output has marginals (`duals`), and the status report. Returns the change
// of the objective by columns the derived-bound repair put on bounds.
double int2user(Talvex_Model_Info& tmi, bool duals);
// Move the marginal of each column nonbasic at a strictly tighter derived
// bound onto the row that derived it (rows of DrvBndRowOrder, last first);
// in an optimal run, a basic column of such a row that the move gives the
// marginal of a bound it lies on within its row's tolerance is put on it
// (with the row's other columns so placed), when no row then ends beyond
// the tolerance of a delivered row. Returns the change of the objective.
double originalbounds(Talvex_Model_Info& tmi);
// In an optimal run, move the reduced costs and row multipliers that break
// the optimality conditions against the host's bounds along binding rows
// until every marginal they touch holds them (nothing changes where no such
// chain of rows is found).
void repair_duals(Talvex_Model_Info& tmi);
// Audit the user column statuses against values and marginals; inconsistent
// statuses become Super. Only for model statuses 1, 2, 4, 5.
void reportsta(Talvex_Model_Info& tmi);

}  // namespace talvex
