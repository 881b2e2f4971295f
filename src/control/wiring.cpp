// The text of `talvorn --help`: how to start the program and the machine's
// wiring, which lives in the environment rather than in the settings file.
#include "control/control.h"

// Hands back one fixed usage text with static lifetime, so the caller must neither free nor modify
// it. Nothing is read from the environment here: the defaults shown are plain copies and stay the
// same whatever is set. A default changed elsewhere must be changed here too, such as the 000000
// that access_code falls back to when TALVORN_MSGCODE is not exactly six figures.
const char* wiring_help() {
    // Adjacent literals join into one string, so each piece carries its own newline.
    return "usage: talvorn [SETTINGS-FILE]\n"
           "       talvorn --help | --version\n"
           "\n"
           "Reads talvorn.ini in the current directory, or SETTINGS-FILE when one is\n"
           "given, and runs the terminal on the serial port that file names.\n"
           "\n"
           "Wiring (environment variables, with their defaults):\n"
           "  TALVORN_COM1     device of COM1                    /dev/ttyS0\n"
           "  TALVORN_COM2     device of COM2                    /dev/ttyS1\n"
           "                   a path, PATH@SPEED to force a line speed, or pty:PATH\n"
           "                   (a pseudo-terminal whose other side is linked at PATH)\n"
           "  TALVORN_PRN      printer: a file to append to, a device, or |command\n"
           "                                                     talvorn.prn\n"
           "  TALVORN_SOUND    bell, off, or wav:FILE            bell\n"
           "  TALVORN_MSGCODE  access code of the message program, six figures\n"
           "                                                     000000\n"
           "  TALVORN_LOCKDIR  where UUCP lock files LCK..NAME go  /run/lock, else /var/lock\n"
           "  COMSPEC          command processor of the DOS shell (else SHELL, else /bin/sh)\n"
           "\n"
           "Signals INT, TERM and HUP end the program in good order, like Ctrl-Break.\n"
           "\n"
           "The manual: man talvorn (in the source tree: man -l man/talvorn.1).\n";
}
