// 64-byte aligned blocks from the ordinary heap, for tables and signal
// buffers that vector loops run over: the request grows by the alignment and
// one pointer, and the heap's own address is kept in the word just below the
// aligned one, where AlignedFree reads it back. A request for 0 bytes gives
// null. Not for the processing path: these call the heap.
#pragma once

#include <cstddef>

namespace dsp {

constexpr size_t kBlockAlignment = 64;

void *AlignedAlloc(size_t bytes);
void AlignedFree(void *aligned); // accepts null

} // namespace dsp
