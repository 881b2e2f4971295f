// The DOS file layer: buffered streams over POSIX descriptors with DOS text
// mode done exactly, the printer and NUL devices, and rename that never replaces.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// The size of the buffer inside each stream, and so the most that one read or one flush moves.
constexpr size_t kBufSize = 4096;
// The printer stream reaches the device in blocks of 512 bytes, as DOS's did.
constexpr size_t kPrinterBlock = 512;
constexpr int kCtrlZ = 0x1A;

// A parsed mode string. When ok is false the other fields mean nothing and dos_fopen refuses the
// mode with EINVAL.
struct Mode {
    int oflags;
    bool rd, wr, text, ok;
};

// "r", "w" or "a", then any of "+", "b" and "t"; "x" after "w" creates the
// file only when it does not exist yet.
Mode parse_mode(const char* m) {
    Mode md = {0, false, false, true, true};
    switch (m[0]) {
        case 'r':
            md.rd = true;
            break;
        case 'w':
            md.wr = true;
            md.oflags = O_CREAT | O_TRUNC;
            break;
        case 'a':
            md.wr = true;
            md.oflags = O_CREAT | O_APPEND;
            break;
        default:
            md.ok = false;
            return md;
    }
    for (const char* p = m + 1; *p; ++p) {
        if (*p == '+')
            md.rd = md.wr = true;
        else if (*p == 'b')
            md.text = false;
        else if (*p == 'x' && m[0] == 'w')
            md.oflags |= O_EXCL;
        else if (*p != 't')
            md.ok = false;
    }
    md.oflags |= md.rd && md.wr ? O_RDWR : md.wr ? O_WRONLY : O_RDONLY;
    return md;
}

// Goes on after short writes until all n bytes are out. On false some of them may already have
// been written.
bool write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // A write of 0 sets no errno, and flush_out reports errno, so one is supplied.
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

// An open stream, with one buffer serving both directions. While reading, buf[pos..len) is unread
// and the descriptor stands len - pos bytes ahead of the caller; while writing, buf[0..len) is
// pending and the descriptor stands len bytes behind. Code that moves the descriptor or changes
// direction must settle that difference first.
struct DFile {
    // Stays -1 for the printer, which is how ftell and fseek know to refuse it.
    int fd;
    PrnSink prn;
    bool printer;
    bool rd, wr, text;
    // err and wfail stay set until the stream is closed; wfail makes dos_fclose report output lost
    // earlier, even if later flushes succeed.
    bool eof, err, wfail;
    bool ctrlz;    // a text read stopped at Ctrl-Z
    bool writing;  // buf holds output not yet written (else read-ahead)
    // cap is the part of buf in use: 512 for the printer, otherwise all of it.
    size_t cap, pos, len;
    std::string name;
    DFile* next;
    unsigned char buf[kBufSize];
};

namespace {

// Owned by the file layer: every open stream, for dos_closeall().
DFile* g_files = nullptr;

void unlink_file(DFile* f) {
    // Walks the links rather than the streams, so removing the head needs no special case.
    for (DFile** p = &g_files; *p; p = &(*p)->next) {
        if (*p == f) {
            *p = f->next;
            return;
        }
    }
}

void fail(DFile* f, int e) {
    f->err = true;
    dos_fail(f->name.c_str(), e);
}

bool flush_out(DFile* f) {
    if (!f->writing || f->len == 0) return true;
    bool ok = f->printer ? prn_write(&f->prn, f->buf, f->len) : write_all(f->fd, f->buf, f->len);
    if (!ok && !f->printer) fail(f, errno);
    if (!ok) f->err = f->wfail = true;
    // Emptied even after a failure, so that output is dropped. put_byte stores before it checks,
    // and a buffer left full would make the next byte run past cap.
    f->len = 0;
    return ok;
}

// Read-ahead not yet consumed is given back to the descriptor first.
bool begin_write(DFile* f) {
    if (!f->wr) {
        fail(f, EBADF);
        return false;
    }
    if (f->writing) return true;
    // With 4096 bytes read and 100 consumed, this seeks back 3996, so the write lands at offset
    // 100.
    if (f->len > f->pos && f->fd >= 0) lseek(f->fd, -static_cast<off_t>(f->len - f->pos), SEEK_CUR);
    f->pos = f->len = 0;
    f->writing = true;
    return true;
}

bool begin_read(DFile* f) {
    if (!f->rd) {
        fail(f, EBADF);
        return false;
    }
    if (!f->writing) return true;
    // Pending output goes out first, which also brings the descriptor to the place where reading
    // must go on.
    bool ok = flush_out(f);
    f->writing = false;
    f->pos = f->len = 0;
    return ok;
}

// Needs len < cap on entry and keeps it so on return, by flushing as soon as the buffer fills.
bool put_byte(DFile* f, unsigned char c) {
    f->buf[f->len++] = c;
    return f->len < f->cap || flush_out(f);
}

bool put(DFile* f, unsigned char c) {
    // Each '\n' gains a CR with no look at the byte before, so text that already holds CR LF is
    // written as CR CR LF.
    if (f->text && c == '\n' && !put_byte(f, '\r')) return false;
    return put_byte(f, c);
}

// Call it only when pos equals len, as it overwrites the buffer. At the end or on an error it
// returns false and leaves pos and len alone.
bool fill(DFile* f) {
    if (f->printer) return false;
    ssize_t n;
    while ((n = read(f->fd, f->buf, f->cap)) < 0 && errno == EINTR) {
    }
    if (n < 0) fail(f, errno);
    if (n <= 0) return false;
    f->pos = 0;
    f->len = static_cast<size_t>(n);
    return true;
}

int raw_get(DFile* f) {
    if (f->pos == f->len && !fill(f)) {
        // fill gives false for both the end and an error; err tells them apart.
        if (!f->err) f->eof = true;
        return -1;
    }
    return f->buf[f->pos++];
}

// Does not set eof: a CR that is the last byte must still be returned, and the end is noted by the
// next read.
int raw_peek(DFile* f) {
    if (f->pos == f->len && !fill(f)) return -1;
    return f->buf[f->pos];
}

// CR LF reads as '\n', a lone CR stays; Ctrl-Z is the end, and stays unread.
int text_get(DFile* f) {
    if (f->ctrlz) {
        f->eof = true;
        return -1;
    }
    int c = raw_get(f);
    if (c == kCtrlZ) {
        f->ctrlz = f->eof = true;
        // Stepping back leaves the Ctrl-Z unconsumed, so dos_ftell gives its offset and a write
        // that follows replaces it.
        --f->pos;
        return -1;
    }
    // The peek may refill the buffer and overwrite the CR, which is why it is already held in c.
    if (c == '\r' && raw_peek(f) == '\n') {
        ++f->pos;
        return '\n';
    }
    return c;
}

int get(DFile* f) {
    if (!begin_read(f)) return -1;
    return f->text ? text_get(f) : raw_get(f);
}

// Returns how many of the caller's bytes were taken; CRs added in text mode are not counted, so
// callers can compare the result with n.
size_t write_bytes(DFile* f, const unsigned char* p, size_t n) {
    if (!begin_write(f)) return 0;
    size_t done = 0;
    while (done < n) {
        if (f->text) {
            if (!put(f, p[done])) return done;
            ++done;
            continue;
        }
        // Never 0, since a full buffer is flushed at once. 5000 bytes into an empty buffer go as
        // 4096, a flush, then 904 left pending.
        size_t k = std::min(n - done, f->cap - f->len);
        std::memcpy(f->buf + f->len, p + done, k);
        f->len += k;
        done += k;
        if (f->len == f->cap && !flush_out(f)) return done - k;
    }
    return done;
}

int open_target(DFile* f, const char* name, const Mode& md) {
    switch (dos_device(name)) {
        case DosDevice::printer:
            f->printer = true;
            f->cap = kPrinterBlock;
            return prn_open(&f->prn) ? 0 : -1;
        case DosDevice::null:
            f->fd = dos_open_file(name, "/dev/null", md.oflags, 0666, true);
            break;
        case DosDevice::none:
            f->fd = dos_open_file(name, dos_path(name).c_str(), md.oflags, 0666, false);
            break;
    }
    return f->fd < 0 ? -1 : 0;
}

}  // namespace

DFile* dos_fopen(const char* name, const char* mode) {
    if (!name || !mode || !*name) {
        dos_fail(name ? name : "", EINVAL);
        return nullptr;
    }
    Mode md = parse_mode(mode);
    if (!md.ok) {
        dos_fail(name, EINVAL);
        return nullptr;
    }
    DFile* f = new DFile{};
    // The braces above zeroed everything, and 0 is a real descriptor; without -1 a failed open
    // would close standard input.
    f->fd = -1;
    f->rd = md.rd;
    f->wr = md.wr;
    f->text = md.text;
    f->cap = kBufSize;
    f->name = name;
    if (open_target(f, name, md) != 0) {
        if (f->fd >= 0) close(f->fd);
        delete f;
        return nullptr;
    }
    // Linked only once open, so dos_closeall does not meet a half-made stream.
    f->next = g_files;
    g_files = f;
    return f;
}

// Frees the stream whatever the result, so f must not be used again even after -1. It leaves the
// list first, which lets dos_closeall advance.
int dos_fclose(DFile* f) {
    if (!f) return -1;
    unlink_file(f);
    bool ok = flush_out(f) && !f->wfail;
    // On Linux the descriptor is gone even when close reports EINTR, so that is neither an error
    // nor a reason to retry.
    if (f->fd >= 0 && close(f->fd) != 0 && errno != EINTR) {
        dos_fail(f->name.c_str(), errno);
        ok = false;
    }
    if (f->printer && prn_close(&f->prn) != 0) ok = false;
    delete f;
    return ok ? 0 : -1;
}

int dos_fgetc(DFile* f) {
    return f ? get(f) : -1;
}

char* dos_fgets(char* buf, int n, DFile* f) {
    if (!f || !buf || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = get(f);
        if (c < 0) break;
        buf[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[i] = 0;
    // Null means that nothing was read; a last line without '\n' is still returned. With n = 1 the
    // result is an empty string and no input is consumed.
    return i == 0 && n > 1 ? nullptr : buf;
}

size_t dos_fread(void* buf, size_t size, size_t count, DFile* f) {
    // The division keeps size * count from overflowing. begin_read comes last, so bad arguments do
    // not disturb the stream.
    if (!f || !buf || size == 0 || count > SIZE_MAX / size || !begin_read(f)) return 0;
    unsigned char* p = static_cast<unsigned char*>(buf);
    size_t total = size * count, done = 0;
    while (done < total) {
        if (f->text) {
            int c = text_get(f);
            if (c < 0) break;
            p[done++] = static_cast<unsigned char>(c);
            continue;
        }
        if (f->pos == f->len && !fill(f)) {
            if (!f->err) f->eof = true;
            break;
        }
        size_t k = std::min(total - done, f->len - f->pos);
        std::memcpy(p + done, f->buf + f->pos, k);
        f->pos += k;
        done += k;
    }
    // Counts whole items only: 10 bytes read at size 4 give 2, though the last 2 bytes are in buf
    // and consumed.
    return done / size;
}

size_t dos_fwrite(const void* buf, size_t size, size_t count, DFile* f) {
    if (!f || !buf || size == 0 || count > SIZE_MAX / size) return 0;
    return write_bytes(f, static_cast<const unsigned char*>(buf), size * count) / size;
}

int dos_fputc(int c, DFile* f) {
    unsigned char b = static_cast<unsigned char>(c);
    // Returned as 0 to 255, so writing -1 gives 255 and cannot be taken for a failure.
    return f && write_bytes(f, &b, 1) == 1 ? b : -1;
}

int dos_fputs(const char* s, DFile* f) {
    if (!f || !s) return -1;
    size_t n = std::strlen(s);
    return write_bytes(f, reinterpret_cast<const unsigned char*>(s), n) == n ? 0 : -1;
}

int dos_fprintf(DFile* f, const char* fmt, ...) {
    if (!f || !fmt) return -1;
    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) return -1;
    std::string big;
    const char* text = small;
    // vsnprintf returns the full length without the NUL: 1023 characters fit, 1024 need the second
    // pass. That pass restarts ap, which the first one used up.
    if (static_cast<size_t>(n) >= sizeof small) {
        big.resize(static_cast<size_t>(n) + 1);
        va_start(ap, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        va_end(ap);
        text = big.data();
    }
    size_t len = static_cast<size_t>(n);
    return write_bytes(f, reinterpret_cast<const unsigned char*>(text), len) == len ? n : -1;
}

int dos_fflush(DFile* f) {
    if (!f) return -1;
    // On a stream that is reading this does nothing and keeps the read-ahead.
    return flush_out(f) ? 0 : -1;
}

void dos_fnowait(DFile* f) {
    if (f && f->printer) f->prn.nowait = true;
}

int dos_flost(DFile* f) {
    return f && f->printer && f->prn.lost ? 1 : 0;
}

int dos_feof(DFile* f) {
    // Set once a read has met the end, not when the last byte is handed out.
    return f && f->eof ? 1 : 0;
}

int dos_ferror(DFile* f) {
    return f && f->err ? 1 : 0;
}

long dos_ftell(DFile* f) {
    if (!f || f->fd < 0) return -1;
    off_t at = lseek(f->fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    // Corrects the descriptor's offset for the buffer: 4096 read with 100 consumed gives 100. In
    // text mode this is an offset in the file, so CRs count.
    return static_cast<long>(f->writing ? at + static_cast<off_t>(f->len)
                                        : at - static_cast<off_t>(f->len - f->pos));
}

int dos_fseek(DFile* f, long off, int whence) {
    if (!f || f->fd < 0) return -1;
    if (f->writing && !flush_out(f)) return -1;
    // The caller counts from the byte it has reached, not from the descriptor: with 3996 bytes
    // unread, an offset of 10 becomes -3986.
    if (!f->writing && whence == SEEK_CUR) off -= static_cast<long>(f->len - f->pos);
    if (lseek(f->fd, off, whence) < 0) {
        fail(f, errno);
        return -1;
    }
    f->pos = f->len = 0;
    f->writing = false;
    // Clearing ctrlz lets a text stream read again after a seek; err is kept.
    f->eof = f->ctrlz = false;
    return 0;
}

void dos_closeall() {
    while (g_files) dos_fclose(g_files);
}

int dos_remove(const char* name) {
    // Devices are refused before dos_path turns the name into a real path that unlink could
    // delete.
    if (!name || dos_device(name) != DosDevice::none) {
        dos_fail(name ? name : "", EACCES);
        return -1;
    }
    if (unlink(dos_path(name).c_str()) == 0) return 0;
    dos_fail(name, errno);
    return -1;
}

// The kernel refuses to replace atomically; file systems without that get a
// hard link (which never replaces either) or, for directories, a checked rename.
int dos_rename(const char* from, const char* to) {
    if (!from || !to) return -1;
    std::string src = dos_path(from), dst = dos_path(to);
    int rc = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        struct stat st;
        // lstat rather than stat, so a dangling symbolic link also counts as an existing target.
        if (lstat(dst.c_str(), &st) == 0) {
            errno = EEXIST;
        } else if ((rc = link(src.c_str(), dst.c_str())) == 0) {
            // The link gave the file its second name; removing the first completes the move.
            unlink(src.c_str());
        } else if (errno == EPERM) {
            rc = rename(src.c_str(), dst.c_str());
        }
    }
    if (rc == 0) return 0;
    // When the target exists, it is the name to report; otherwise the source is.
    dos_fail(errno == EEXIST ? to : from, errno);
    return -1;
}
