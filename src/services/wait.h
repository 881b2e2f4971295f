// Sleeping waits of the services library: used inside the library only.
//
// Index
//   wait_slice   how long one sleep of a wait may last
//   sys_nap      sleep one slice without spinning
#pragma once

#include <cstdint>

// Milliseconds to sleep for a wait with left hundredths to go: at most one
// BIOS tick (55 ms), at least 1.
int wait_slice(int32_t left);
// Sleeps ms milliseconds. With until_key, returns as soon as a key waits
// (kb_probe); anything else that wakes the sleep early does not cut it short,
// so a busy wake-up source cannot turn the wait into a spin.
void sys_nap(int ms, bool until_key);
