#pragma once

#include <string>
#include <string_view>

namespace bgm {

// Text from outside (an option, a folder, a path) as a message repeats it: every
// control character (C0, DEL, C1) and every byte that is no UTF-8 escaped, as
// \e, \n or \x9b, so that it stays on its line and cannot drive the terminal.
std::string shown(std::string_view text);

} // namespace bgm
