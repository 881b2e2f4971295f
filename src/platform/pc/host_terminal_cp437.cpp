// Code page 437 for terminals outside a UTF-8 locale: a printable ASCII
// stand-in for every byte. Box drawing falls back to + - |, blocks and
// shades to #.
#include "platform/pc/host_terminal.h"

const char kCp437Ascii[257] =
    " oOv***.#o#mfdd*><|!PS_|^v><L-^v"   // 00
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 60
    "CueaaaaceeeiiiAAEeEooouuyOUcLYPf"   // 80
    "aiounNao?--%%!<>###|++++++|+++++"   // A0
    "++++-++++++++-+++++++++++++#####"   // C0
    "aBGpSsutFTOd8fen=+><||/~o..vn2# ";  // E0
