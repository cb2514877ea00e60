// Numbered messages: format message n into the message buffer.
#pragma once

namespace talvex {

struct Talvex_Model_Info;

// Numbered message n with reals r1, r2 and integers i1, i2.
void tvnmsg(Talvex_Model_Info& tmi, int n, double r1, double r2, int i1,
            int i2, bool to_screen, bool flush);
// Numbered message n that carries a text of `length` characters.
void tvnmst(Talvex_Model_Info& tmi, int n, const char* text, int length,
            bool to_screen, bool flush);

}  // namespace talvex
