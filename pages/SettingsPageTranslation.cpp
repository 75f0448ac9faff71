// The translation group of the settings page: free engines or an AI
// provider, the rows each one needs, and the free engines' probe.
#include "pages/SettingsPage.h"

#include "foundation/AiTranslate.h"
#include "foundation/FreeTranslate.h"
#include "foundation/RiviviziConfig.h"
#include "pages/SettingsRows.h"
#include "ui/Card.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ToggleSwitch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace settingsrows;

// Builds the translation group and keeps its rows in step with the chosen backend. Index 0 of the
// backend list stands for the free engines and shows the engine choice and the probe; the other
// indexes are AI presets and show address, model and key. The rows are made once, and
// refreshTranslationCard only switches their visibility and the hint. While m_loading is set, the
// change handlers write nothing to the configuration. A probe runs on pool threads and hands its
// lines to onProbeFinished through probeWatcher.
QWidget* SettingsPage::buildTranslationCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("aiCard"), QStringLiteral("翻译服务"),
                                  QStringLiteral("模组汉化与新闻翻译共用的后端"), false);

    aiTransSwitch = new ToggleSwitch;
    aiTransSwitch->setObjectName(QStringLiteral("toggleAiTrans"));
    connect(aiTransSwitch, &QAbstractButton::toggled, this, &SettingsPage::onAiTranslateToggled);
    layout->addWidget(settingRow(QStringLiteral("模组汉化"), QStringLiteral("关闭时只用内置 Minecraft 术语表逐词替换"), aiTransSwitch));

    backendCombo = new TesselComboBox;
    backendCombo->setObjectName(QStringLiteral("aiBackend"));
    // The combo index is used as the preset index everywhere below, so the items must stay in the
    // order of xlate::aiPreset, entry 0 included.
    for (int i = 0; i < xlate::aiPresetCount(); ++i)
        backendCombo->addItem(xlate::aiPreset(i).displayName(), xlate::aiPreset(i).endpoint());
    // backendHint receives the row's hint label. The text given here is replaced by
    // refreshTranslationCard before the card is returned.
    translationRow(layout, QStringLiteral("翻译后端"), QStringLiteral("决定走免费引擎还是哪家大模型"), backendCombo, &backendHint);
    backendHint->setObjectName(QStringLiteral("backendHint"));

    freeEngineCombo = new TesselComboBox;
    freeEngineCombo->setObjectName(QStringLiteral("freeEngine"));
    // The position in this list is what gets saved as freeEngine and passed to probeEngine;
    // position 0 is the automatic choice.
    freeEngineCombo->addItems(xlate::freeEngineNames());
    freeEngineRow = translationRow(layout, QStringLiteral("免费引擎"), QStringLiteral("优先用哪个；连不上会自动换另一个"),
                                   freeEngineCombo);

    // One widget holds both the button line and the result label, so hiding probeRow removes the
    // two together.
    probeRow = new QWidget;
    auto* probeColumn = new QVBoxLayout(probeRow);
    probeColumn->setContentsMargins(0, 2, 0, 2);
    probeColumn->setSpacing(6);
    auto* probe = new QHBoxLayout;
    probe->setSpacing(12);
    probeColumn->addLayout(probe);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("连通性测试"));
    title->setStyleSheet(QStringLiteral("color:%1;font-size:13px;").arg(textLevelColor().name()));
    texts->addWidget(title);
    texts->addWidget(hintLabel(QStringLiteral("探测当前免费引擎是否可用（约 6 秒）"), 11));
    probe->addLayout(texts, 1);
    probeButton = new TesselButton(QStringLiteral("测试"), TesselButton::Secondary);
    probeButton->setObjectName(QStringLiteral("testEngineBtn"));
    probeButton->setFixedSize(76, 32);
    connect(probeButton, &QAbstractButton::clicked, this, &SettingsPage::startProbe);
    probe->addWidget(probeButton, 0, Qt::AlignVCenter);
    // Below the button, the row's whole width: one line per engine, with
    // room for a reason.
    probeResult = new QLabel;   // not elided: every word of a reason counts
    probeResult->setFont(uiFont(11, 50));
    probeResult->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(themedTextColor(QStringLiteral("#8A8A8A"))));
    probeResult->setObjectName(QStringLiteral("probeResult"));
    probeResult->setWordWrap(true);
    probeResult->setTextFormat(Qt::PlainText);
    probeColumn->addWidget(probeResult);
    layout->addWidget(probeRow);

    endpointEdit = new QLineEdit;
    endpointEdit->setObjectName(QStringLiteral("aiEndpoint"));
    endpointEdit->setStyleSheet(QStringLiteral("QLineEdit{min-height:0px;}"));
    endpointEdit->setFixedHeight(32);
    // Preset 1 is the first AI preset. A placeholder is not text: the field still counts as empty,
    // so onBackendChanged can fill it.
    endpointEdit->setPlaceholderText(xlate::aiPreset(1).endpoint());
    endpointRow = translationRow(layout, QStringLiteral("接口地址"), QStringLiteral("OpenAI 兼容的完整地址，一般不用改"), endpointEdit);
    modelEdit = new QLineEdit;
    modelEdit->setObjectName(QStringLiteral("aiModel"));
    modelEdit->setStyleSheet(QStringLiteral("QLineEdit{min-height:0px;}"));
    modelEdit->setFixedHeight(32);
    modelEdit->setPlaceholderText(QStringLiteral("gpt-4o-mini"));
    modelRow = translationRow(layout, QStringLiteral("模型"), QStringLiteral("可留空，用该后端的默认模型"), modelEdit);
    keyEdit = new QLineEdit;
    keyEdit->setObjectName(QStringLiteral("aiKey"));
    keyEdit->setStyleSheet(QStringLiteral("QLineEdit{min-height:0px;}"));
    keyEdit->setFixedHeight(32);
    keyEdit->setEchoMode(QLineEdit::Password);
    keyEdit->setPlaceholderText(QStringLiteral("sk-…"));
    // translationRow gives its control a minimum width of 180, so the 320 below has to be set
    // after these rows are built.
    keyRow = translationRow(layout, QStringLiteral("API Key"), QStringLiteral("只存在本机 config.json，不会上传"), keyEdit);
    // An address is long; give the fields room to show most of it.
    for (QLineEdit* edit : {endpointEdit, modelEdit, keyEdit})
        edit->setMinimumWidth(320);

    // Connected only now because a combo selects its first item when it is filled. An earlier
    // connection would run onBackendChanged while the rows it shows and hides do not exist yet.
    connect(backendCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsPage::onBackendChanged);
    connect(freeEngineCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsPage::onFreeEngineChanged);
    // That first selection reached no handler, so the initial visibility and hint are set by hand.
    refreshTranslationCard();
    return card;
}

// Derives everything from the current index of backendCombo and saves nothing, so it may also run
// during loading. Before the card is built the combo is null and the call does nothing; once the
// combo is set, the rows are taken to exist as well.
void SettingsPage::refreshTranslationCard()
{
    if (!backendCombo)
        return;
    const int i = backendCombo->currentIndex();
    freeEngineRow->setVisible(i == 0);
    probeRow->setVisible(i == 0);
    for (QWidget* row : {endpointRow, modelRow, keyRow})
        row->setVisible(i != 0);
    QString hint;
    if (i != 0) {
        const xlate::AiPreset& p = xlate::aiPreset(i);
        hint = QStringLiteral("需要 %1 的 API Key，可到 %2 申请").arg(p.displayName(), p.keyPageUrl());
    } else {
        hint = QStringLiteral("无需 API Key：自动优先国内直连的有道，失败自动换其它引擎");
    }
    backendHint->setText(hint);
    // ElidedLabel sets its tooltip only in its constructor, so new text needs a new tooltip or
    // hovering would show the old hint.
    backendHint->setToolTip(hint);
}

void SettingsPage::onBackendChanged(int index)
{
    // Comes before the m_loading check: a backend restored from the configuration must show its
    // rows too, but must not be saved again.
    refreshTranslationCard();
    if (m_loading)
        return;
    // Going back to the free engines leaves the AI fields as they are, so their values are still
    // there on a return to an AI preset.
    if (index > 0) {
        const xlate::AiPreset& p = xlate::aiPreset(index);
        // A field that holds a preset's value follows the new preset; an
        // address or model the player typed stays.
        QStringList endpoints, models;
        // Starts at 1 because entry 0 is the free engines, not an AI service.
        for (int i = 1; i < xlate::aiPresetCount(); ++i) {
            endpoints << xlate::aiPreset(i).endpoint();
            models << xlate::aiPreset(i).defaultModel();
        }
        // Replaces a field that is blank or equals some preset's value exactly. With preset 1's
        // address in the field, choosing preset 3 puts in preset 3's address; the same address
        // with one character changed matches no preset and stays.
        auto follow = [](QLineEdit* edit, const QStringList& known, const QString& value) {
            const QString text = edit->text();
            if (text.trimmed().isEmpty() || (!text.isEmpty() && known.contains(text)))
                edit->setText(value);
        };
        follow(endpointEdit, endpoints, p.endpoint());
        endpointEdit->setCursorPosition(0); // the host is the part worth seeing
        follow(modelEdit, models, p.defaultModel());
    }
    // Runs last so that the fields already hold the new preset's values when the save starts.
    autoSave();
}

void SettingsPage::onFreeEngineChanged(int index)
{
    if (m_loading)
        return;
    RiviviziConfig::instance().freeEngine = index;
    RiviviziConfig::instance().save();
    afterWrite();
    // The shown result belongs to the engine chosen before, so both its text and its tooltip go.
    probeResult->clear();
    probeResult->setToolTip(QString());
    xlate::resetFailureMemory();
    emit settingsChanged();
}

void SettingsPage::onAiTranslateToggled(bool on)
{
    // Setting the switch from stored values also emits toggled; without this check loading would
    // write the configuration back.
    if (m_loading)
        return;
    RiviviziConfig::instance().aiTranslate = on;
    RiviviziConfig::instance().save();
    emit settingsChanged();
}

void SettingsPage::startProbe()
{
    // One probe at a time: the future of a running one must not be replaced. The disabled button
    // blocks clicks, this check blocks other calls, and onProbeFinished enables the button again.
    if (probeWatcher && probeWatcher->isRunning())
        return;
    probeButton->setEnabled(false);
    // An earlier probe of several engines leaves the label in rich text, so the format is reset
    // before the plain message.
    probeResult->setTextFormat(Qt::PlainText);
    probeResult->setText(QStringLiteral("正在探测…"));
    Motion::tint(probeResult, themeColor(ThemeRole::TextDim), QStringLiteral("font-size:11px;"));
    using ProbeLines = QVector<QPair<bool, QString>>;
    // The watcher is made once and reused. Its signal is connected before setFuture so that a
    // quick finish is not missed, and the slot runs on the page's thread, where the labels may be
    // changed.
    if (!probeWatcher) {
        probeWatcher = new QFutureWatcher<ProbeLines>(this);
        connect(probeWatcher, &QFutureWatcher<ProbeLines>::finished, this, &SettingsPage::onProbeFinished);
    }
    // Read here and captured by value, because the worker thread must not touch widgets.
    const int engine = freeEngineCombo ? freeEngineCombo->currentIndex() : 0;
    probeWatcher->setFuture(QtConcurrent::run([engine] {
        // "自动" tries every engine, side by side, and tells each apart.
        ProbeLines lines;
        if (engine == 0) {
            // All probes are started before the first result is awaited, so with enough pool
            // threads the wait is about that of the slowest engine, not the sum of all.
            QVector<QFuture<QPair<bool, QString>>> runs;
            for (int e = 1; e < xlate::freeEngineNames().size(); ++e)
                runs.append(QtConcurrent::run([e] {
                    QString message;
                    const bool ok = xlate::probeEngine(e, &message, 6000);
                    return qMakePair(ok, message);
                }));
            for (int i = 0; i < runs.size(); ++i) {
                // Results are taken in start order, not in order of finishing. Entry 0 of runs
                // belongs to engine 1, hence i + 1 for the name.
                const QPair<bool, QString> r = runs[i].result();
                lines.append(qMakePair(r.first, xlate::freeEngineName(i + 1) + QStringLiteral("：") + r.second));
            }
            return lines;
        }
        // A single engine gives one line without its name, which onProbeFinished shows as plain
        // text.
        QString message;
        const bool ok = xlate::probeEngine(engine, &message, 6000);
        lines.append(qMakePair(ok, message));
        return lines;
    }));
}

void SettingsPage::onProbeFinished()
{
    const QVector<QPair<bool, QString>> lines = probeWatcher->result();
    const QColor failure = themeColor(ThemeRole::Danger);
    // One working engine is enough for the label's overall tint: with one success and two failures
    // it gets the accent colour, while the spans still mark the two failures.
    bool any = false;
    QStringList plain;
    // The same lines as HTML. The messages are escaped, since a "<" in an error text would
    // otherwise be read as a tag.
    QStringList coloured;
    for (const QPair<bool, QString>& line : lines) {
        any = any || line.first;
        plain << line.second;
        // Each engine in its own colour: a failed one never reads as working.
        coloured << QStringLiteral("<span style=\"color:%1;\">%2</span>")
                        .arg((line.first ? accentRef() : failure).name(), line.second.toHtmlEscaped());
    }
    const QString text = plain.join(QLatin1Char('\n'));
    probeButton->setEnabled(true);
    if (lines.size() > 1) {
        probeResult->setTextFormat(Qt::RichText);
        probeResult->setText(coloured.join(QStringLiteral("<br>")));
    } else {
        probeResult->setTextFormat(Qt::PlainText);
        probeResult->setText(text);
    }
    probeResult->setToolTip(text);
    Motion::tint(probeResult, any ? accentRef() : failure, QStringLiteral("font-size:11px;"));
}
