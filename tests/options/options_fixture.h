// A root record with its option table and a recording Message callback, for
// the tests of the option file, the Option callback and the range test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../callbacks/host_log.h"
#include "options/option_table.h"
#include "options/options.h"
#include "utilities/output.h"
#include "utilities/tmi.h"

namespace opttest {

// True when some line of `lines` contains `text`.
inline bool has_line_containing(const std::vector<std::string>& lines,
                                const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  });
}

// Test name of a parameterised case: the case's own label.
struct ByLabel {
  template <class Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.label);
  }
};

// A temporary file holding `content` exactly, positioned at its start.
class TextFile {
 public:
  explicit TextFile(const std::string& content) : file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    if (file_ == nullptr) return;
    if (!content.empty()) {
      EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), file_),
                content.size());
    }
    std::rewind(file_);
  }
  ~TextFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  std::FILE* get() { return file_; }

 private:
  std::FILE* file_;
};

// The root record of a solve as the run driver sees it: option table built,
// Message recorded in the given convention.
class OptionRoot {
 public:
  explicit OptionRoot(int conv = 0) : root_(conv) {
    talvex::tci_opt_ini(*root_);
  }
  talvex::Talvex_Model_Info& tmi() { return *root_; }
  cbtest::HostLog& log() { return root_.log; }
  std::vector<std::string> screen() const { return root_.log.screen_lines(); }
  std::vector<std::string> doc() const { return root_.log.doc_lines(); }
  std::vector<std::string> status() const { return root_.log.status_lines(); }

  // Read `content` as an option file and hand the pending lines over.
  void read(const std::string& content) {
    TextFile f(content);
    talvex::readoptions(*root_, f.get());
    talvex::tvnout(*root_);
  }

 private:
  cbtest::Root root_;
};

}  // namespace opttest
