/* Witness of the machine's own stalls: one thread pinned to each CPU the program may use sleeps 1 ms
 * at a time at a real-time priority, so no program on that CPU can keep it from waking; a wake-up
 * that comes more than 3 ms late means the CPU itself did not run (a virtual CPU descheduled by its
 * host, say). Each such stall is appended to the log as "stall <wall start s> <ms> <cpu>" until the
 * program is killed; once every thread has its priority the log gets "watching <cpus>".
 * Without the right to real-time scheduling a late wake-up could be mere load, which must not be
 * taken for a stall: the program then says so and ends with status 3, having logged nothing.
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
static pthread_barrier_t all_set;
static int watched;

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
  struct sched_param prio = {.sched_priority = 50};
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
    fprintf(stderr, "stallwatch: cannot keep a thread on CPU %d\n", cpu);
    exit(3);
  }
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &prio) != 0) {
    fprintf(stderr, "stallwatch: no real-time priority on CPU %d: late wake-ups could be load\n", cpu);
    exit(3);
  }
  if (pthread_barrier_wait(&all_set) == PTHREAD_BARRIER_SERIAL_THREAD) {
    pthread_mutex_lock(&out_lock);
    fprintf(out, "watching %d\n", watched);
    fflush(out);
    pthread_mutex_unlock(&out_lock);
  }
  const struct timespec one_ms = {0, 1000000};
  for (;;) {
    const double wall = seconds(CLOCK_REALTIME), before = seconds(CLOCK_MONOTONIC);
    nanosleep(&one_ms, NULL);
    const double late_ms = (seconds(CLOCK_MONOTONIC) - before) * 1e3 - 1.0;
    if (late_ms > 3.0) {
      pthread_mutex_lock(&out_lock);
      fprintf(out, "stall %.6f %.3f %d\n", wall, late_ms + 1.0, cpu);
      fflush(out);
      pthread_mutex_unlock(&out_lock);
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  cpu_set_t allowed;
  if (argc < 2 || !(out = fopen(argv[1], "a")) || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return 2;
  watched = CPU_COUNT(&allowed);
  pthread_barrier_init(&all_set, NULL, watched);
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (last >= 0) {
      pthread_t t;
      pthread_create(&t, NULL, watch, (void*)(long)last);
    }
    last = cpu;
  }
  watch((void*)(long)last);
  return 0;
}
