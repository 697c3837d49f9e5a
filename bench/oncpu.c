/* Which processor a thread is on, as the kernel last placed it (field 39 of its stat: the processor
 * it runs on, waits on, or last ran on), sampled every 2 ms at a real-time priority so that no load
 * delays a sample. Each change is appended to the log as "on <wall s> <cpu>", the first sample too,
 * until the thread has ended or the program is killed. A stall of the machine on another processor
 * than this one is no excuse for the thread's slowness. Without the right to real-time scheduling it
 * says so and ends with status 3, having logged nothing.
 * Usage: oncpu <log> <pid> [tid]   (tid: the process's main thread when left out) */
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

// The processor field of a stat line, counted after the name, which may hold spaces; -1 if unread.
static int processor(const char* path) {
  char line[1024];
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  const size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = '\0';
  const char* p = strrchr(line, ')');
  if (!p) return -1;
  // Field 3 (the state) follows the name; field 39 is 36 fields further on.
  for (int field = 2; field < 39; ++field) {
    p = strchr(p + 1, ' ');
    if (!p) return -1;
  }
  int cpu = -1;
  return sscanf(p + 1, "%d", &cpu) == 1 ? cpu : -1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FILE* out = fopen(argv[1], "a");
  if (!out) return 2;
  char path[128];
  snprintf(path, sizeof path, "/proc/%s/task/%s/stat", argv[2], argc > 3 ? argv[3] : argv[2]);
  const struct sched_param prio = {.sched_priority = 40};  // below the stall witness
  if (sched_setscheduler(0, SCHED_FIFO, &prio) != 0) {
    fprintf(stderr, "oncpu: no real-time priority: samples could come late\n");
    return 3;
  }
  const struct timespec gap = {0, 2000000};
  int last = -2;
  for (int cpu; (cpu = processor(path)) >= 0; nanosleep(&gap, NULL)) {
    if (cpu == last) continue;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    fprintf(out, "on %.6f %d\n", ts.tv_sec + ts.tv_nsec / 1e9, cpu);
    fflush(out);
    last = cpu;
  }
  return 0;
}
