// UUCP lock files, the lock minicom, ser2net and other serial programs
// write and respect: LCK..NAME in /run/lock (else /var/lock), holding the
// holder's PID as ten ASCII digits right-aligned and a newline. Inside the
// comm kit only.
//
// Index
//   uucp_lock, uucp_unlock     claim the device of a port, give the claim back
//   uucp_unlock_behind         give back the claim of the device behind a link
//   uucp_lock_dir              where lock files live
//   uucp_release_all           drop every claim at once (exit and crash paths)
//   uucp_holder, uucp_program  who holds a name now, and that program's name
//
// NAME is the base name of the device as named and, when that is a link
// (/dev/serial/by-id/...), of the device it leads to: both are claimed, as a
// program given either name writes its own. A directory that cannot be
// written is left alone; flock and TIOCEXCL still keep the port.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/comm/port.h"

// Claims p.dev for this process: a live holder's claim refuses the port with
// -3 and p.err naming the holder's PID and program; a claim whose PID is dead
// is removed. 0 when claimed (or when no lock can be written).
int uucp_lock(Port& p);
// Removes the lock files uucp_lock wrote for p; nothing when there are none.
void uucp_unlock(const Port& p);
// Removes the lock file of the device that p.dev, a link, led to when it was
// claimed, and keeps the link's own: once the device is gone (a peer's
// pseudo-terminal) its name is soon another program's.
void uucp_unlock_behind(const Port& p);
// TALVORN_LOCKDIR when set, else /run/lock, else /var/lock.
const char* uucp_lock_dir();
// Removes every lock file this process holds; async-signal-safe.
void uucp_release_all();
// The PID of the live holder of LCK..name in uucp_lock_dir(); 0 when there
// is no lock file or its PID is dead (a stale claim is left in place), -1
// when a lock file is there that cannot be read. Changes nothing.
pid_t uucp_holder(const char* name);
// The program /proc names for pid (its comm), else "another program".
void uucp_program(pid_t pid, char* out, size_t cap);
