// Interruptions (Ctrl-C, a hang-up, a termination), noticed between chunks.
#pragma once

namespace bgm::host {

// After watch_interrupts, an interruption only raises a flag; the run notices it
// between chunks, cleans up, and then ends the process as the interruption would.
void watch_interrupts();
bool interrupted();
// Called first in every thread but the main one: interruptions reach the main
// thread alone, which may be blocked writing to a reader that has stopped
// reading, while the others notice the flag between chunks.
void leave_interrupts_to_main_thread();
[[noreturn]] void end_by_interrupt();

// Whether the interruption was Ctrl-C at the terminal, which a run that plays
// answers with a short fade, rather than a hang-up or a termination.
bool interrupted_by_keyboard();

} // namespace bgm::host
