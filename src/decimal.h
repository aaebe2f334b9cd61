// decimal.h: signed decimal numbers as text, formatted here rather than by a
// printf, so that every build gives the same text from the same code and the
// program needs no runtime formatter.
#pragma once

#include <cstdint>

// Room for any 64-bit number: a sign, 19 digits and the terminating zero.
constexpr int kDecimalSize = 21;

// Writes `value` into `text`: a minus sign before a negative number, no sign
// before any other, no leading zeros.  Returns the number of characters.
int formatDecimal(int64_t value, char text[kDecimalSize]);
