#pragma once

// For tests of what is left by processes that have ended.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

// The id of a process that has ended and been reaped: no process has it, until the id is used again.
inline pid_t EndedProcessId() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

}  // namespace Platform
