// An option file for a test host: a file in the temporary folder holding the
// given lines, removed with the object.
#pragma once

#include <string>

namespace tvtest {

class OptionFile {
 public:
  explicit OptionFile(const std::string& text);
  ~OptionFile();
  OptionFile(const OptionFile&) = delete;
  OptionFile& operator=(const OptionFile&) = delete;
  // The file's path, for TVIDEF_Optfile.
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace tvtest
