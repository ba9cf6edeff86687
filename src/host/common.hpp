// What the host source files share; nothing outside src/host includes this.
#pragma once

#include "host/host.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace bgm::host {

// Whether c ends a folder's part of a path: '/' everywhere, and '\\' on Windows.
bool is_separator(char c);

// The first failure of standard output, kept for the exit status whichever
// thread met it; and whether messages go to standard error instead.
void note_output_error(error code);
void forget_output_errors();
bool messages_on_error();

// A host error number in words; each host has its own.
std::string system_reason(error code);

// Reads the buffer's length of bytes at `offset` into it and appends them to out.
copy_result copy_through(output_file& out, const data_file& data, std::int64_t offset,
                         std::span<std::byte> buffer);

// A hidden name beside name in folder, so that the rename stays within one file
// system, unique to this process and attempt, so that two runs never share one.
std::string temp_name(std::string_view folder, std::string_view name, unsigned long process_id,
                      int attempt);

// The process's arguments, each host reading them its own way.
std::vector<std::string> utf8_arguments(int argc, char** argv);

} // namespace bgm::host
