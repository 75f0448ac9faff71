/*
 * Makes PackResult known to Qt's meta-type system, so queued signals can carry it.
 */
#include "mods/ModTranslateReports.h"

ModTranslateReports::ModTranslateReports(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<modlang::PackResult>();
}
