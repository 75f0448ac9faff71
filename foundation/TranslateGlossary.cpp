/*
 * Replaces known English terms in a text with Chinese ones, one regular expression per term.
 * buildGlossary() sorts the table, patterns() compiles it in that order, and applyGlossary() runs
 * each pattern over the result of the one before. Both tables are function-local statics, built at
 * first use and then shared by later calls.
 */
#include "foundation/TranslateGlossary.h"

#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace xlate {
namespace {

struct Term {
    QString chinese;
    QRegularExpression pattern;
};

QList<QPair<QString, QString>> buildGlossary()
{
    QList<QPair<QString, QString>> terms{
        {QStringLiteral("Minecraft Snapshot"), QStringLiteral("Minecraft 快照")},
        {QStringLiteral("Minecraft Realms"), QStringLiteral("Minecraft Realms  realms（租赁服）")},
        {QStringLiteral("Sound Effects Packs"), QStringLiteral("音效包")},
        {QStringLiteral("Snapshot"), QStringLiteral("快照")},
        {QStringLiteral("Realms Pro"), QStringLiteral("Realms Pro")},
        {QStringLiteral("Ender Dragon"), QStringLiteral("末影龙")},
        {QStringLiteral("Nether"), QStringLiteral("下界")},
        {QStringLiteral("Overworld"), QStringLiteral("主世界")},
        {QStringLiteral("The End"), QStringLiteral("末地")},
        {QStringLiteral("Caves & Cliffs"), QStringLiteral("洞穴与山崖")},
        {QStringLiteral("Redstone"), QStringLiteral("红石")},
        {QStringLiteral("Creeper"), QStringLiteral("苦力怕")},
        {QStringLiteral("Biome"), QStringLiteral("生物群系")},
        {QStringLiteral("Mob"), QStringLiteral("生物")},
        {QStringLiteral("Villager"), QStringLiteral("村民")},
        {QStringLiteral("Enchanting"), QStringLiteral("附魔")},
        {QStringLiteral("Resource Pack"), QStringLiteral("资源包")},
        {QStringLiteral("Data Pack"), QStringLiteral("数据包")},
        {QStringLiteral("Bug Fixes"), QStringLiteral("问题修复")},
        {QStringLiteral("Known Issues"), QStringLiteral("已知问题")},
        {QStringLiteral("released"), QStringLiteral("发布")},
        {QStringLiteral("update"), QStringLiteral("更新")},
        {QStringLiteral("patch"), QStringLiteral("补丁")},
        {QStringLiteral("features"), QStringLiteral("新特性")},
        {QStringLiteral("changes"), QStringLiteral("改动")},
        {QStringLiteral("fixes"), QStringLiteral("修复")},
    };
    // "Bug Fixes" has to run before "fixes", which would otherwise leave "Bug 修复" and nothing for
    // the longer term to match. Terms of equal length keep their order from the table above.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return terms;
}

const QVector<Term>& patterns()
{
    static const QVector<Term> compiled = [] {
        QVector<Term> out;
        // Escaping makes each character of a term literal. The closing boundary means that a
        // plural such as "Creepers" is not matched by "Creeper".
        for (const auto& term : glossary()) {
            // ASCII word boundaries: a term next to Chinese text still matches.
            QRegularExpression re(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(term.first)),
                                  QRegularExpression::CaseInsensitiveOption);
            out.append({term.second, re});
        }
        return out;
    }();
    return compiled;
}

} // namespace

const QList<QPair<QString, QString>>& glossary()
{
    static const QList<QPair<QString, QString>> terms = buildGlossary();
    return terms;
}

QString applyGlossary(const QString& text)
{
    // "Nether update" becomes "下界 更新", with the space kept. Later patterns also see text inserted
    // by earlier ones, so English words left in a Chinese text can be replaced in turn. A
    // backslash and digit there would be read as a capture reference.
    QString out = text;
    for (const Term& term : patterns())
        out.replace(term.pattern, term.chinese);
    return out;
}

} // namespace xlate
