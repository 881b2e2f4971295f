#!/bin/bash
# The display modes on a real line in tmux: --ansi shows a coloured boot
# log and ls --color's output as their text in colour, without the
# sequences; --utf8 shows UTF-8 text as the code page's glyphs; without
# them the same bytes show as they always did (an ESC as its glyph); --hex
# shows every byte as hex figures. Typed é, ß and € go out as UTF-8 with
# --utf8 (€, which the code page lacks, echoed as the small square); without
# it é and ß go out as their code page bytes and € not at all.
BUILD=$(cd "${1:?usage: terminal_modes.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
SRC=$(cd "${2:?usage: terminal_modes.sh BUILD_DIR SOURCE_DIR}" && pwd) || exit 1
. "$SRC/tests/e2e/terminal_common.bash"
term_init terminal_modes

BOOT='[\x1b[1;32m  OK  \x1b[0m] Started \x1b[31mcron\x1b[0m.\r\n'
LS='\x1b[0m\x1b[01;34mbin\x1b[0m  \x1b[01;32mrun.sh\x1b[0m  notes.txt\r\n'
UTF8='caf\xc3\xa9 na\xc3\xafve \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\r\n'

up() {
    term_start "$@"
    term_peer
    term_ready
    term_peer_ready
    term_macro_done
}

# Types é, ß and € between x and y, and Enter: what the station gets for
# them must be exactly SENT (bytes, in printf's escapes).
typed_goes_out() {
    local sent got
    sent=$(printf "$1" | od -An -tx1)
    : >"$E2E_TMP/line.out"  # the station appends
    e2e_type 'xéß€y'
    e2e_send Enter
    term_heard $'y\r'
    got=$(od -An -tx1 "$E2E_TMP/line.out")
    [ "$got" = "$sent" ] || e2e_fail "typed xéß€y went out as$got, not$sent"
}

# The colour escapes tmux gives for the row holding TEXT, the text itself
# taken out: what differs between two rows is only their colours.
colours_of() {
    e2e_capture_colour | grep -aF -- "$1" | head -1
}

up --ansi
term_say "$BOOT$LS"
e2e_wait_text "│[  OK  ] Started cron."
e2e_wait_text "│bin  run.sh  notes.txt"
screen=$(e2e_capture)
case $screen in *'[0m'* | *'[1;32m'* | *'01;34m'* | *'←'*)
    e2e_fail "--ansi shows the sequences: $screen" ;;
esac
boot=$(colours_of "Started")
# "OK" in bright green and "cron" in red: each begins after an escape of
# its own, and "Started" stands in the window's own colour between them.
[[ $boot == *$'m  OK  \e['*'] Started '$'\e['*'mcron'$'\e['* ]] ||
    e2e_fail "the boot log's row is not in colours: $(printf %s "$boot" | od -c | head -8)"
ls_row=$(colours_of "notes.txt")
[[ $ls_row == *$'\e['*'mbin'$'\e['*'run.sh'$'\e['* ]] ||
    e2e_fail "ls's names are not in colours: $(printf %s "$ls_row" | od -c | head -8)"
term_exit_ok "--ansi"

up --utf8
term_say "$UTF8"
e2e_wait_text "│café naïve ┌─┐"
typed_goes_out 'x\xc3\xa9\xc3\x9f\xe2\x82\xacy\r'
e2e_wait_text "│xéß■y"
term_exit_ok "--utf8"

TERM_WIRING=(TALVORN_DISPLAY=ansi,utf8)
up
term_say "\x1b[32m$UTF8"
e2e_wait_text "│café naïve ┌─┐"
[[ $(colours_of "naïve") == *$'\e['*'mcafé naïve ┌─┐'* ]] ||
    e2e_fail "TALVORN_DISPLAY=ansi,utf8 did not colour the text: $(colours_of "naïve" | od -c | head -5)"
term_exit_ok "TALVORN_DISPLAY=ansi,utf8"

# The hex view: every byte as two figures, the sequence not acted on, and
# the printable characters beside them.
TERM_WIRING=()
up --hex
term_say '\x1b[31mred\r\n'
e2e_wait_text "1B 5B 33 31 6D 72 65 64 0D 0A"
e2e_wait_text ".[31mred.."
[[ $(colours_of ".[31mred..") == *$'\e[31m'* ]] && e2e_fail "--hex acted on the colour: $(colours_of "red..")"
term_exit_ok "--hex"

# The default display, unchanged: the sample highlights received controls,
# so the ESC shows as its glyph, and UTF-8's bytes from 80h up not at all.
up
term_say "$BOOT$UTF8"
e2e_wait_text "│[←[1;32m  OK  ←[0m] Started ←[31mcron←[0m."
e2e_wait_text "│caf nave"
typed_goes_out 'x\x82\xe1y\r'
e2e_wait_text "│xéßy"
term_exit_ok "default display"

e2e_pass "--ansi colours without sequences, --utf8 shows the glyphs and sends typed UTF-8, --hex the bytes, the default is as it was"
