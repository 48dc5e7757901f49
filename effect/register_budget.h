// What the build's processor mode leaves the signal path's loops to work
// with. The 32-bit x86 build has seven general registers (and eight vector
// registers) where the 64-bit build has fifteen (sixteen): a loop that
// walks many arrays at once reloads some of its pointers from the stack on
// every step there. Loops that lose by it walk in lighter parts on such a
// build only; the same arithmetic either way, so the same bits.
#pragma once

constexpr bool kFewRegisters = sizeof(void *) == 4;
