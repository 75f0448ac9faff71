#include "foundation/TranslateCache.h"

#include <QCryptographicHash>
#include <QMutexLocker>

namespace xlate {

QString TranslationCache::key(const QString& lang, const QString& text)
{
    const QByteArray data = (lang + QLatin1Char('\n') + text).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

bool TranslationCache::lookup(const QString& key, QString* translation)
{
    QMutexLocker lock(&mutex);
    const auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return false;
    if (translation)
        *translation = it.value();
    return true;
}

void TranslationCache::store(const QString& key, const QString& translation)
{
    QMutexLocker lock(&mutex);
    // A plain reset keeps the bookkeeping trivial; the texts that matter
    // (news, the mod being translated) are back in the cache within one pass.
    if (entries.size() > kLimit)
        entries.clear();
    entries.insert(key, translation);
}

int TranslationCache::size()
{
    QMutexLocker lock(&mutex);
    return entries.size();
}

void TranslationCache::clear()
{
    QMutexLocker lock(&mutex);
    entries.clear();
}

TranslationCache& translationCache()
{
    static TranslationCache cache;
    return cache;
}

} // namespace xlate
