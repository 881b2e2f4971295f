// Bringing the machine up on a host and giving the host back on every way out.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// How long the end of the program waits for spoolers still printing.
constexpr int kSpoolEndMs = 3000;

// Owned by the machine: the host and where the machine is in its life.
struct Machine {
    Host* host;
    bool running;   // started, not yet stopped or released
    bool released;  // pc_release(): the fatal path owns the screen
    bool stopped;   // pc_stop() has run since the last pc_start()
    bool hooks;     // atexit and terminate hooks installed
    bool exiting;   // the exit actions have run
} g_pc = {nullptr, false, false, false, false, false};

std::vector<void (*)()> g_exit_actions;
std::terminate_handler g_prior_terminate = nullptr;

// exit() from anywhere: nothing written is lost and the terminal comes back.
void at_exit() {
    dos_closeall();
    pc_stop();
}

// An uncaught exception: the terminal first, then the usual report.
void on_terminate() {
    if (g_pc.host) g_pc.host->stop();
    if (g_prior_terminate) g_prior_terminate();
    std::abort();
}

void install_hooks() {
    if (g_pc.hooks) return;
    g_pc.hooks = true;
    std::atexit(at_exit);
    g_prior_terminate = std::set_terminate(on_terminate);
}

}  // namespace

void pc_start(Host* h) {
    if (g_pc.host && g_pc.host != h) {
        g_pc.host->stop();
        delete g_pc.host;
    }
    g_pc.host = h ? h : host_headless_create();
    g_pc.released = false;
    g_pc.stopped = false;
    clock_reset();
    con_reset();
    vid_reset(3);
    kbd_clear();
    wait_reset();
    dos_reset();
    prn_bios_close();
    spk_reset(wiring_get("TALVORN_SOUND"));
    sig_install();
    sig_reset();
    install_hooks();
    g_pc.running = true;
}

void pc_stop() {
    if (!g_pc.host || g_pc.stopped) return;
    spk_stop();
    pc_flush();
    g_pc.running = false;
    g_pc.stopped = true;
    g_pc.host->stop();
    prn_bios_close();
    if (g_pc.host->loses_screen()) con_print_tail();
    prn_finish(kSpoolEndMs);
}

void pc_release() {
    if (!g_pc.host) return;
    pc_flush();
    g_pc.running = false;
    g_pc.released = true;
    g_pc.host->stop();
}

Host* pc_host() {
    return g_pc.host;
}
bool pc_released() {
    return g_pc.released;
}
bool pc_running() {
    return g_pc.running;
}

void pc_on_exit(void (*fn)()) {
    if (fn) g_exit_actions.push_back(fn);
}

void pc_exit(int code) {
    if (!g_pc.exiting) {
        g_pc.exiting = true;
        for (auto it = g_exit_actions.rbegin(); it != g_exit_actions.rend(); ++it) (*it)();
    }
    dos_closeall();
    pc_stop();
    std::fflush(nullptr);
    std::exit(code);
}
