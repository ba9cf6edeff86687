#pragma once

namespace bgm {

// The settings and formats the command line takes, as one JSON document for
// code (--list=settings): each setting's range and default, the fade's kinds
// and curves by name, and each format with its option and its level's range,
// so that a page or a script offers what the core reads and keeps no copy.
void print_settings_json();

} // namespace bgm
