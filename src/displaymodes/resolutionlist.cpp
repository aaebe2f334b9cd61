// resolutionlist.cpp: fills the resolution drop-down list once, when the
// dialog opens: the configured size (or the desktop's) first and selected,
// then every distinct display-mode size in ascending key order, each with a
// label that shows the size and an approximate aspect ratio.
//
// The label's arithmetic is plain IEEE double, one rounding per operation:
// the product flags keep the compiler from contracting a multiply and an add
// and, on i686, from using the x87 unit's wider registers.  Some sizes
// (328 x 448, 322 x 360) pick a different denominator otherwise.
#include "resolutionlist.h"

#include <cmath>

#include "decimal.h"
#include "platform.h"
#include "settings/settings.h"

int32_t desktopWidth = 0;
int32_t desktopHeight = 0;

ResolutionKey packResolutionKey(int32_t width, int32_t height) {
    uint32_t packed =
        (static_cast<uint32_t>(width) & 0xFFFFu) << 16 | (static_cast<uint32_t>(height) & 0xFFFFu);
    return static_cast<ResolutionKey>(packed);
}

int32_t resolutionKeyWidth(ResolutionKey key) {
    return static_cast<int32_t>(static_cast<uint32_t>(key) >> 16);
}

int32_t resolutionKeyHeight(ResolutionKey key) {
    return static_cast<int32_t>(static_cast<uint32_t>(key) & 0xFFFFu);
}

namespace {

// A label under construction; writes past the end are dropped.
struct LabelWriter {
    char* text;
    int length;
};

void appendText(LabelWriter& out, const char* text) {
    for (; *text != 0 && out.length < kResolutionLabelSize - 1; ++text)
        out.text[out.length++] = *text;
    out.text[out.length] = 0;
}

void appendInteger(LabelWriter& out, int64_t value) {
    char text[kDecimalSize];
    formatDecimal(value, text);
    appendText(out, text);
}

// The nearest integer to `value`, halfway cases away from zero (80.5 gives
// 81, -2.5 gives -3).  False for a value that is not finite or too large to
// be held; then `rounded` is left alone.
bool roundHalfAwayFromZero(double value, int64_t* rounded) {
    bool held = value > -4.0e18 && value < 4.0e18;  // false for NaN too
    if (held) {
        int64_t whole = static_cast<int64_t>(value);           // toward zero
        double fraction = value - static_cast<double>(whole);  // exact
        if (fraction >= 0.5) ++whole;
        if (fraction <= -0.5) --whole;
        *rounded = whole;
    }
    return held;
}

// The denominator from 1 to 10 whose nearest fraction comes closest to
// `ratio`; of equal errors the smallest denominator.  0 when none improves
// on an error of 1 or when every multiple leaves the 32-bit range.
int32_t searchDenominator(double ratio) {
    int32_t best = 0;
    double bestError = 1.0;
    bool exact = false;
    for (int32_t n = 1; n <= 10 && !exact; ++n) {
        double scaled = static_cast<double>(n) * ratio;
        scaled = scaled + 0.5;
        // Only a value that truncates into a signed 32-bit integer is a
        // candidate; converting any other is undefined.
        if (scaled > -2147483649.0 && scaled < 2147483648.0) {
            int32_t nearest = static_cast<int32_t>(scaled);
            double error = static_cast<double>(nearest) / static_cast<double>(n) - ratio;
            if (error < 0.0) error = -error;
            if (error < bestError) {
                bestError = error;
                best = n;
                exact = error == 0.0;
            }
        }
    }
    // A ratio of exactly 8 to 5 is shown as 16 : 10.
    if (best == 5 && 5.0 * ratio == 8.0) best = 10;
    return best;
}

// Appends " - P : D" for `ratio`; nothing for a ratio that is not a number
// or whose numerator cannot be shown.
void appendAspect(LabelWriter& out, double ratio) {
    int32_t denominator = searchDenominator(ratio);
    // No fraction found (only for ratios far beyond any display): the ratio
    // itself over 1.
    if (denominator == 0) denominator = 1;
    double numerator = ratio * static_cast<double>(denominator);
    int64_t shown = 0;
    if (roundHalfAwayFromZero(numerator, &shown)) {
        appendText(out, " - ");
        // "%.0f" keeps the sign of a negative P that rounds to zero, and of
        // a negative zero: -100 x 1000 shows "-0".
        if (shown == 0 && std::signbit(numerator)) appendText(out, "-");
        appendInteger(out, shown);
        appendText(out, " : ");
        appendInteger(out, denominator);
    }
}

// Finds the place of mode `width` x `height` in the list, which is in
// ascending key order, and inserts it there unless its key is listed.  A
// stored key of 0 ends the scan without listing the mode.
void listMode(int32_t width, int32_t height) {
    ResolutionKey key = packResolutionKey(width, height);
    int position = 0;
    bool done = false;
    while (!done) {
        int32_t stored = readListEntryKey(position);
        if (stored == 0) {
            done = true;
        } else if (stored == -1 || stored > key) {  // -1: past the last entry
            insertResolution(position, width, height);
            done = true;
        } else if (stored == key) {
            done = true;
        } else {
            ++position;
        }
    }
}

}  // namespace

void formatAspectLabel(int32_t width, int32_t height, char label[kResolutionLabelSize]) {
    LabelWriter out{label, 0};
    label[0] = 0;
    appendInteger(out, width);
    appendText(out, " x ");
    appendInteger(out, height);
    // A height of 0 has no ratio: the label is the size alone.
    if (height != 0) appendAspect(out, static_cast<double>(width) / static_cast<double>(height));
    if (width == desktopWidth && height == desktopHeight) appendText(out, "  *");
}

void insertResolution(int32_t position, int32_t width, int32_t height) {
    char label[kResolutionLabelSize];
    formatAspectLabel(width, height, label);
    // A refused entry gets no key, so no other entry is given its key.
    if (insertListEntry(position, label))
        setListEntryKey(position, packResolutionKey(width, height));
}

void fillResolutionList() {
    readDesktopSize(&desktopWidth, &desktopHeight);

    // A width without a height (or the reverse) counts as no configured size.
    int32_t firstWidth = desktopWidth;
    int32_t firstHeight = desktopHeight;
    if (patchSettings.width != 0 && patchSettings.height != 0) {
        firstWidth = patchSettings.width;
        firstHeight = patchSettings.height;
    }
    insertResolution(0, firstWidth, firstHeight);
    selectListEntry(0);

    // Modes come once per colour depth and refresh rate; only the size counts.
    int32_t width = 0;
    int32_t height = 0;
    for (int index = 0; readDisplayMode(index, &width, &height); ++index) listMode(width, height);
}
