// The entries of the backups folder as its listing gives them. Internal to
// server/admin.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dremo::admin {

struct FolderEntry {
  std::string name;
  std::uint64_t bytes = 0;  // 0 for a folder
  std::chrono::sys_time<std::chrono::nanoseconds> modified;
};

// The folder's direct entries in listing order, each from its own link
// information (a link is not followed). Failed copies are left out, and so
// is an entry whose information cannot be read; a folder that cannot be
// listed gives nothing, a failing listing what it gave before failing.
// Reads the disk: call it off the event loop.
std::vector<FolderEntry> backup_folder_entries(const std::filesystem::path& dir);

}  // namespace dremo::admin
