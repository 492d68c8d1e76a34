#pragma once
// Names from the disk become names in one host directory: '/' and NUL become
// '_', and "", "." and ".." become "_", "_." and "_..". Other bytes
// (ISO-8859-1) are kept as they are.
#include <string>
#include <string_view>

namespace readdisk {

std::string safe_name(std::string_view disk_name);

// The name for messages: control bytes (C0, DEL, C1) and '\' shown as \xNN.
std::string printable(std::string_view disk_name);

}  // namespace readdisk
