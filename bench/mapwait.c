/* Starts a command and prints the milliseconds until its first top-level window is mapped, then the
 * CPU milliseconds (user + system) the command used until then: on a shared machine the CPU time
 * varies far less than the wall time. A command that ends without mapping a window, or does not map
 * one within a minute, gets -1 (exit 1).
 * With --answered it prints instead the milliseconds until the window answers at once: the map is
 * not the end of start-up when the GUI thread goes on working after it. From the map on, the window
 * is sent one _NET_WM_PING at a time (the next 5 ms after the last came back), which the program's
 * GUI thread answers, for a second; the figure is when the last ping that took longer than 20 ms
 * came back, or the map when none did (a freeze still going at the second's end is waited out). A
 * window that answers no ping gets -1.
 * Usage: mapwait [--answered] <command> [args...]   (DISPLAY must name a display without a window
 * manager)
 * With MAPWAIT_CPU=n in the environment the command runs on that processor only, set before it
 * starts (a wrapper such as taskset would be timed with it). */
#define _GNU_SOURCE
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

enum { WATCH_MS = 1000, SLOW_MS = 20, PING_GAP_MS = 5, LIMIT_MS = 60000 };

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
  const xcb_atom_t a = r ? r->atom : XCB_NONE;
  free(r);
  return a;
}

static void wait_poll(xcb_connection_t* c, double ms) {
  struct pollfd p = {.fd = xcb_get_file_descriptor(c), .events = POLLIN};
  poll(&p, 1, ms < 0 ? 0 : (int)ms + 1);
}

int main(int argc, char** argv) {
  const int answered = argc > 1 && strcmp(argv[1], "--answered") == 0;
  argv += answered;
  argc -= answered;
  if (argc < 2) return 2;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Maps are seen on the root's substructure; a ping's answer comes back to the root too, sent to
  // whoever listens to its substructure (GTK) or to its structure (Qt).
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), ping = atom(c, "_NET_WM_PING");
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
  // Waits for the map, then (--answered) for the pings' answers; a program that ends first, or is
  // not done within a minute, gets -1.
  double mapped = -1, last_slow = -1, sent = -1, next_ping = 0;
  int answers = 0;
  xcb_window_t window = XCB_NONE;
  uint32_t seq = 0;
  struct rusage ru;
  int ended = 0;
  while (!xcb_connection_has_error(c) && now_ms() - t0 < LIMIT_MS) {
    xcb_generic_event_t* ev;
    while ((ev = xcb_poll_for_event(c))) {
      const int type = ev->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY && mapped < 0 && !((xcb_map_notify_event_t*)ev)->override_redirect) {
        mapped = now_ms() - t0;
        window = ((xcb_map_notify_event_t*)ev)->window;
      } else if (type == XCB_CLIENT_MESSAGE && sent >= 0) {
        const xcb_client_message_event_t* m = (xcb_client_message_event_t*)ev;
        if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == seq) {
          const double t = now_ms();
          ++answers;
          if (t - sent > SLOW_MS) last_slow = t - t0;
          sent = -1;
          next_ping = t + PING_GAP_MS;
        }
      }
      free(ev);
    }
    if (mapped >= 0 && !answered) break;
    if (mapped >= 0 && sent < 0 && now_ms() - t0 >= mapped + WATCH_MS) break;
    if (wait4(pid, NULL, WNOHANG, &ru) == pid) {
      ended = 1;
      break;
    }
    if (mapped >= 0 && sent < 0 && now_ms() >= next_ping) {
      xcb_client_message_event_t m = {
          .response_type = XCB_CLIENT_MESSAGE, .format = 32, .window = window, .type = protocols};
      m.data.data32[0] = ping;
      m.data.data32[1] = ++seq;  // stands for the timestamp, which the answer carries back
      m.data.data32[2] = window;
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char*)&m);
      xcb_flush(c);
      sent = now_ms();
    }
    wait_poll(c, mapped < 0 ? 50 : sent >= 0 ? 50 : next_ping - now_ms());
  }
  if (!ended) {
    kill(pid, SIGKILL);
    wait4(pid, NULL, 0, &ru);
  }
  xcb_disconnect(c);
  if (answered) {
    const double ready = !answers || sent >= 0 || ended ? -1 : last_slow > mapped ? last_slow : mapped;
    printf("%.1f\n", ready);
    return ready < 0;
  }
  double cpu =
      (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  printf("%.1f %.1f\n", mapped, cpu);
  return mapped < 0;
}
