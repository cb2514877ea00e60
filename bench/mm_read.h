// Reader of square sparse matrices in the Matrix Market exchange format:
// "coordinate" storage, "real" or "pattern" values (a pattern entry is 1),
// "general" or "symmetric" layout. Duplicate entries are added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A square matrix by columns, 0-based: column j holds row[k], value[k] for
// k = start[j] .. start[j+1]-1, rows increasing (or, when read so, in the
// order the file lists them).
struct SparseMatrix {
  int32_t n = 0;
  std::vector<int64_t> start;
  std::vector<int32_t> row;
  std::vector<double> value;
};

// false with a message in `error` for a file that cannot be read, a format
// other than the above, a matrix that is not square, or a bad entry. With
// `file_order` the entries of a column keep the order of the file (a
// duplicate is added to the first entry of its row) instead of rows
// increasing: a reference library whose ordering depends on that order is
// then timed on the matrix as a direct call reading the file would pass it.
bool read_matrix_market(const char* path, SparseMatrix& a, std::string& error,
                        bool file_order = false);

}  // namespace bench
