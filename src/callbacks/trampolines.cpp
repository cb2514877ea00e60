// Trampolines: call one host routine in the C or the Fortran convention.
#include <algorithm>
#include <cstring>

#include "callbacks/callbacks.h"
#include "talvex.h"
#include "utilities/output_state.h"

namespace talvex {

namespace {

// The registered address as the routine type of the chosen convention.
template <class F>
F as(HostRoutine routine) {
  // The cast checks nothing: F must match the signature the host routine was built with, since a
  // call through any other function type is undefined behaviour. The routine must also be
  // non-null, because none of the functions below tests it; callf_progress, for one, checks its
  // slot before it calls.
  return reinterpret_cast<F>(routine);
}

// Exactly 0 selects C. Every other value, 1 or -1 alike, selects Fortran.
bool c_convention(int conv) { return conv == 0; }

// Length of the first `width` characters of `text` without trailing blanks.
int64_t trimmed(const char* text, int64_t width) {
  while (width > 0 && text[width - 1] == ' ') --width;
  // Only blanks at the end are dropped, so "a b  " with width 5 gives 3. All-blank text gives 0,
  // and so does a width of 0 or less, for which text is not read at all.
  return width;
}

}  // namespace

// The arrays go to the host uncopied, so what it writes lands directly in the caller's storage.
// The host's return code is both stored in `result` and returned. It replaces the old value on
// every call, so a successful call that returns 0 also clears an earlier code.
int call_readmatrix_(HostRoutine routine, int conv, double* lower,
                     double* initial, double* upper, int* var_status,
                     int* row_type, double* rhs, int* row_status,
                     int* col_start, int* row_index, double* value,
                     int* nl_flag, const int& num_var, const int& num_con,
                     const int& num_nz, int& result, void* usrmem) {
  if (c_convention(conv)) {
    // In the C convention the three counts go by value, so the host works on its own copies of
    // them.
    result = as<TVI_ReadMatrix_C>(routine)(
        lower, initial, upper, var_status, row_type, rhs, row_status, col_start,
        row_index, value, nl_flag, num_var, num_con, num_nz, usrmem);
  } else {
    // In the Fortran convention every scalar goes by address. These are the addresses of the
    // objects the caller bound to the const references, so they need to stay valid only until the
    // host returns.
    result = as<TVI_ReadMatrix_F>(routine)(
        lower, initial, upper, var_status, row_type, rhs, row_status, col_start,
        row_index, value, nl_flag, &num_var, &num_con, &num_nz, usrmem);
  }
  return result;
}

// Row numbers pass through as they are: callf_fdevalini has already shifted them to the host's
// base and shifts them back after the call, using a count it saved beforehand. A nonzero
// error_count coming back makes that wrapper set its num_rows to 0.
int call_fdevalini_(HostRoutine routine, int conv, const double* x,
                    const int* rows, const int& mode, const int& num_rows,
                    const int& num_threads, const int& ignore_error,
                    int& error_count, const int& num_var, int& result,
                    void* usrmem) {
  if (c_convention(conv)) {
    // error_count goes by address even in C, because the host answers through it; the other
    // scalars are inputs and go by value.
    result = as<TVI_FDEvalIni_C>(routine)(x, rows, mode, num_rows, num_threads,
                                          ignore_error, &error_count, num_var,
                                          usrmem);
  } else {
    result = as<TVI_FDEvalIni_F>(routine)(x, rows, &mode, &num_rows,
                                          &num_threads, &ignore_error,
                                          &error_count, &num_var, usrmem);
  }
  return result;
}

// This can run on several threads at once, so it touches nothing but its arguments. `result` must
// therefore belong to the calling thread: callf_fdeval passes a local and copies it to the shared
// Usrerr only inside its critical section.
int call_fdeval_(HostRoutine routine, int conv, const double* x, double& g,
                 double* jac, const int& row, const int* jac_cols,
                 const int& mode, const int& ignore_error, int& error_count,
                 const int& num_var, const int& num_jac, int& result,
                 const int& thread, void* usrmem) {
  if (c_convention(conv)) {
    // g is a single value the host writes, so its address is passed in both conventions, next to
    // the array jac.
    result = as<TVI_FDEval_C>(routine)(x, &g, jac, row, jac_cols, mode,
                                       ignore_error, &error_count, num_var,
                                       num_jac, thread, usrmem);
  } else {
    result = as<TVI_FDEval_F>(routine)(x, &g, jac, &row, jac_cols, &mode,
                                       &ignore_error, &error_count, &num_var,
                                       &num_jac, &thread, usrmem);
  }
  return result;
}

// callf_fdevalend passes a local count that starts at 0 and then adds it to its running total, so
// what the host leaves here counts as an addition to the earlier errors.
int call_fdevalend_(HostRoutine routine, int conv, const int& ignore_error,
                    int& error_count, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_FDEvalEnd_C>(routine)(ignore_error, &error_count, usrmem);
  } else {
    result = as<TVI_FDEvalEnd_F>(routine)(&ignore_error, &error_count, usrmem);
  }
  return result;
}

int call_status_(HostRoutine routine, int conv, const int& model_status,
                 const int& solver_status, const int& iterations,
                 const double& objective, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_Status_C>(routine)(model_status, solver_status, iterations,
                                       objective, usrmem);
  } else {
    // The addresses may point into live records: callf_status binds tmi.IterCount here, so a
    // Fortran host sees that field itself and must treat it as read-only.
    result = as<TVI_Status_F>(routine)(&model_status, &solver_status,
                                       &iterations, &objective, usrmem);
  }
  return result;
}

// The eight arrays are const and passed uncopied in both conventions; only the passing of the two
// counts differs.
int call_solution_(HostRoutine routine, int conv, const double* x_value,
                   const double* x_marginal, const int* x_basis,
                   const int* x_status, const double* row_value,
                   const double* row_marginal, const int* row_basis,
                   const int* row_status, const int& num_var,
                   const int& num_con, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_Solution_C>(routine)(x_value, x_marginal, x_basis, x_status,
                                         row_value, row_marginal, row_basis,
                                         row_status, num_var, num_con, usrmem);
  } else {
    result = as<TVI_Solution_F>(routine)(
        x_value, x_marginal, x_basis, x_status, row_value, row_marginal,
        row_basis, row_status, &num_var, &num_con, usrmem);
  }
  return result;
}

int call_message_(HostRoutine routine, int conv, const int& screen_count,
                  const int& doc_count, const int& status_count,
                  const int* lengths, int& result, void* usrmem,
                  const char* lines, int64_t line_length) {
  if (!c_convention(conv)) {
    // The Fortran host reads the packed buffer in place, without terminators. line_length goes
    // last and by value, the way Fortran compilers commonly pass the hidden length of a character
    // argument.
    result =
        as<TVI_Message_F>(routine)(&screen_count, &doc_count, &status_count,
                                   lengths, usrmem, lines, line_length);
    return result;
  }
  // The C host gets terminated copies, so that ending a full line never
  // touches the next line or the bytes behind the buffer.
  char copies[kBufferLines][kLineWidth + 1];
  // These point into this function's stack frame, so the host must copy any text it wants to keep
  // after it returns.
  char* pointers[kBufferLines];
  // Limiting the width to kLineWidth leaves room for the terminator in each copy; a negative
  // line_length becomes 0.
  const int64_t width = std::clamp<int64_t>(line_length, 0, kLineWidth);
  // The largest count decides how many lines are copied, so the destination that wants the most
  // finds them all: counts 1, 3 and 2 copy three lines.
  const int n = std::clamp(std::max({screen_count, doc_count, status_count}), 0,
                           kBufferLines);
  // Every pointer is set, also those from n on, so a host that looks beyond its count finds an
  // empty string instead of uninitialized memory.
  for (int k = 0; k < kBufferLines; ++k) {
    copies[k][0] = '\0';
    pointers[k] = copies[k];
  }
  for (int k = 0; k < n; ++k) {
    // With a width of 80, a length of 95 is cut to 80 and one of -1 becomes 0.
    const int64_t len = std::clamp<int64_t>(lengths[k], 0, width);
    // The step between lines is the full line_length, not the clamped width, because that is how
    // the source is packed: with 80 characters per line, line k = 2 starts at offset 160.
    std::memcpy(copies[k], lines + k * line_length, static_cast<size_t>(len));
    copies[k][len] = '\0';
  }
  // Here n is 0, so the loop above copied nothing and `lengths` was not read; the text's length
  // comes from its trailing blanks instead.
  if (n == 0 && lines != nullptr) {
    // A flush request: the array still holds the first line.
    const int64_t len = trimmed(lines, width);
    std::memcpy(copies[0], lines, static_cast<size_t>(len));
    copies[0][len] = '\0';
  }
  result = as<TVI_Message_C>(routine)(screen_count, doc_count, status_count,
                                      pointers, usrmem);
  return result;
}

int call_progress_(HostRoutine routine, int conv, const int& num_int,
                   const int* int_info, const int& num_real,
                   const double* real_info, const double* x, int& result,
                   void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_Progress_C>(routine)(num_int, int_info, num_real, real_info,
                                         x, usrmem);
  } else {
    // callf_progress passes the literals 10 and 4 as counts, so these addresses refer to
    // temporaries that end with its call statement. The host must not keep them.
    result = as<TVI_Progress_F>(routine)(&num_int, int_info, &num_real,
                                         real_info, x, usrmem);
  }
  return result;
}

// `name` is an output: a blank-padded field of name_length characters without a terminator. The
// three value arguments are written by the host through their addresses.
int call_option_(HostRoutine routine, int conv, const int& call_number,
                 double& real_value, int& int_value, int& logical_value,
                 int& result, void* usrmem, char* name, int64_t name_length) {
  if (!c_convention(conv)) {
    result =
        as<TVI_Option_F>(routine)(&call_number, &real_value, &int_value,
                                  &logical_value, usrmem, name, name_length);
    return result;
  }
  constexpr int64_t kNameBuffer = 32;
  // Zero-filled, so a host that leaves the name untouched yields an empty string and thus an
  // all-blank field.
  char buffer[kNameBuffer] = {};
  result = as<TVI_Option_C>(routine)(call_number, &real_value, &int_value,
                                     &logical_value, buffer, usrmem);
  // Copy up to the terminator, at most what the field holds and never past
  // the buffer, whatever the host wrote; pad with blanks.
  const int64_t field = std::max<int64_t>(name_length, 0);
  const int64_t limit = std::min(field, kNameBuffer);
  int64_t k = 0;
  // k carries over from this loop to the padding loop. For "tol" and a field of 8, three
  // characters are copied and five blanks follow; a field of 2 receives "to".
  for (; k < limit && buffer[k] != '\0'; ++k) name[k] = buffer[k];
  for (; k < field; ++k) name[k] = ' ';
  return result;
}

int call_errmsg_(HostRoutine routine, int conv, const int& row, const int& col,
                 const int& position, const int& text_length, int& result,
                 void* usrmem, const char* text, int64_t text_size) {
  if (!c_convention(conv)) {
    result = as<TVI_ErrMsg_F>(routine)(&row, &col, &position, &text_length,
                                       usrmem, text, text_size);
    return result;
  }
  constexpr int64_t kTextMax = 80;
  char buffer[kTextMax + 1];
  // The inner clamp bounds the field size to 0..80 and the outer one the text length to that. A
  // length of 60 in a field of 40 copies 40 characters, and the terminator fits even at 80.
  const int64_t len = std::clamp<int64_t>(
      text_length, 0, std::clamp<int64_t>(text_size, 0, kTextMax));
  std::memcpy(buffer, text, static_cast<size_t>(len));
  buffer[len] = '\0';
  // The C host gets no length argument; the terminator marks the end of the text.
  result = as<TVI_ErrMsg_C>(routine)(row, col, position, buffer, usrmem);
  return result;
}

int call_triord_(HostRoutine routine, int conv, const int& mode,
                 const int& type, const int& status, const int& row,
                 const int& col, const int& extra, const double& value1,
                 const double& value2, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_TriOrd_C>(routine)(mode, type, status, row, col, extra,
                                       value1, value2, usrmem);
  } else {
    result = as<TVI_TriOrd_F>(routine)(&mode, &type, &status, &row, &col,
                                       &extra, &value1, &value2, usrmem);
  }
  return result;
}

// The function bounds g_low and g_high are results, so they go by address in C too, while
// `infinity` is an input passed by value there.
int call_fdinterval_(HostRoutine routine, int conv, const double* x_low,
                     const double* x_high, double& g_low, double& g_high,
                     double* jac_low, double* jac_high, const int& row,
                     const int* jac_cols, const int& mode,
                     const double& infinity, const int& num_var,
                     const int& num_jac, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_FDInterval_C>(routine)(
        x_low, x_high, &g_low, &g_high, jac_low, jac_high, row, jac_cols, mode,
        infinity, num_var, num_jac, usrmem);
  } else {
    result = as<TVI_FDInterval_F>(routine)(
        x_low, x_high, &g_low, &g_high, jac_low, jac_high, &row, jac_cols,
        &mode, &infinity, &num_var, &num_jac, usrmem);
  }
  return result;
}

int call_2ddirini_(HostRoutine routine, int conv, const double* x,
                   const double* dx, const int* rows, const int& num_rows,
                   const int& num_threads, const int& new_point, int& nodrv,
                   const int& num_var, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_2DDirIni_C>(routine)(x, dx, rows, num_rows, num_threads,
                                         new_point, &nodrv, num_var, usrmem);
  } else {
    result =
        as<TVI_2DDirIni_F>(routine)(x, dx, rows, &num_rows, &num_threads,
                                    &new_point, &nodrv, &num_var, usrmem);
  }
  return result;
}

// Unlike in the parameter list here, where `result` comes before it, `thread` directly follows
// list_size in the host's argument list.
int call_2ddir_(HostRoutine routine, int conv, const double* x,
                const double* dx, double* d2g, const int& row,
                const int* jac_cols, int& nodrv, const int& num_var,
                const int& list_size, int& result, const int& thread,
                void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_2DDir_C>(routine)(x, dx, d2g, row, jac_cols, &nodrv,
                                      num_var, list_size, thread, usrmem);
  } else {
    result = as<TVI_2DDir_F>(routine)(x, dx, d2g, &row, jac_cols, &nodrv,
                                      &num_var, &list_size, &thread, usrmem);
  }
  return result;
}

// Both host arguments are pointers and no scalar goes by value, so nothing depends on the
// convention and one cast serves either.
int call_2ddirend_(HostRoutine routine, int /*ignored*/, int& nodrv,
                   int& result, void* usrmem) {
  result = as<TVI_2DDirEnd_C>(routine)(&nodrv, usrmem);
  return result;
}

int call_2ddirlagr_(HostRoutine routine, int conv, const double* x,
                    const double* dx, const double* u, double* d2l,
                    const int& new_point, int& status_word, const int& num_var,
                    const int& num_con, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_2DDirLagr_C>(routine)(
        x, dx, u, d2l, new_point, &status_word, num_var, num_con, usrmem);
  } else {
    result = as<TVI_2DDirLagr_F>(routine)(
        x, dx, u, d2l, &new_point, &status_word, &num_var, &num_con, usrmem);
  }
  return result;
}

// num_hess is written by the host here, whereas call_2dlagrstr_ and call_2dlagrval_ take it as a
// const input.
int call_2dlagrsize_(HostRoutine routine, int conv, int& nodrv,
                     const int& num_var, const int& num_con, int& num_hess,
                     const int& max_mem, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_2DLagrSize_C>(routine)(&nodrv, num_var, num_con, &num_hess,
                                           max_mem, usrmem);
  } else {
    result = as<TVI_2DLagrSize_F>(routine)(&nodrv, &num_var, &num_con,
                                           &num_hess, &max_mem, usrmem);
  }
  return result;
}

// The host fills hess_row and hess_col here; call_2dlagrval_ takes both as const and lets the host
// write only hess_val and nodrv.
int call_2dlagrstr_(HostRoutine routine, int conv, int* hess_row, int* hess_col,
                    int& nodrv, const int& num_var, const int& num_con,
                    const int& num_hess, int& result, void* usrmem) {
  if (c_convention(conv)) {
    result = as<TVI_2DLagrStr_C>(routine)(hess_row, hess_col, &nodrv, num_var,
                                          num_con, num_hess, usrmem);
  } else {
    result = as<TVI_2DLagrStr_F>(routine)(hess_row, hess_col, &nodrv, &num_var,
                                          &num_con, &num_hess, usrmem);
  }
  return result;
}

int call_2dlagrval_(HostRoutine routine, int conv, const double* x,
                    const double* u, const int* hess_row, const int* hess_col,
                    double* hess_val, int& nodrv, const int& num_var,
                    const int& num_con, const int& num_hess, int& result,
                    void* usrmem) {
  if (c_convention(conv)) {
    result =
        as<TVI_2DLagrVal_C>(routine)(x, u, hess_row, hess_col, hess_val, &nodrv,
                                     num_var, num_con, num_hess, usrmem);
  } else {
    result =
        as<TVI_2DLagrVal_F>(routine)(x, u, hess_row, hess_col, hess_val, &nodrv,
                                     &num_var, &num_con, &num_hess, usrmem);
  }
  return result;
}

}  // namespace talvex
