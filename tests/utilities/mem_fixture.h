// A root record whose Message callback records every line, for the tests of
// the memory manager and the model records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "utilities/memory.h"
#include "utilities/output.h"
#include "utilities/records.h"
#include "utilities/tmi.h"

namespace memtest {

struct Lines {
  std::vector<std::string> all;
  std::vector<std::string> screen;  // the lines that went to the screen
};

// Message callback (C convention): keep every line handed over, without
// its trailing blanks; the screen lines also apart.
inline int record_lines(int screen, int doc, int status, char** lines,
                        void* usrmem) {
  auto* rec = static_cast<Lines*>(usrmem);
  const int n = std::max({screen, doc, status});
  for (int k = 0; k < n; ++k) {
    std::string line = lines[k];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (k < screen) rec->screen.push_back(line);
    rec->all.push_back(line);
  }
  return 0;
}

inline void attach(talvex::Talvex_Model_Info& tmi, Lines& lines) {
  tmi.Callbacks[talvex::kMessage] =
      reinterpret_cast<talvex::HostRoutine>(&record_lines);
  tmi.UsrMem = &lines;
  tmi.CallConv = 0;
}

// The first line of an internal-error report.
inline std::string syserr_line(int number) {
  char text[64];
  std::snprintf(text, sizeof text, " **** Fatal System Error Number%6d",
                number);
  return text;
}

inline bool contains(const std::vector<std::string>& lines,
                     const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = -1;
    talvex::tmi_allocate(tmi_, status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(tmi_, nullptr);
    attach(*tmi_, lines_);
  }
  void TearDown() override {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }

  talvex::Talvex_Model_Info& tmi() { return *tmi_; }
  // Identity orders in the presolve record: internal row i and column j are
  // the host's (what the presolve gives when it removes nothing).
  void identity_orders(int32_t rows, int32_t cols) {
    talvex::allocate_int(*tmi_, talvex::tpi::Order2Row, std::max(rows, 1));
    talvex::allocate_int(*tmi_, talvex::tpi::Order2Col, std::max(cols, 1));
    talvex::ident_int(*tmi_, tmi_->TPI_F->Order2Row);
    talvex::ident_int(*tmi_, tmi_->TPI_F->Order2Col);
  }
  // Every line written so far, the pending ones handed over first.
  const std::vector<std::string>& lines() {
    talvex::tvnout(*tmi_);
    return lines_.all;
  }
  bool has_line(const std::string& line) { return contains(lines(), line); }
  // Internal error `number` was reported and stopped the solve.
  bool syserr(int number) {
    return has_line(syserr_line(number)) && tmi_->Syserr == 200;
  }
  // No internal error at all.
  bool no_syserr() {
    for (const std::string& l : lines())
      if (l.rfind(" **** Fatal System Error Number", 0) == 0) return false;
    return tmi_->Syserr == 0;
  }
  void forget_lines() {
    talvex::tvnout(*tmi_);
    lines_.all.clear();
  }

  talvex::Talvex_Model_Info* tmi_ = nullptr;
  Lines lines_;
};

}  // namespace memtest
