// The root record as tmi_allocate creates it and tmi_deallocate frees it.
#include "utilities/tmi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "utilities/records.h"

namespace {

using talvex::Talvex_Model_Info;

// Creates a root record with tmi_allocate, compares its starting values and those of the records
// hanging from it with fixed numbers, then hands it to tmi_deallocate, which must null the handle
// and report status 0. Further tests pin the text of the status table and the freeing of an
// already empty handle.
TEST(RootRecord, CreationValues) {
  Talvex_Model_Info* tmi = nullptr;
  // Starts at a value other than 0, so the check below proves that the call wrote the status.
  int status = -1;
  talvex::tmi_allocate(tmi, status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(tmi, nullptr);
  const Talvex_Model_Info& t = *tmi;
  EXPECT_EQ(t.IntStat, 26);
  EXPECT_EQ(t.RandomSeed, 12345);
  EXPECT_EQ(t.LogLines, 21);
  EXPECT_EQ(t.ScreenLines, 11);
  EXPECT_EQ(t.OptFileUnit, 31);
  EXPECT_EQ(t.Eval_Context, 9);
  EXPECT_EQ(t.MemoryArea, 1);
  EXPECT_EQ(t.MemoryMode, 1);
  EXPECT_EQ(t.AllocOK, 1);
  EXPECT_EQ(t.DoParallel, 1);
  EXPECT_EQ(t.IniStat, -1);
  EXPECT_EQ(t.SelectWord, -1);
  EXPECT_EQ(t.StopLevel, 0);
  EXPECT_EQ(t.Syserr, 0);
  EXPECT_EQ(t.Usrerr, 0);
  EXPECT_EQ(t.ScreenCount + t.DocCount + t.StatusCount, 0);
  EXPECT_EQ(t.RealWidth, 26);
  EXPECT_EQ(t.IntWidth, 8);
  EXPECT_EQ(t.LogWidth, 2);
  EXPECT_EQ(t.LIntWidth, 8);
  // Constants.
  EXPECT_EQ(t.InfBound, 1e30);
  EXPECT_EQ(t.MachEps, 0x1p-52);
  EXPECT_EQ(t.SqrtEps, 0x1p-26);
  EXPECT_EQ(t.UndefinedValue, 1.234e34);
  EXPECT_EQ(t.VarLimitLow, 9.9e14);
  // Equals RTMAXV reduced by the relative amount SqrtEps: 1e15 * (1 - 2^-26) = 999999985098838.8.
  EXPECT_EQ(t.VarLimit, 999999985098838.8);
  // 67108864 is 2^26, the reciprocal of SqrtEps.
  EXPECT_EQ(t.GrowthFloor, 67108864.0);
  EXPECT_EQ(t.ScaleRun[2], 1.0);
  // Options at their defaults.
  EXPECT_EQ(t.LFITER, 10000);
  EXPECT_EQ(t.LFSUMM, 10);
  EXPECT_EQ(t.LFLOG, 20);
  EXPECT_EQ(t.RTMAXV, 1e15);
  // Cross defaults of the model records.
  EXPECT_EQ(t.TUM->HesType, 1);
  EXPECT_EQ(t.TUM->ModSta, 13);
  EXPECT_EQ(t.TUM->SolSta, 13);
  EXPECT_EQ(t.TIM->Model_Type, 4);
  EXPECT_EQ(t.TIM->MaxJacLastEval, 1.0);
  EXPECT_EQ(t.TIM->MaxJacLastScaling, 1.0);
  EXPECT_EQ(t.IIN->MarkBad, 101);
  talvex::tmi_deallocate(tmi, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tmi, nullptr);
}

TEST(RootRecord, StatusNamesAre24CharactersBlankPadded) {
  EXPECT_STREQ(talvex::stat_text[3], "Optimal Reduced Gradient");
  EXPECT_STREQ(talvex::stat_text[1], "Interrupt               ");
  EXPECT_STREQ(talvex::stat_text[26], "Undefined               ");
  // Entries are counted from 1 to 26. A length of 24 for each means that blanks pad the short
  // names up to the terminator.
  for (int k = 1; k <= 26; ++k)
    EXPECT_EQ(std::strlen(talvex::stat_text[k]), 24u) << k;
}

TEST(RootRecord, DeallocateOnAnEmptyHandleDoesNothing) {
  Talvex_Model_Info* tmi = nullptr;
  int status = 7;
  talvex::tmi_deallocate(tmi, status);
  EXPECT_EQ(tmi, nullptr);
  EXPECT_EQ(status, 7);  // not even the status is touched
}

}  // namespace
