/* A program that crashes the way the suite must notice: a fault in its main thread or in
 * another thread (named, as the program's threads are), or a breakpoint trap as WebKit's
 * allocator raises on a corrupt heap. It waits first so that a watcher sees it running.
 *   crash_probe segv|thread-segv|int3|none [SECONDS] */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void fault_at_bad_address(void) { *(volatile int *)0x800000007 = 1; }

static void *worker(void *unused) {
  (void)unused;
  pthread_setname_np(pthread_self(), "pool-probe");
  fault_at_bad_address();
  return NULL;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: crash_probe segv|thread-segv|int3|none [SECONDS]\n");
    return 2;
  }
  usleep((useconds_t)((argc > 2 ? atof(argv[2]) : 1.5) * 1e6));
  if (!strcmp(argv[1], "segv")) fault_at_bad_address();
  if (!strcmp(argv[1], "int3")) __asm__ volatile("int3");
  if (!strcmp(argv[1], "thread-segv")) {
    pthread_t t;
    pthread_create(&t, NULL, worker, NULL);
    pthread_join(t, NULL);
  }
  return 0;
}
