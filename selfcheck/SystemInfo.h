#pragma once

#include <string>

namespace selfcheck {

// The folder of the running program, without a trailing "/"; false when the
// system does not tell.
bool installationFolder(std::string* folder, std::string* error = nullptr);

// PRETTY_NAME of an os-release text ("" when it has none).
std::string prettyNameFromOsRelease(const std::string& text);

// The distribution's name from os-release, "Linux" when there is none.
std::string distributionName();

// The report's name for a machine type as uname() gives it.
std::string architectureName(const std::string& machine);

// First report line: distribution, kernel and processor architecture.
std::string systemLine();

}  // namespace selfcheck
