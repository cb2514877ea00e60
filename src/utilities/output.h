// Output channel: append lines to the message buffer and hand them to the host.
//
// Lines 1..S of the buffer go to the screen, 1..D to the documentation file
// and 1..N to the status file (N <= D). Line types of the append routines:
// 1 the work line, 2 a blank line and the work line, 3 the work line and a
// blank line, 4 the work line between two blank lines. Lines that do not fit
// in the 30-line buffer (only possible once the Message callback has failed)
// are dropped.
#pragma once

#include <initializer_list>
#include <string_view>

#include "utilities/fmt.h"

namespace talvex {

struct Talvex_Model_Info;

inline constexpr int kStoryPieceWidth = 50;  // characters of a story piece

// Hand the pending lines to the host's Message callback and empty the buffer.
void tvnout(Talvex_Model_Info& tmi);
// Append the work line as documentation-only lines; type 1..4 (blank lines
// around).
void tv2doc(Talvex_Model_Info& tmi, int type);
// tv2doc with type 1.
void tv2doc1(Talvex_Model_Info& tmi);
// A free-format line of the items to the documentation file (type 1).
void doc_free(Talvex_Model_Info& tmi, std::initializer_list<FmtArg> items);
// A line formatted by `format` to the documentation file (type 1).
void doc_fmt(Talvex_Model_Info& tmi, std::string_view format,
             std::initializer_list<FmtArg> items);
// Append the work line as screen-only lines and hand them over at once.
void tv2scr(Talvex_Model_Info& tmi, int type);
// Append the work line for screen and documentation file and hand it over.
void tv2sdoc(Talvex_Model_Info& tmi, int type);
// Fill `piece` (50 characters, blank-padded) with the story text at the
// story counter and advance the counter.
void display_talvexstory(Talvex_Model_Info& tmi, char* piece);

}  // namespace talvex
