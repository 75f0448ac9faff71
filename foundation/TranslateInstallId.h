#pragma once

#include <QString>

namespace xlate {

// A random identifier of this installation, made once and kept in the
// configuration, so that a translation service sees the same contact on
// every run while nothing about the machine itself leaves it. The first call
// creates it and must run on the GUI thread (start-up does that); later calls
// from any thread return the same value.
QString installIdentifier();

} // namespace xlate
