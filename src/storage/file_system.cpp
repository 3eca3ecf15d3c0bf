// The storage seam's switch and the words for file types, shared by every
// platform. Each platform defines detail::current_file_system, constant-
// initialised to its own calls, so no start-up order can see it unset.

#include "storage/file_system.h"

namespace kelo::os {

FileSystem* use_file_system(FileSystem& replacement) {
  FileSystem* previous = detail::current_file_system;
  detail::current_file_system = &replacement;
  return previous;
}

std::string_view describe(FileType type) {
  switch (type) {
    case FileType::regular: return "a regular file";
    case FileType::folder: return "a folder";
    case FileType::symbolic_link: return "a symbolic link";
    case FileType::fifo: return "a FIFO";
    case FileType::socket: return "a socket";
    case FileType::character_device: return "a character device";
    case FileType::block_device: return "a block device";
    case FileType::other: break;
  }
  return "an unknown kind of file";
}

}  // namespace kelo::os
