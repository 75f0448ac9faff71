#include "foundation/TranslateCache.h"

#include <QCryptographicHash>

namespace xlate {

QString TranslationCache::key(const QString& lang, const QString& text)
{
    const QByteArray data = (lang + QLatin1Char('\n') + text).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

bool TranslationCache::lookup(const QString& key, QString* translation)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.constFind(key);
    if (it == entries.constEnd())
        return false;
    if (translation)
        *translation = it.value();
    return true;
}

void TranslationCache::store(const QString& key, const QString& translation)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A plain reset keeps the bookkeeping trivial; the texts that matter
    // (news, the mod being translated) are back in the cache within one pass.
    if (entries.size() > kLimit)
        entries.clear();
    entries.insert(key, translation);
}

int TranslationCache::size()
{
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

void TranslationCache::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
}

TranslationCache& translationCache()
{
    static TranslationCache cache;
    return cache;
}

} // namespace xlate
