// decimal.cpp: signed decimal formatting for the settings file and the
// resolution labels.
#include "decimal.h"

int formatDecimal(int64_t value, char text[kDecimalSize]) {
    char reversed[kDecimalSize];
    int count = 0;
    uint64_t magnitude =
        value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0) reversed[count++] = '-';
    for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
    text[count] = 0;
    return count;
}
