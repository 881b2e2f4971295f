// Helpers shared by the window kit's files; not for callers outside the kit.
//
// Index
//   wn_put, wn_get_ch, wn_get_at   one screen cell, bounded to the video memory
//   wn_fill_row                    blank a span of one screen row
//   wn_bios_cursor                 hardware cursor through int 10h function 02h
//   wn_bell                        the BIOS bell (int 10h teletype of 07h)
//   wn_key                         wait for a key; Ctrl-Break is left waiting
//   wn_csr_visible, wn_csr_set_visible   cursor visibility through int 10h 01h
//   wn_fold                        a letter without case, as DOS compares names
#pragma once

#include <cstdint>

#include "platform/window/window.h"

void wn_put(int row, int col, uint8_t ch, uint8_t at);
uint8_t wn_get_ch(int row, int col);
uint8_t wn_get_at(int row, int col);
// Writes n blanks in attribute at from row, col (clipped to the screen).
void wn_fill_row(int row, int col, int n, uint8_t at);
void wn_bios_cursor(int row, int col);
void wn_bell();
// As ki, but while a Ctrl-Break waits, also behind other keys, nothing is
// taken: returns K_BREAK, so that the loop which owns the keyboard next sees
// it too.
int16_t wn_key();
bool wn_csr_visible();
void wn_csr_set_visible(bool on);
// ASCII letters to upper case, other bytes as they are.
inline int wn_fold(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}
