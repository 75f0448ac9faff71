// The seed map page's marks: the marks card, adding, ticking off, deleting
// and teleport commands. Marks live in the configuration, all seeds and
// dimensions together; the page shows those of its seed and dimension.
#include "tools/seedmap/MapCanvas.h"
#include "tools/seedmap/TeleportCommand.h"
#include "tools/seedmap/ToolsPage.h"
#include "ui/Card.h"
#include "ui/MessageBox.h"
#include "ui/TesselCheck.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A mark name is shown in labels and painted on the map; keep it one line of
// reasonable length.
constexpr int kMaxMarkName = 64;

// The row buttons are narrower than the global button padding allows.
const QString kRowButtonCss = QStringLiteral("QPushButton{padding:0px;}");

// Breaks become spaces before the trim, so an answer made only of breaks and blanks comes out
// empty, and addMarkAt then uses its numbered fallback.
QString tidyName(const QString& answer)
{
    QString name = answer;
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    name = name.trimmed();
    if (name.size() > kMaxMarkName) {
        // Sizes count UTF-16 units. If the last unit kept, at index 63, is the first half of a
        // surrogate pair, cutting at 64 would leave half a character, so the name ends at 63 units
        // instead.
        int cut = kMaxMarkName;
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    return name;
}

} // namespace

// Builds the empty card once; the rows come later from refreshMarks, which is why the scroll area,
// the list widget and its layout are kept as members.
QWidget* ToolsPage::buildMarksCard()
{
    auto* card = new Card(this);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(sectionHeader(QStringLiteral("我的标记"), QStringLiteral("右键地图添加 · 点一下标记完成 · 可复制传送指令")));
    marksScroll = new QScrollArea(card);
    marksScroll->setWidgetResizable(true);
    marksScroll->setFrameShape(QFrame::NoFrame);
    // The height stays fixed however many marks there are: a long list scrolls inside the card
    // instead of pushing the rest of the page around.
    marksScroll->setFixedHeight(80);
    marksListWidget = new QWidget(marksScroll);
    marksList = new QVBoxLayout(marksListWidget);
    marksList->setContentsMargins(0, 0, 0, 0);
    marksList->setSpacing(3);
    // The stretch takes up the spare height below the rows. refreshMarks inserts at count() - 1 to
    // stay ahead of it, so it has to remain the last item.
    marksList->addStretch(1);
    marksScroll->setWidget(marksListWidget);
    layout->addWidget(marksScroll);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return card;
}

// Returns copies in configuration order. A mark's position in this result is the row number that
// the row buttons carry, and markIndex turns it back into a configuration index.
QVector<MapMark> ToolsPage::currentMarks() const
{
    QVector<MapMark> out;
    for (const MapMark& m : RiviviziConfig::instance().mapMarks) {
        if (m.seed == seed && m.dim == dim)
            out.append(m);
    }
    return out;
}

// Finds the configuration index of the n-th mark of a seed and dimension, counting from 0. The
// filter and the order must match currentMarks, or a row would act on another mark. With marks
// [other seed, A, other dimension, B], n = 1 counts A as 1 and B as 2 and returns 3. A negative n,
// or one past the last match, gives -1.
int ToolsPage::markIndex(quint64 seed, int dim, int n)
{
    if (n < 0)
        return -1;
    const QList<MapMark>& all = RiviviziConfig::instance().mapMarks;
    int count = 0;
    for (int i = 0; i < all.size(); ++i) {
        // The count goes up only once seed and dimension have matched, because && stops before the
        // increment otherwise.
        if (all.at(i).seed == seed && all.at(i).dim == dim && ++count == n + 1)
            return i;
    }
    return -1;
}

// Rebuilds the canvas marks and the rows from the configuration. Each row's buttons hold its
// number, not the mark, so this has to run after every change to the marks: rows left over from
// before a deletion would point at their neighbours.
void ToolsPage::refreshMarks()
{
    clearList(marksList);
    const QVector<MapMark> visible = currentMarks();
    canvas->marks = visible;
    canvas->update();
    marksScroll->setVisible(!visible.isEmpty());
    const QString doneColour = themeColor(ThemeRole::TextMuted).name();
    const QString openColour = themeColor(ThemeRole::TextPrimary).name();
    for (int i = 0; i < visible.size(); ++i) {
        const MapMark& m = visible.at(i);
        auto* row = new QWidget(marksListWidget);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* check = new TesselCheck(row);
        // Set before the signal is connected. The other way round, showing a finished mark would
        // emit toggled and flip its stored state while the list is being built.
        check->setChecked(m.done);
        check->setToolTip(QStringLiteral("勾上表示已完成 / 已探索"));
        check->setFixedWidth(20);
        connect(check, &QAbstractButton::toggled, this, [this, i] { toggleMark(i); });
        layout->addWidget(check);
        auto* label = new QLabel(QStringLiteral("%1  (%2, %3)").arg(m.name).arg(m.x).arg(m.z), row);
        // Names are typed by the user; as plain text, one containing markup shows as typed instead
        // of being formatted.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color:%1;").arg(m.done ? doneColour : openColour));
        label->setToolTip(m.done ? QStringLiteral("已完成") : QStringLiteral("待探索"));
        layout->addWidget(label, 1);
        auto* tp = new QPushButton(QStringLiteral("tp"), row);
        tp->setFixedWidth(28);
        tp->setStyleSheet(kRowButtonCss);
        tp->setToolTip(QStringLiteral("复制传送指令"));
        connect(tp, &QPushButton::clicked, this, [this, i] { copyMarkTp(i); });
        layout->addWidget(tp);
        auto* del = new QPushButton(QStringLiteral("×"), row);
        del->setFixedWidth(24);
        del->setStyleSheet(kRowButtonCss);
        del->setToolTip(QStringLiteral("删除标记"));
        connect(del, &QPushButton::clicked, this, [this, i] { deleteMark(i); });
        layout->addWidget(del);
        // Goes in just before the trailing stretch, which keeps the rows in the order of
        // currentMarks.
        marksList->insertWidget(marksList->count() - 1, row);
    }
}

// Asks for a name and stores a mark at block (wx, wz) under the page's seed and dimension.
// Cancelling the question changes nothing.
void ToolsPage::addMarkAt(int wx, int wz)
{
    const int visible = currentMarks().size();
    // Numbered by the marks visible now, not by all that are stored: with two on this seed and
    // dimension the suggestion ends in 3, whatever other seeds hold.
    const QString fallback = QStringLiteral("标记 %1").arg(visible + 1);
    bool ok = false;
    const QString answer = msg::askText(this, QStringLiteral("添加标记"),
                                        QStringLiteral("给这个标记起个名字（位置 %1, %2）：").arg(wx).arg(wz), fallback,
                                        &ok);
    if (!ok)
        return;
    QString name = tidyName(answer);
    if (name.isEmpty())
        name = fallback;
    MapMark mark;
    mark.name = name;
    mark.x = wx;
    mark.z = wz;
    mark.dim = dim;
    mark.seed = seed;
    RiviviziConfig& config = RiviviziConfig::instance();
    config.mapMarks.append(mark);
    config.save();
    refreshMarks();
    statusLabel->setText(QStringLiteral("已记下「%1」，位置在 (%2, %3)").arg(name).arg(wx).arg(wz));
}

// Flips the stored flag rather than reading the check box; the refresh then redraws the row from
// the stored value. The row number is looked up at the time of the click, and one without a mark
// is ignored.
void ToolsPage::toggleMark(int index)
{
    const int a = markIndex(seed, dim, index);
    if (a < 0)
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    config.mapMarks[a].done = !config.mapMarks[a].done;
    config.save();
    refreshMarks();
}

// Removal moves the later marks up by one, in the configuration and among the rows, so the refresh
// must follow to renumber the buttons.
void ToolsPage::deleteMark(int index)
{
    const int a = markIndex(seed, dim, index);
    if (a < 0)
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    config.mapMarks.removeAt(a);
    config.save();
    refreshMarks();
}

// Puts a teleport command on the clipboard. The height comes from a single sample at the mark's
// column; the biomes are filled in by the same call but not used.
void ToolsPage::copyMarkTp(int index)
{
    const int a = markIndex(seed, dim, index);
    if (a < 0)
        return;
    const MapMark mark = RiviviziConfig::instance().mapMarks.at(a);
    QVector<float> heights;
    QVector<int> biomes;
    // Without a height source, or when it fails, the list is emptied, so markTeleportY gets no
    // heights at all rather than half-written ones.
    if (!heightSource || !heightSource(seed, mc, dim, mark.x, mark.z, 1, &heights, &biomes))
        heights.clear();
    const QString command =
        SeedMap::teleportCommand(dim, mark.x, SeedMap::markTeleportY(dim, heights), mark.z);
    QApplication::clipboard()->setText(command);
    statusLabel->setText(QStringLiteral("传送指令已复制：%1（粘到游戏里回车就能用）").arg(command));
}

// Replaces the marks of every seed and dimension with three samples, in memory only: it neither
// saves nor redraws. They lie relative to the current map centre, so with the centre at (100, 50)
// the first is at (260, -70), and they show only while the page is on the sample seed and
// dimension 0.
void ToolsPage::loadSampleMarks()
{
    const quint64 sampleSeed = parseSeed(QStringLiteral("114514"));
    QList<MapMark>& all = RiviviziConfig::instance().mapMarks;
    all.clear();
    struct Sample {
        const char* name;
        int x, z;
        bool done;
    };
    const Sample samples[] = {{"村庄补给", 160, -120, false}, {"要塞入口", -240, 90, true}, {"钻石矿点", 320, 200, false}};
    for (const Sample& s : samples) {
        MapMark m;
        m.name = QString::fromUtf8(s.name);
        m.x = centerX + s.x;
        m.z = centerZ + s.z;
        m.dim = 0;
        m.seed = sampleSeed;
        m.done = s.done;
        all.append(m);
    }
}
