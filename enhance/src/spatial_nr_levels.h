// The plane routine of spatial noise reduction: one 8-bit channel of one band is reduced to a
// small pyramid, filtered coarse to fine by a 3 x 3 range filter, and the correction of the
// finest level is carried back to full resolution.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "skin_mask.h"

constexpr int32_t kUfxNrReciprocals = 2296; // 255 x 9 + 1: every possible weight sum
constexpr int32_t kUfxNrTableSlot = 512;    // 511 weights, centred on entry 255

// One worker's tables; the second worker gets a byte copy.
struct UfxNrTables {
    int32_t reciprocals[kUfxNrReciprocals];
    uint8_t lumaInside[kUfxNrTableSlot];
    uint8_t chromaInside[kUfxNrTableSlot];
    uint8_t lumaOutside[kUfxNrTableSlot];
    uint8_t chromaOutside[kUfxNrTableSlot];
};
static_assert(sizeof(UfxNrTables) == 11232, "one worker's table record");

// lumaFilter and chromaFilter are the strengths s x 20 / 70 of the level.
void FillNrTables(UfxNrTables* tables, float lumaFilter, float chromaFilter);

// Halvings of the longer side down to 640 or less, at least 1 and at most 3.
int32_t NrLevelCount(int32_t width, int32_t height);

// Where the inside table applies, in the channel's full-resolution coordinates with rows
// counted from the first processed row.
struct UfxNrZone {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// One channel of one band. Sample x of processed row v is readRows[v][offset + x * step]. Rows
// [ownFirst, ownEnd) are the band's own: their results go to writeRows[v] and, when
// writeRows2[v] is not null, also to that row (corrected from its own samples). With a mask,
// the correction of pixel x in row v is shifted right by UfxSkinShift(mask, x, maskRow0 + v).
struct UfxNrChannel {
    const uint8_t* const* readRows;
    uint8_t* const* writeRows;
    uint8_t* const* writeRows2;
    int32_t rowCount;
    int32_t width;
    int32_t offset;
    int32_t step;
    int32_t ownFirst;
    int32_t ownEnd;
    const uint8_t* inside;  // 511 weights, entry 255 for a difference of 0
    const uint8_t* outside;
    UfxNrZone zone;
    const UfxSkinMask* mask;
    int32_t maskRow0;
};

// Scratch of FilterChannel for a channel of up to width x rows samples.
size_t NrChannelScratchBytes(int32_t width, int32_t rows, int32_t levels);
// Filters the channel in place (own rows only). scratch: NrChannelScratchBytes bytes, 4-aligned.
void FilterChannel(const UfxNrChannel* channel, int32_t levels, const int32_t* reciprocals, uint8_t* scratch);

// The building blocks, exposed for the tests. A level of w x r samples, `pitch` bytes a row.
struct UfxNrLevel {
    uint8_t* pixels;
    int32_t width;
    int32_t rows;
    int32_t pitch;
};
// The next coarser level of `fine` ([1 2 1] both ways; two taps at the first and last row and
// column). rowSums: fine.width entries.
void ReduceLevel(const UfxNrLevel* fine, UfxNrLevel* coarse, int32_t* rowSums);
// Row y of the correction d (signed bytes) upsampled to `width` samples of the finer grid.
void UpsampleCorrectionRow(const UfxNrLevel* d, int32_t y, int32_t width, int16_t* out);
// The filter over an interior span [x0, x1) of one row (every sample there has both neighbour
// columns): out[x], the level's value, becomes its correction. up, mid and down are the rows of
// the working copy. The table must have 3 readable bytes before it (the AVX2 span reads 4-byte
// words that end at the entry); every table of UfxNrTables has them.
typedef void (*UfxNrSpanRoutine)(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out,
                                 int32_t x0, int32_t x1, const uint8_t* table, const int32_t* reciprocals);
void FilterSpanPlain(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t x0,
                     int32_t x1, const uint8_t* table, const int32_t* reciprocals);
// Eight samples at a time with AVX2 gathers; the same bytes as the plain span. Call it only
// where the CPU has AVX2.
void FilterSpanAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, uint8_t* out, int32_t x0,
                    int32_t x1, const uint8_t* table, const int32_t* reciprocals);
// The fastest span this CPU runs, chosen once.
UfxNrSpanRoutine NrFastestSpan();

// One filter pass: level becomes clip(F(copy) - level, -128, 127) as signed bytes. The zone is
// in this level's coordinates (inside for rows [top, bottom) and columns [left, right)).
void FilterLevel(const uint8_t* copy, UfxNrLevel* level, const UfxNrZone* zone, const uint8_t* inside,
                 const uint8_t* outside, const int32_t* reciprocals, UfxNrSpanRoutine span = FilterSpanPlain);
// The zone of level k (1 = half resolution) from the full-resolution zone.
UfxNrZone NrLevelZone(const UfxNrZone* full, int32_t k, int32_t width, int32_t rows);
