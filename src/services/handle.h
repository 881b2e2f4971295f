// Tagged handles of the services library (timers, directory searches): used
// inside the library only.
//
// Index
//   hnd_new       a zero-filled block with its type tag
//   hnd_check     fatal unless the handle carries the tag
//   hnd_release   check, mark released, hand the block back to the pool
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kTagTimer = 0x7A01;
constexpr uint16_t kTagSearch = 0x7E01;
constexpr uint16_t kTagDead = 0xADDE;
// Every handle fits one block of this size; its first word is the tag.
constexpr size_t kHandleBlock = 256;

// Returns a zero-filled block of kHandleBlock bytes whose first word is tag.
// Out of memory is fatal (-258).
void* hnd_new(uint16_t tag);
// Returns when h is a live handle tagged tag; a null, released or other
// handle is fatal (-257).
void hnd_check(const void* h, uint16_t tag);
// Checks h as hnd_check does, then overwrites its tag with kTagDead and keeps
// the block for reuse; the handle must not be used again.
void hnd_release(void* h, uint16_t tag);
