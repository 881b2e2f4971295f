"""The programs the bench measures, one entry each: add a program here.

Each entry is started in a private directory that is also its HOME, so that
no configuration of the user's is read and no first-run dialog shows. Fields:

  name   the column heading in RESULTS.md
  argv   the command line; {line} is the serial device (the slave side of the
         pseudo-terminal the harness plays as the station), {home} the private
         directory, {build} the build directory, {source} the source tree,
         {port} a TCP port on 127.0.0.1 free at the start
  env    extra environment (same placeholders); PATH, HOME, TERM and LANG are
         always set, nothing else of the caller's environment is passed on
  files  files written into {home} before the start: name -> text, or
         "@PATH" to copy PATH (placeholders allowed)
  dirs   directories made in {home} (mode 0700)
  start  steps between the start and the ready probe: (TEXT, KEYS) waits until
         the program's terminal shows TEXT, then types KEYS (bytes, or None)
  valgrind  extra valgrind options for the callgrind runs (a program that
         starts others it should be counted with needs --trace-children)
  startup  what differs for the start-up row (keys of this entry, such as
         argv and start); None leaves the program out of that row ("n/a")
  bootlog  True: the coloured boot log is flooded through it as well (an
         ANSI reader's rows)

After the start steps the harness sends a probe line from the station and
waits until the terminal shows it: then the program is up and its line is
open. The programs are ended by their process ids.
"""

BAUD = "115200"  # a pseudo-terminal runs at its own pace whatever the speed

TALVORN = {
    "name": "talvorn",
    "argv": ["{build}/talvorn"],
    "env": {
        "TALVORN_COM1": "{line}",
        "TALVORN_SOUND": "off",
        "TALVORN_PRN": "{home}/talvorn.prn",
    },
    "files": {"talvorn.ini": "@{source}/samples/talvorn.ini"},
    # The about screen closes at a key; sent only once it shows so that the
    # key does not go to the line.
    "start": [("developers", b"\x1b")],
    # Started as one who starts it often would: without the about screen.
    "startup": {"argv": ["{build}/talvorn", "-q"], "start": []},
}

PROGRAMS = [
    TALVORN,
    # The receive window drawn by the ANSI reader: colours and cursor moves
    # acted on, not shown as text.
    dict(TALVORN, name="talvorn --ansi", argv=["{build}/talvorn", "--ansi"],
         startup={"argv": ["{build}/talvorn", "--ansi", "-q"], "start": []}, bootlog=True),
    {
        # The same line reached through a serial server: ser2net holds the
        # station's device and talvorn speaks RFC 2217 to it on loopback.
        # ser2net runs under talvorn (a child of the shell that becomes it),
        # so it is ended with it and its CPU counts in this column.
        "name": "talvorn-ser2net",
        "argv": [
            "sh", "-c",
            "ser2net -n -u -c {home}/ser2net.yaml -P {home}/ser2net.pid 2>/dev/null & "
            "until grep -q \" 0100007F:$(printf %04X {port}) 00000000:0000 0A\" /proc/net/tcp; "
            "do sleep 0.05; done; exec {build}/talvorn",
        ],
        "env": {
            "TALVORN_COM1": "rfc2217://127.0.0.1:{port}",
            "TALVORN_SOUND": "off",
            "TALVORN_PRN": "{home}/talvorn.prn",
        },
        "files": {
            "talvorn.ini": "@{source}/samples/talvorn.ini",
            "ser2net.yaml": "connection: &station\n  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
            "  connector: serialdev,{line},115200n81,local\n",
        },
        "start": [("developers", b"\x1b")],
        # talvorn and ser2net counted; the shell's wait for ser2net's port
        # runs grep and sleep a varying number of times, left uncounted.
        "valgrind": ["--trace-children=yes", "--trace-children-skip=*/grep,*/sleep"],
        # ser2net opens the line only when talvorn connects, after the
        # shell's wait for its port in steps of 50 ms: that would time the
        # wait, not a program.
        "startup": None,
    },
    {
        "name": "picocom",
        "argv": ["picocom", "--baud", BAUD, "--noreset", "{line}"],
        "start": [("Terminal ready", None)],
    },
    {
        "name": "minicom",
        # -o: no modem initialisation string; -c off: no colours; the private
        # minirc keeps the modem strings empty as well.
        "argv": ["minicom", "-D", "{line}", "-b", BAUD, "-o", "-c", "off"],
        "files": {
            ".minirc.dfl": "pu port {line}\npu baudrate " + BAUD + "\npu bits 8\npu parity N\n"
            "pu stopbits 1\npu rtscts No\npu minit\npu mreset\npu mhangup\n"
        },
    },
    {
        "name": "tio",
        "argv": ["tio", "--baudrate", BAUD, "--no-autoconnect", "{line}"],
    },
    {
        "name": "screen",
        "argv": ["screen", "-c", "{home}/screenrc", "-S", "bench", "{line}", BAUD],
        "env": {"SCREENDIR": "{home}/screens"},
        "files": {"screenrc": "startup_message off\nvbell off\n"},
        "dirs": ["screens"],
    },
    {
        # No terminal work at all, the floor of the receive path: socat
        # copies the line to its terminal and its terminal to the line, both
        # in raw mode (no echo, no character processing), in its own block
        # size (8192 bytes).
        "name": "relay",
        "argv": ["socat", "STDIO,rawer", "FILE:{line},rawer"],
    },
]
