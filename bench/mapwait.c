/* Starts a command and prints the milliseconds until its first top-level window is mapped, then the
 * CPU milliseconds (user + system) the command used until then: on a shared machine the CPU time
 * varies far less than the wall time. A command that ends without mapping a window, or does not map
 * one within a minute, gets -1 (exit 1).
 * Usage: mapwait <command> [args...]   (DISPLAY must name a display without a window manager)
 * With MAPWAIT_CPU=n in the environment the command runs on that processor only, set before it
 * starts (a wrapper such as taskset would be timed with it). */
#define _GNU_SOURCE
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  double t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    const char* cpu = getenv("MAPWAIT_CPU");
    if (cpu && *cpu) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(atoi(cpu), &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) perror("mapwait: MAPWAIT_CPU");
    }
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  // Waits for the map; a program that ends before it maps, or has not mapped within a minute, gets -1.
  double mapped = -1;
  struct rusage ru;
  int ended = 0;
  while (mapped < 0 && !xcb_connection_has_error(c) && now_ms() - t0 < 60e3) {
    xcb_generic_event_t* ev;
    while (mapped < 0 && (ev = xcb_poll_for_event(c))) {
      if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY && !((xcb_map_notify_event_t*)ev)->override_redirect)
        mapped = now_ms() - t0;
      free(ev);
    }
    if (mapped >= 0) break;
    if (wait4(pid, NULL, WNOHANG, &ru) == pid) {
      ended = 1;
      break;
    }
    struct pollfd p = {.fd = xcb_get_file_descriptor(c), .events = POLLIN};
    poll(&p, 1, 50);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    wait4(pid, NULL, 0, &ru);
  }
  double cpu =
      (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  printf("%.1f %.1f\n", mapped, cpu);
  xcb_disconnect(c);
  return mapped < 0;
}
