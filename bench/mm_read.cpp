// Matrix Market reader of the benchmarks.
#include "mm_read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace bench {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char can hold.
std::string lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Appends the file to `text` in chunks; binary mode keeps the bytes unchanged, so a '\r' can still
// reach the parser.
bool read_file(const char* path, std::string& text, std::string& error) {
  std::FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
  // fread returns 0 both at the end of the file and on an error, so ferror tells them apart, and
  // must be asked before fclose.
  const bool bad = std::ferror(fp) != 0;
  std::fclose(fp);
  if (bad) error = "read error";
  return !bad;
}

}  // namespace

// Parses the whole file into 0-based triplets, sorts an index over them by column, then merges
// duplicates while filling `a`. `a` is not touched until parsing has succeeded.
bool read_matrix_market(const char* path, SparseMatrix& a, std::string& error,
                        bool file_order) {
  std::string text;
  if (!read_file(path, text, error)) return false;
  const char* p = text.c_str();
  const char* end = p + text.size();
  // Returns the start of the following line, or `end` when no newline is left, so the cursor never
  // passes the text.
  auto next_line = [&](const char* q) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', end - q));
    return nl == nullptr ? end : nl + 1;
  };
  // Banner: %%MatrixMarket matrix coordinate <field> <symmetry>.
  const char* eol = next_line(p);
  char w[5][32] = {};
  // The copy stops at the first line, so a banner with too few words cannot borrow some from the
  // next line.
  const std::string banner(p, eol);
  if (std::sscanf(banner.c_str(), "%31s %31s %31s %31s %31s", w[0], w[1], w[2],
                  w[3], w[4]) != 5 ||
      std::strcmp(w[0], "%%MatrixMarket") != 0 || lower(w[1]) != "matrix") {
    error = "not a Matrix Market matrix file (banner line)";
    return false;
  }
  const std::string storage = lower(w[2]), field = lower(w[3]),
                    symmetry = lower(w[4]);
  if (storage != "coordinate") {
    error = "storage '" + storage + "' not supported (only coordinate)";
    return false;
  }
  if (field != "real" && field != "pattern") {
    error = "field '" + field + "' not supported (only real or pattern)";
    return false;
  }
  if (symmetry != "general" && symmetry != "symmetric") {
    error =
        "symmetry '" + symmetry + "' not supported (only general or symmetric)";
    return false;
  }
  const bool pattern = field == "pattern", symmetric = symmetry == "symmetric";
  p = eol;
  while (p < end && (*p == '%' || *p == '\n' || *p == '\r')) p = next_line(p);
  char* q = nullptr;
  const long long rows = std::strtoll(p, &q, 10);
  const long long cols = std::strtoll(q, &q, 10);
  const long long entries = std::strtoll(q, &q, 10);
  // strtoll leaves q at its start when it finds no digits, so q == p means no number was read.
  if (q == p || rows < 1 || entries < 0) {
    error = "bad size line";
    return false;
  }
  if (rows != cols) {
    error = "matrix is not square (" + std::to_string(rows) + " x " +
            std::to_string(cols) + ")";
    return false;
  }
  // These limits come before the narrowing to int32_t below.
  if (rows > 1000000000LL || entries > 1000000000LL) {
    error = "matrix too large";
    return false;
  }
  const int32_t n = static_cast<int32_t>(rows);
  std::vector<int32_t> ri, ci;
  std::vector<double> vv;
  // An upper bound for a symmetric file, since diagonal entries are stored once.
  const size_t cap = static_cast<size_t>(entries) * (symmetric ? 2 : 1);
  ri.reserve(cap);
  ci.reserve(cap);
  vv.reserve(cap);
  p = next_line(q);
  for (long long k = 0; k < entries; ++k) {
    while (p < end && (*p == '%' || *p == '\n' || *p == '\r')) p = next_line(p);
    const long long i = std::strtoll(p, &q, 10);
    const char* after_i = q;
    const long long j = std::strtoll(after_i, &q, 10);
    double v = 1.0;
    if (!pattern) {
      const char* before_v = q;
      v = std::strtod(before_v, &q);
      if (q == before_v) {
        error = "entry " + std::to_string(k + 1) + ": missing value";
        return false;
      }
    }
    // A missing column number reads as 0 and is rejected by j < 1.
    if (after_i == p || i < 1 || i > n || j < 1 || j > n) {
      error = "entry " + std::to_string(k + 1) + ": bad or out-of-range index";
      return false;
    }
    ri.push_back(static_cast<int32_t>(i - 1));
    ci.push_back(static_cast<int32_t>(j - 1));
    vv.push_back(v);
    // The entry 3 1 5.0 is stored at (2, 0) and mirrored to (0, 2). A mirrored diagonal entry
    // would count as a duplicate and be doubled.
    if (symmetric && i != j) {
      ri.push_back(static_cast<int32_t>(j - 1));
      ci.push_back(static_cast<int32_t>(i - 1));
      vv.push_back(v);
    }
    p = next_line(q);
  }
  // By column, rows increasing (or in file order), duplicates added.
  std::vector<size_t> order(ri.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The sort must be stable here, as it compares columns alone and the file order has to survive
  // within each.
  if (file_order)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return ci[x] < ci[y]; });
  else
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      return ci[x] != ci[y] ? ci[x] < ci[y] : ri[x] < ri[y];
    });
  a.n = n;
  a.start.assign(static_cast<size_t>(n) + 1, 0);
  a.row.clear();
  a.value.clear();
  a.row.reserve(order.size());
  a.value.reserve(order.size());
  // where[i]: the position of row i's entry in the column being filled, so a
  // duplicate is found whatever its place in the column.
  std::vector<size_t> where(static_cast<size_t>(n), 0);
  // Holds the last column in which each row appeared. The sorted order visits a column in one run,
  // so nothing needs resetting between columns; -1 matches no column.
  std::vector<int32_t> seen_in(static_cast<size_t>(n), -1);
  for (size_t o : order) {
    if (seen_in[ri[o]] == ci[o]) {
      a.value[where[ri[o]]] += vv[o];
      continue;
    }
    seen_in[ri[o]] = ci[o];
    where[ri[o]] = a.row.size();
    a.row.push_back(ri[o]);
    a.value.push_back(vv[o]);
    ++a.start[static_cast<size_t>(ci[o]) + 1];
  }
  // Turns the counts, kept one place up, into offsets: columns with 2, 0 and 3 entries give 0, 2,
  // 2, 5.
  for (int32_t j = 0; j < n; ++j) a.start[j + 1] += a.start[j];
  if (a.row.size() > 2000000000u) {
    error = "too many entries";
    return false;
  }
  return true;
}

}  // namespace bench
