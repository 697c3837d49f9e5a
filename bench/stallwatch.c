/* Witness of the machine's own stalls: one thread pinned to each CPU sleeps 1 ms at a time at a
 * real-time priority, so no program on that CPU can keep it from waking; a wake-up that comes more
 * than 3 ms late means the CPU itself did not run (a virtual CPU descheduled by its host, say).
 * Each such stall is appended to the log as "stall <wall start s> <ms>" until the program is killed.
 * Without the right to real-time scheduling the threads run at normal priority and say so on stderr.
 * Usage: stallwatch <log> */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static FILE* out;
static pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;

static double seconds(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void* watch(void* arg) {
  const int cpu = (int)(long)arg;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  struct sched_param prio = {.sched_priority = 50};
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio) != 0)
    fprintf(stderr, "stallwatch: no real-time priority on CPU %d; late wake-ups may be load\n", cpu);
  const struct timespec one_ms = {0, 1000000};
  for (;;) {
    const double wall = seconds(CLOCK_REALTIME), before = seconds(CLOCK_MONOTONIC);
    nanosleep(&one_ms, NULL);
    const double late_ms = (seconds(CLOCK_MONOTONIC) - before) * 1e3 - 1.0;
    if (late_ms > 3.0) {
      pthread_mutex_lock(&out_lock);
      fprintf(out, "stall %.6f %.3f\n", wall, late_ms + 1.0);
      fflush(out);
      pthread_mutex_unlock(&out_lock);
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2 || !(out = fopen(argv[1], "a"))) return 2;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  for (long cpu = 1; cpu < cpus; ++cpu) {
    pthread_t t;
    pthread_create(&t, NULL, watch, (void*)cpu);
  }
  watch((void*)0L);
  return 0;
}
