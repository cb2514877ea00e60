// A recording Message callback in both conventions and a root record wired
// to it, for tests of the output channel, the clock and the wrappers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "talvex.h"
#include "utilities/tmi.h"

namespace cbtest {

// Everything the host saw, in the order it saw it.
struct HostLog {
  struct MessageCall {
    int screen, doc, status;
    std::vector<std::string> lines;  // as received, up to the terminator
                                     // (C) or the given length (Fortran)
    std::vector<int> lengths;        // Fortran only
  };
  std::vector<MessageCall> messages;
  std::vector<int> message_results;  // result of the k-th call; 0 beyond
  std::vector<std::string> events;   // callback names in call order
  // Other callbacks: what each call received, and results on demand.
  struct Call {
    std::string name;
    std::vector<long long> ints;
    std::vector<double> reals;
    std::string text;
    const void* point = nullptr;  // the current point handed over
  };
  std::vector<Call> calls;
  std::map<std::string, std::vector<int>> results;  // k-th call's result
  int host_error_count = 0;  // what FDEvalIni and FDEvalEnd report
  // Record a call of `name` and return its programmed result.
  int record(Call call) {
    events.push_back(call.name);
    const std::vector<int>& r = results[call.name];
    size_t k = 0;
    for (const Call& c : calls) k += c.name == call.name;
    calls.push_back(std::move(call));
    return k < r.size() ? r[k] : 0;
  }
  int next_message_result() {
    const size_t k = messages.size() - 1;
    return k < message_results.size() ? message_results[k] : 0;
  }
  // Every line that went to the status file, in order.
  std::vector<std::string> status_lines() const {
    std::vector<std::string> out;
    for (const MessageCall& m : messages)
      for (int k = 0; k < m.status; ++k) out.push_back(m.lines[k]);
    return out;
  }
  // Every screen line, in order.
  std::vector<std::string> screen_lines() const {
    std::vector<std::string> out;
    for (const MessageCall& m : messages)
      for (int k = 0; k < m.screen; ++k) out.push_back(m.lines[k]);
    return out;
  }
  // Every documentation line, in order.
  std::vector<std::string> doc_lines() const {
    std::vector<std::string> out;
    for (const MessageCall& m : messages)
      for (int k = 0; k < m.doc; ++k) out.push_back(m.lines[k]);
    return out;
  }
};

inline HostLog& log_of(void* usrmem) { return *static_cast<HostLog*>(usrmem); }

inline int message_c(int s, int d, int n, char** lines, void* usrmem) {
  HostLog& log = log_of(usrmem);
  HostLog::MessageCall call{s, d, n, {}, {}};
  const int count = std::max({s, d, n, 0});
  for (int k = 0; k < count; ++k) call.lines.emplace_back(lines[k]);
  log.messages.push_back(call);
  log.events.push_back("Message");
  return log.next_message_result();
}

inline int message_f(const int* s, const int* d, const int* n,
                     const int* lengths, void* usrmem, const char* lines,
                     int64_t line_length) {
  HostLog& log = log_of(usrmem);
  HostLog::MessageCall call{*s, *d, *n, {}, {}};
  const int count = std::max({*s, *d, *n, 0});
  for (int k = 0; k < count; ++k) {
    call.lengths.push_back(lengths[k]);
    call.lines.emplace_back(lines + k * line_length,
                            static_cast<size_t>(lengths[k]));
  }
  log.messages.push_back(call);
  log.events.push_back("Message");
  return log.next_message_result();
}

// A root record whose Message callback records into `log`.
class Root {
 public:
  explicit Root(int conv = 0) {
    int status = 0;
    talvex::tmi_allocate(tmi_, status);
    EXPECT_EQ(status, 0);
    tmi_->CallConv = conv;
    tmi_->Callbacks[talvex::kMessage] =
        conv == 0 ? reinterpret_cast<talvex::HostRoutine>(&message_c)
                  : reinterpret_cast<talvex::HostRoutine>(&message_f);
    tmi_->UsrMem = &log;
  }
  ~Root() {
    int status = 0;
    talvex::tmi_deallocate(tmi_, status);
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  talvex::Talvex_Model_Info& operator*() { return *tmi_; }
  talvex::Talvex_Model_Info* operator->() { return tmi_; }

  HostLog log;

 private:
  talvex::Talvex_Model_Info* tmi_ = nullptr;
};

// Put `text` into the work line, blank-padded.
inline void set_work(talvex::Talvex_Model_Info& tmi, const std::string& text) {
  std::string line = text;
  line.resize(talvex::kLineWidth, ' ');
  std::copy(line.begin(), line.end(), tmi.WorkLine);
}

}  // namespace cbtest
