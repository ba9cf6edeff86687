// What the computer gives the run: its processors and the memory it may have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace bgm::host {

// The processors this process may run on (taskset, a container's share), at
// least 1.
unsigned usable_cpus();

// What the process may still map under a limit set on it (ulimit -v or -d, a
// job's memory limit), less what it holds now; nothing where no such limit is
// set or the host cannot tell.
std::optional<std::uint64_t> memory_headroom();

// Whether that many bytes could be had now, where no limit says: reserved
// with the system's commit charge and given back untouched, so that the
// process holds none of it afterwards (memory a C allocator is given back
// may stay with the thread that freed it).
bool can_commit(std::size_t bytes);

// What a thread started with the defaults takes of the memory such a limit
// counts: its stack.
std::uint64_t thread_stack_bytes();

} // namespace bgm::host
