// resolutionlist.h: the list of resolutions offered in the dialog, each with
// its aspect label, in ascending order of ResolutionKey.
#pragma once

#include <cstdint>

// One size packed: the low 16 bits of the width in bits 31..16, those of the
// height in bits 15..0; ordered as a signed number.  The item data of every
// entry of the list.
using ResolutionKey = int32_t;

ResolutionKey packResolutionKey(int32_t width, int32_t height);
// The halves of a key, as unsigned numbers from 0 to 65535.
int32_t resolutionKeyWidth(ResolutionKey key);
int32_t resolutionKeyHeight(ResolutionKey key);

// The primary display's size, read at the start of the fill.
extern int32_t desktopWidth;
extern int32_t desktopHeight;

// Room for one label with its terminating zero; no label comes near it.
constexpr int kResolutionLabelSize = 96;

// The text of the entry for `width` x `height`: "1920 x 1080 - 16 : 9", with
// "  *" appended when the size is the desktop's.  A size without a usable
// ratio (a height of 0) is shown as its two numbers alone.
void formatAspectLabel(int32_t width, int32_t height, char label[kResolutionLabelSize]);

void insertResolution(int32_t position, int32_t width, int32_t height);
void fillResolutionList();
