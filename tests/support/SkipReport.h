#pragma once

#include <QObject>

// Runs a Qt Test object like QTest::qExec, and tells skips from passes:
// every case that skipped is named on standard output after the totals, and
// a run in which every case skipped (none passed, none failed) exits with
// VR_SKIP_RETURN_CODE, which CTest reports as "Not Run (Skipped)" instead
// of a pass. Arguments that choose their own loggers pass straight through.
namespace skipreport {

int exec(QObject* testObject, int argc, char** argv);

} // namespace skipreport
