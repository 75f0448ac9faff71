#pragma once

#include <cstddef>
#include <string>

namespace selfcheck {

// Small POSIX helpers that retry on interruption and short transfers.
bool writeAll(int fd, const void* data, std::size_t size);
// Reads until end of file or an error; returns false on an error.
bool readAll(int fd, std::string* out);
// Reads a whole file; false (with errno in *errorNumber) when it cannot be opened or read.
bool readFile(const std::string& path, std::string* out, int* errorNumber = nullptr);
// The folder part of a path: everything before its last "/" (the whole path
// when it has none).
std::string folderOf(const std::string& path);

}  // namespace selfcheck
