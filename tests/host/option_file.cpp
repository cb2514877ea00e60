// Option files of the test hosts.
#include "host/option_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace tvtest {

// Writes the text to a uniquely named temporary file and removes it with the object; mkstemp fills
// in the name in place, so path_ is copied afterwards, even on failure.
OptionFile::OptionFile(const std::string& text) {
  std::string name = ::testing::TempDir() + "talvex_opt_XXXXXX";
  const int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0) << name;
  path_ = name;
  if (fd < 0) return;
  std::FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    return;
  }
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

OptionFile::~OptionFile() { std::remove(path_.c_str()); }

}  // namespace tvtest
