// Everything that differs between operating systems, by concern: the console,
// the files, the machine, interruptions and libraries loaded as a run goes.
// Each host's own files implement it (posix/, windows/), and common.cpp what
// they share.
#pragma once

#include "host/console.hpp"
#include "host/error.hpp"
#include "host/files.hpp"
#include "host/libraries.hpp"
#include "host/machine.hpp"
#include "host/signals.hpp"
