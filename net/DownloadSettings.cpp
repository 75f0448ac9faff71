#include "net/DownloadSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace net {
namespace {

struct Store {
    QMutex mutex;
    DownloadSettings settings;
};

Store& store()
{
    static Store instance;
    return instance;
}

} // namespace

DownloadSettings downloadSettings()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    return s.settings;
}

void setDownloadSettings(const DownloadSettings& settings)
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    s.settings = settings;
}

} // namespace net
