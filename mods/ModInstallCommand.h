#pragma once

#include <QString>
#include <cstdio>

// The lines the headless mod install prints.
namespace devmode {

// "[模组] <text>"
void printModStage(std::FILE* out, const QString& text);
// "[模组结果] <title>：成功 <ok>，失败 <failed>"
void printModResult(std::FILE* out, const QString& title, int ok, int failed);

} // namespace devmode

namespace modcli {

// Installs the Modrinth project of this slug with its dependencies and
// prints every stage and the result on out. Runs a local event loop until
// the install has ended; returns 0, or 1 when any file failed or the
// project was not found.
int installMod(const QString& slug, std::FILE* out);

} // namespace modcli
