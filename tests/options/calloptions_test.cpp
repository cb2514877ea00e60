// The Option callback protocol in both calling conventions and both index
// bases: call numbers, offered values, accepted and unknown names, the end of
// the protocol and a failing callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "options_fixture.h"

namespace {

using opttest::has_line_containing;

// The host: records what each call offered and answers from a script.
struct OptionHost : cbtest::HostLog {
  // Members left out of a brace list keep these defaults, so a script entry without a fifth value
  // returns result 0.
  struct Answer {
    std::string name;
    double real_value = 0.0;
    int int_value = 0;
    int logical_value = 0;
    int result = 0;
  };
  struct Offer {
    int call_number;
    double real_value;
    int int_value;
    int logical_value;
    std::string name;
  };
  std::vector<Answer> answers;  // then blank names
  std::vector<Offer> offers;

  // Record the offer and return the scripted answer (nullptr: blank name).
  const Answer* take(int call, double r, int i, int l, std::string name) {
    offers.push_back({call, r, i, l, std::move(name)});
    // The offer just stored is the last one, so its index picks the answer: the first call makes
    // the size 1 and k 0. With two answers in the script, the third call finds k = 2 and gets
    // nullptr.
    const size_t k = offers.size() - 1;
    return k < answers.size() ? &answers[k] : nullptr;
  }
};

// UsrMem holds a HostLog pointer, so the void pointer has to go back to exactly that type first;
// the second cast then steps down to OptionHost. This holds only while the object behind the
// pointer really is an OptionHost.
OptionHost& host_of(void* usrmem) {
  return static_cast<OptionHost&>(*static_cast<cbtest::HostLog*>(usrmem));
}

int option_c(int call, double* r, int* i, int* l, char* name, void* usrmem) {
  OptionHost& host = host_of(usrmem);
  const OptionHost::Answer* a = host.take(call, *r, *i, *l, name);
  // Leaving the name untouched hands back the blank one that was offered, which ends the protocol.
  if (a == nullptr) return 0;
  *r = a->real_value;
  *i = a->int_value;
  *l = a->logical_value;
  // At most 31 characters are written, the unused ones as zeros: "lfiter" gives 6 letters and 25
  // zeros. A scripted name has to be shorter than 31 characters to end in a zero.
  std::strncpy(name, a->name.c_str(), 31);
  return a->result;
}

// Counterpart of option_c: the call number comes by address and the name has an explicit length
// instead of a terminator, so the recorded string is built from exactly that many characters.
int option_f(const int* call, double* r, int* i, int* l, void* usrmem,
             char* name, int64_t length) {
  OptionHost& host = host_of(usrmem);
  const OptionHost::Answer* a = host.take(
      *call, *r, *i, *l, std::string(name, static_cast<size_t>(length)));
  if (a == nullptr) return 0;
  *r = a->real_value;
  *i = a->int_value;
  *l = a->logical_value;
  // The whole field is filled because no terminator marks the end of the name: with length 20,
  // "lfiter" becomes 6 letters and 14 blanks. A name longer than the field would be cut.
  for (int64_t k = 0; k < length; ++k)
    name[k] = k < static_cast<int64_t>(a->name.size()) ? a->name[k] : ' ';
  return a->result;
}

struct Setup {
  int conv;  // 0 C, 1 Fortran
  int base;  // the host's index base
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Setup.
void PrintTo(const Setup& s, std::ostream* os) {
  *os << "conv " << s.conv << " base " << s.base;
}

class OptionCallback : public ::testing::TestWithParam<Setup> {
 protected:
  // The same conv sets up root_ and picks the host routine below, so the convention of the record
  // and the argument list of the routine agree.
  OptionCallback() : root_(GetParam().conv) {
    talvex::Talvex_Model_Info& t = root_.tmi();
    // Base 1 gives shift 0 and base 0 gives shift 1.
    t.IndexShift = 1 - GetParam().base;
    t.IndexBase0 = GetParam().base == 0;
    // The conversion to HostLog comes before the pointer turns into void, to match the cast back
    // in host_of. Offers and messages then end up in the same host object.
    t.UsrMem = static_cast<cbtest::HostLog*>(&host);
    t.Callbacks[talvex::kOption] =
        GetParam().conv == 0 ? reinterpret_cast<talvex::HostRoutine>(&option_c)
                             : reinterpret_cast<talvex::HostRoutine>(&option_f);
  }
  talvex::Talvex_Model_Info& tmi() { return root_.tmi(); }
  int base() const { return GetParam().base; }

  OptionHost host;

 private:
  opttest::OptionRoot root_;
};

INSTANTIATE_TEST_SUITE_P(ConventionsAndBases, OptionCallback,
                         ::testing::Values(Setup{0, 1}, Setup{0, 0},
                                           Setup{1, 1}, Setup{1, 0}),
                         [](const auto& info) {
                           return std::string(
                                      info.param.conv == 0 ? "C" : "Fortran") +
                                  "Base" + std::to_string(info.param.base);
                         });

TEST_P(OptionCallback, BlankNameAtOnceChangesNothingAndWritesNothing) {
  const int lfiter = tmi().LFITER;
  talvex::calloptions(tmi());
  // Even an empty script sees one offer, since the blank name can only be given in reply to a
  // call.
  ASSERT_EQ(host.offers.size(), 1u);
  const OptionHost::Offer& o = host.offers[0];
  EXPECT_EQ(o.call_number, base());
  EXPECT_EQ(o.real_value, 1.234e34);
  EXPECT_EQ(o.int_value, 2147483647);
  EXPECT_EQ(o.logical_value, 0);
  if (GetParam().conv == 1) {
    EXPECT_EQ(o.name, std::string(20, ' '));
  } else {
    EXPECT_EQ(o.name, "");
  }
  EXPECT_EQ(tmi().LFITER, lfiter);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(tmi().StopLevel, 0);
}

TEST_P(OptionCallback, StoresEachValueByTheEntryTypeAndEchoesIt) {
  // The answers also fill fields that the entry type must ignore: LFITER is an integer entry, so
  // 70 is stored and neither 9.0 nor the logical 9. For the logical entry the 5 is stored as 1.
  host.answers = {{"lfiter", 9.0, 70, 9},
                  {"  Tol_Optimality", 1e-6, 3, 0},
                  {"flg_square", 0.0, 0, 5},
                  {"LIM_ITERATION", 0.0, 80, 0}};
  talvex::calloptions(tmi());
  // Four answers, and a fifth call that gets the blank name.
  ASSERT_EQ(host.offers.size(), 5u);
  for (size_t k = 0; k < host.offers.size(); ++k) {
    EXPECT_EQ(host.offers[k].call_number, base() + static_cast<int>(k));
    // Every call is offered the same fresh values.
    EXPECT_EQ(host.offers[k].int_value, 2147483647);
  }
  // LIM_ITERATION is a second name of the same variable, so the 70 stored by the first answer is
  // overwritten by the fourth.
  EXPECT_EQ(tmi().LFITER, 80);
  EXPECT_EQ(tmi().RTREDG, 1e-6);
  EXPECT_EQ(tmi().LSSQRS, 1);
  const std::vector<std::string> doc = host.doc_lines();
  const std::vector<std::string> expected = {
      "  ***  Line    0  SET       LFITER =           70",
      "  ***  Line    0  SET       TOL_OPTIMALITY =     1.0000000000E-06",
      "  ***  Line    0  SET       FLG_SQUARE = TRUE",
      "  ***  Line    0  SET       LIM_ITERATION =           80"};
  for (const std::string& line : expected)
    EXPECT_NE(std::find(doc.begin(), doc.end(), line), doc.end()) << line;
  EXPECT_TRUE(host.screen_lines().empty());
  EXPECT_EQ(tmi().StopLevel, 0);
}

TEST_P(OptionCallback, UnknownNameIsReportedOnAllDestinationsAndSkipped) {
  // The valid second answer shows that the protocol goes on after an unknown name; the third offer
  // is the one answered with a blank.
  host.answers = {{"no_such", 0.0, 1, 0}, {"LFSCAL", 0.0, 9, 0}};
  talvex::calloptions(tmi());
  EXPECT_EQ(host.offers.size(), 3u);
  EXPECT_EQ(tmi().LFSCAL, 9);
  const std::string line = " ** Option name \"NO_SUCH\" is unknown.";
  for (const auto& lines :
       {host.screen_lines(), host.doc_lines(), host.status_lines()})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
}

TEST_P(OptionCallback, TwentiethUnknownNameEndsTheProtocol) {
  // The script is longer than the limit of 20, so the end cannot come from a blank name.
  host.answers.assign(25, {"UNKNOWN_NAME", 0.0, 0, 0});
  talvex::calloptions(tmi());
  EXPECT_EQ(host.offers.size(), 20u);
  EXPECT_EQ(tmi().StopLevel, 0);
  EXPECT_EQ(host.screen_lines().size(), 20u);
}

TEST_P(OptionCallback, NonzeroResultGivesMessage4018AndStopLevel98) {
  host.answers = {{"LFSCAL", 0.0, 9, 0}, {"LFITER", 0.0, 50, 0, 3}};
  talvex::calloptions(tmi());
  // No further call follows a nonzero result, not even one that would get the blank name.
  EXPECT_EQ(host.offers.size(), 2u);
  EXPECT_EQ(tmi().LFSCAL, 9);
  EXPECT_EQ(tmi().LFITER, 10000);  // the failing call's answer is not used
  EXPECT_EQ(tmi().Usrerr, 3);
  EXPECT_EQ(tmi().StopLevel, 98);
  EXPECT_FALSE(host.screen_lines().empty());  // message 4018
  EXPECT_TRUE(has_line_containing(host.screen_lines(), "3"));
}

// A NaN is refused: the option keeps its value and a warning names it; the
// next answer is still taken.
TEST_P(OptionCallback, RealOptionRefusesNaNFromTheHost) {
  host.answers = {{"RTREDG", std::nan(""), 0, 0}, {"LFSCAL", 0.0, 9, 0}};
  talvex::calloptions(tmi());
  // A stored NaN would fail here, since it compares unequal to every number.
  EXPECT_EQ(tmi().RTREDG, 1e-7);
  EXPECT_EQ(tmi().LFSCAL, 9);
  EXPECT_TRUE(has_line_containing(host.doc_lines(),
                                  "The value of RTREDG is out of range."));
}

TEST(OptionCallbackAbsent, DoesNothing) {
  opttest::OptionRoot root;
  talvex::calloptions(root.tmi());
  EXPECT_TRUE(root.log().messages.empty());
  EXPECT_EQ(root.tmi().StopLevel, 0);
}

}  // namespace
