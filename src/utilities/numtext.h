// Number-to-text conversions for the numbered messages.
#pragma once

#include <cstdint>

namespace talvex {

// value written with (I12), moved to the front of text (text_len characters,
// normally 12; the rest blank); length: its characters, minus sign included.
void int2char(int32_t value, char* text, int32_t& length, int32_t text_len);
// value written with (1P,Gw.d) in a 20-character field; the characters from
// the first to the last nonblank of the first w go to the front of text
// (text_len characters), the rest of text is left as it was; length: their
// number. w above 20 counts as 20 and d is held in 1..20; for w < 1 nothing
// is copied and length is w. A value that does not fit gives w asterisks.
void real2char(double value, char* text, int32_t w, int32_t d, int32_t& length,
               int32_t text_len);
// value written with (Fw.d) right-justified in the first w characters of text
// (text_len characters, normally 20), the rest blank; w is held in 0..20.
void real2charf(double value, char* text, int32_t w, int32_t d,
                int32_t text_len);

}  // namespace talvex
