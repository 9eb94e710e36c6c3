// The pass. Development runs on source pixels before the turn, so that the background stays
// exactly the set colour; without a turn the output rows are developed in place, and with one
// only the source window that the output rectangle reads is developed.
#include "convert.h"

#include "buffer_pool.h"
#include "develop_row.h"
#include "globals.h"
#include "resample.h"
#include "row_runner.h"
#include "white_balance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace negatron {
namespace {

// Below this many pixels a stage is done before worker threads would have started (display
// copies: 1000 x 750 turned takes 10 ms on one thread).
constexpr double kWorkerPixels = 2.0e6;

// The choice is made per stage from that stage's own size, so a turned pass may use workers for
// its window and none for its output, or the reverse. The product is taken in double because two
// sides near 65535 would overflow an int. 2000 x 1000 is exactly the threshold and uses workers.
bool UseWorkers(const GlobalSnapshot& g, int width, int rows)
{
    return g.threads && double(width) * rows >= kWorkerPixels;
}

} // namespace

bool ResolveOutputRect(const IspState& state, const Turn& turn, OutputRect* rect)
{
    const SourcePicture& src = state.source;
    // With a turn, a set rectangle that equals the untouched source size counts as no rectangle.
    // For a 4000 x 3000 picture, (0, 0, 4000, 3000) then gives the whole turned box, not a 4000 x
    // 3000 piece of its top left corner.
    const bool whole = !state.rectSet || (!turn.identity && state.rectLeft == 0 && state.rectTop == 0 &&
                                          state.rectRight == src.width && state.rectBottom == src.height);
    if (whole) {
        *rect = {0, 0, turn.boxWidth, turn.boxHeight};
        return true;
    }
    // Right and bottom are exclusive. Clamping both edges makes a rectangle wholly outside the box
    // collapse: in a box 1000 wide, 1200..1500 becomes 1000..1000, and the final test reports it
    // as empty. Swapped edges fail the same test.
    rect->left = std::clamp(state.rectLeft, 0, turn.boxWidth);
    rect->right = std::clamp(state.rectRight, 0, turn.boxWidth);
    rect->top = std::clamp(state.rectTop, 0, turn.boxHeight);
    rect->bottom = std::clamp(state.rectBottom, 0, turn.boxHeight);
    return rect->left < rect->right && rect->top < rect->bottom;
}

int ConvertPicture(IspState* state)
{
    const SourcePicture& src = state->source;
    if (!src.pixels)
        return ISP_E_NO_IMAGE;
    // The globals are read once, so every row of the pass uses the same fill light, filter and
    // background even if a setter is called meanwhile.
    const GlobalSnapshot globals = ReadGlobals();
    const Turn turn = MakeTurn(src.width, src.height, state->angle);
    OutputRect rect;
    if (!ResolveOutputRect(*state, turn, &rect))
        return ISP_E_EMPTY_REGION;

    int temperature, tint;
    PairOfMode(state, state->whiteBalance.mode, &temperature, &tint);
    const RowDeveloper dev =
        MakeRowDeveloper(state->develop, GainsFromPair(temperature, tint), globals.fillLight);

    // The old output goes before the new buffer is requested, so a pass need not hold both. From
    // here on, a failed pass has no earlier picture to fall back on.
    FreeOutput(state);
    const int outW = rect.right - rect.left, outH = rect.bottom - rect.top;
    const size_t outStride = DibStride(outW);
    uint8_t* out = static_cast<uint8_t*>(TakeBuffer(outStride * static_cast<size_t>(outH)));
    if (!out)
        return ISP_E_NO_MEMORY;
    // Rows are padded to the DIB stride: 5 pixels take 15 bytes in a stride of 16, which leaves 1
    // byte of pad.
    const size_t pad = outStride - static_cast<size_t>(outW) * 3;
    // Row j counts from the top, but the buffer is bottom-up: with outH = 3, row 0 starts at 2 *
    // outStride and row 2 at 0.
    auto outRow = [&](int j) { return out + static_cast<size_t>(outH - 1 - j) * outStride; };

    bool done;
    if (turn.identity) {
        // 4000 x 3000, all groups on: 25 ms on one thread, 11-13 ms with workers (bench_negatron,
        // Release, on the shared 8-core development machine at a load of about 10).
        done = RunRows(outH, UseWorkers(globals, outW, outH), state->abortFunction, state->abortUser,
                       [&](int first, int end) {
                           for (int j = first; j < end; ++j) {
                               uint8_t* d = outRow(j);
                               DevelopRow(dev, src.Row(rect.top + j) + static_cast<size_t>(rect.left) * 3, d,
                                          outW);
                               // TakeBuffer does not clear memory, so the pad bytes must be
                               // written here or they would hold leftovers.
                               std::memset(d + static_cast<size_t>(outW) * 3, 0, pad);
                           }
                       });
    } else {
        int x0, y0, x1, y1;
        SourceFootprint(turn, rect.left, rect.top, rect.right, rect.bottom, &x0, &y0, &x1, &y1);
        // The footprint's corners are inclusive, hence the + 1. The window's rows are packed
        // without padding and run top-down, unlike the output.
        const int winW = x1 - x0 + 1, winH = y1 - y0 + 1;
        const size_t winStride = static_cast<size_t>(winW) * 3;
        uint8_t* win = static_cast<uint8_t*>(TakeBuffer(winStride * static_cast<size_t>(winH)));
        if (!win) {
            // The output is not in the state yet, so each early exit has to give it back itself.
            GiveBuffer(out);
            return ISP_E_NO_MEMORY;
        }
        done = RunRows(winH, UseWorkers(globals, winW, winH), state->abortFunction, state->abortUser,
                       [&](int first, int end) {
                           for (int j = first; j < end; ++j)
                               DevelopRow(dev, src.Row(y0 + j) + static_cast<size_t>(x0) * 3,
                                          win + j * winStride, winW);
                       });
        // After an abort some window rows may be undeveloped, so resampling runs only on a
        // finished window.
        if (done) {
            ResampleJob job{turn,
                            {win, x0, y0, winW, winH, winStride},
                            rect.left,
                            rect.top,
                            outW,
                            globals.bilinear,
                            {globals.background[0], globals.background[1], globals.background[2]}};
            done = RunRows(outH, UseWorkers(globals, outW, outH), state->abortFunction, state->abortUser,
                           [&](int first, int end) {
                               for (int j = first; j < end; ++j) {
                                   uint8_t* d = outRow(j);
                                   ResampleRow(job, j, d);
                                   std::memset(d + static_cast<size_t>(outW) * 3, 0, pad);
                               }
                           });
        }
        GiveBuffer(win);
    }
    if (!done) {
        GiveBuffer(out);
        return ISP_E_ABORTED;
    }
    // The state takes the buffer only once all rows are written, so it never holds a partly
    // rendered output.
    state->output = out;
    state->outputWidth = outW;
    state->outputHeight = outH;
    state->outputStride = static_cast<int>(outStride);
    return ISP_OK;
}

} // namespace negatron
