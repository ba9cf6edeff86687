#include "host/common.hpp"

namespace bgm::host {

std::string describe(error code) {
    switch (code) {
    case end_of_data:
        return "unexpected end of file";
    case interrupted_by_user:
        return "interrupted";
    case not_a_regular_file:
        return "not a regular file";
    default:
        return system_reason(code);
    }
}

copy_result copy_through(output_file& out, const data_file& data, std::int64_t offset,
                         std::span<std::byte> buffer) {
    if (const error reason = read_at(data, offset, buffer.data(), buffer.size()))
        return {reason, true};
    return {write_all(out, buffer.data(), buffer.size())};
}

std::string temp_name(std::string_view final_name, unsigned long process_id, int attempt) {
    std::string name = ".";
    name.append(final_name).append(".").append(std::to_string(process_id));
    if (attempt > 0)
        name.append("-").append(std::to_string(attempt));
    return name.append(".part");
}

bool window_needs_holding(unsigned long processes_on_console, bool output_is_console,
                          bool under_ci) {
    return processes_on_console == 1 && output_is_console && !under_ci;
}

} // namespace bgm::host
