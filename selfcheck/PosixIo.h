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
// Reads a whole file only when it is a regular file (after links) of at most
// maxBytes: it is opened without blocking, so a FIFO or device at the path
// fails at once. Errors in *errorNumber: EINVAL for a file that is not
// regular, EFBIG for one over the cap, else the system's.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string* out, int* errorNumber);
// Opens a file for reading without blocking, only when it is a regular
// file; -1 otherwise, with EINVAL in errno for a file that is not regular.
int openRegularFile(const std::string& path);
// The folder part of a path: everything before its last "/" (the whole path
// when it has none).
std::string folderOf(const std::string& path);

}  // namespace selfcheck
