/*
 * Draws a lucky number on a button click and runs a small typewriter for the quote below it. The
 * typewriter is a state machine on one timer: nextQuote picks an index and starts it, eraseStep
 * shortens the text to nothing and swaps the target, typeStep builds the new text and stops the
 * timer. Both steps share shown, which holds the visible text without the caret, and the erasing
 * flag decides which of them a tick runs.
 */
#include "pages/LuckyPage.h"
#include "ui/LabelMaker.h"

#include "pages/PageText.h"

#include "ui/MessageBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

// The handler runs before QLabel sees the press, so it must not delete the label.
void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    // The test for an empty handler is needed because calling an empty std::function throws.
    if (event->button() == Qt::LeftButton && onClick)
        onClick();
    QLabel::mousePressEvent(event);
}

namespace {

QColor headingColour() { return themeColor(ThemeRole::TextPrimary); }

} // namespace

// Built on the first call and kept for the life of the program. It has to hold 16 entries, because
// nextQuote draws an index from 0 to 15 without looking at the size.
const QStringList& LuckyPage::quotes()
{
    static const QStringList table = {
        QStringLiteral("今天适合挖矿，不适合跟末影人打招呼。"),
        QStringLiteral("能连上就不错了，要什么自行车。"),
        QStringLiteral("钻石会在你放弃的下一格出现。"),
        QStringLiteral("肝了一晚上，箱子还是空的。"),
        QStringLiteral("别问，问就是再开一局。"),
        QStringLiteral("运气这东西，用在抽卡的时候永远没有。"),
        QStringLiteral("服务器卡不一定是网的问题，也可能是你在想太多。"),
        QStringLiteral("苦力怕不可怕，可怕的是它悄悄出现在背后。"),
        QStringLiteral("所谓欧皇，就是你不信邪时抽到的那一下。"),
        QStringLiteral("存档没了可以重开，心态没了就真没了。"),
        QStringLiteral("挖到钻石的那一刻，全世界都安静了。"),
        QStringLiteral("与其肝到天亮，不如先睡一觉。"),
        QStringLiteral("红石玩到头秃，也算一种成就。"),
        QStringLiteral("走路都能捡到附魔金苹果，今天出门没看黄历。"),
        QStringLiteral("别奶自己，奶了必没。"),
        QStringLiteral("手气这玩意儿，信则有，不信则没有。"),
    };
    return table;
}

// Scales the full 32-bit range evenly onto 101 values without a modulo. 0 gives 0, 2147483648
// gives 50 and the largest draw, 4294967295, gives 100. The product needs 64 bits; in 32 it would
// wrap.
int LuckyPage::numberFor(quint32 r)
{
    return int((quint64(r) * 101u) >> 32);
}

// Tests from the top down, so each limit is the lowest number of its tier and the order matters:
// 79 fails 95 and 80 and lands in the tier from 60. What is left at the end is 0 to 7.
QString LuckyPage::tierFor(int n)
{
    if (n >= 95)
        return QStringLiteral("欧皇降临");
    if (n >= 80)
        return QStringLiteral("大吉");
    if (n >= 60)
        return QStringLiteral("中吉");
    if (n >= 40)
        return QStringLiteral("平");
    if (n >= 20)
        return QStringLiteral("小凶");
    if (n >= 8)
        return QStringLiteral("凶");
    return QStringLiteral("大凶");
}

LuckyPage::LuckyPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    layout->addWidget(makeLabel(QStringLiteral("测运气"), 20, 75, headingColour().name(), LabelPlainText | LabelSheetFont, this));
    layout->addWidget(makeLabel(QStringLiteral("抽一个数字，或者点一段话换一句"), 11, 50, (themeColor(ThemeRole::TextMuted)).name(), LabelPlainText | LabelSheetFont, this));

    rollButton = new QPushButton(QStringLiteral("抽一次数字"), this);
    rollButton->setFixedSize(120, 40);
    rollButton->setObjectName(QStringLiteral("rollBtn"));
    rollButton->setCursor(Qt::PointingHandCursor);
    // The accent colour is read once here; the hover and pressed shades derive from it.
    const QColor tone = accent();
    rollButton->setStyleSheet(
        QStringLiteral("QPushButton#rollBtn{background:%1;color:#FFFFFF;border:none;border-radius:8px;font-size:13px;"
                       "font-weight:600;}QPushButton#rollBtn:hover{background:%2;}"
                       "QPushButton#rollBtn:pressed{background:%3;}")
            .arg(tone.name(), tone.lighter(115).name(), tone.darker(115).name()));
    connect(rollButton, &QPushButton::clicked, this, [this] { roll(); });
    layout->addWidget(rollButton, 0, Qt::AlignLeft);
    layout->addSpacing(10);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(themeColor(ThemeRole::Border).name()));
    layout->addWidget(divider);
    layout->addWidget(makeLabel(QStringLiteral("碎碎念（点下面文字换一句）"), 15, 63, headingColour().name(), LabelPlainText | LabelSheetFont, this));

    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("quoteBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, which keeps the border and the rounding off the label inside it.
    box->setStyleSheet(QStringLiteral("QWidget#quoteBox{background:%1;border:1px solid %2;border-radius:12px;}")
                           .arg(themeColor(ThemeRole::CardBackground).name(), themeColor(ThemeRole::Border).name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(16, 14, 16, 14);
    boxLayout->setSpacing(0);

    // Matches the initial quoteIndex of 0, so the first click already picks a different quote.
    target = quotes().at(0);
    shown = target;
    quoteLabel = new ClickLabel(shown, box);
    quoteLabel->setTextFormat(Qt::PlainText);
    quoteLabel->setCursor(Qt::PointingHandCursor);
    quoteLabel->setWordWrap(true);
    quoteLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    quoteLabel->setFont(uiFont(14, 50));
    quoteLabel->setStyleSheet(pageTextStyle(14, 50, headingColour()));
    // Keeps the box from collapsing while the text is erased down to nothing.
    quoteLabel->setMinimumHeight(80);
    quoteLabel->onClick = [this] { nextQuote(); };
    boxLayout->addWidget(quoteLabel);
    layout->addWidget(box);
    layout->addStretch(1);

    timer = new QTimer(this);
    timer->setInterval(35);
    // The flag is read at every tick, so the change from erasing to typing needs no restart of the
    // timer.
    connect(timer, &QTimer::timeout, this, [this] {
        if (erasing)
            eraseStep();
        else
            typeStep();
    });
}

void LuckyPage::roll()
{
    // Drawn once and used for both the headline and the tier, so the two always agree.
    const int n = numberFor(QRandomGenerator::global()->generate());
    msg::box(this, QStringLiteral("今日运势"), QStringLiteral("……%1!").arg(n),
             QStringLiteral("%1 · 数字 %2/100").arg(tierFor(n)).arg(n), {QStringLiteral("再来一次")}, 0, -1, 0);
}

void LuckyPage::nextQuote()
{
    // Clicks during a running cycle are ignored; a new index in the middle would change which
    // quote comes next.
    if (timer->isActive())
        return;
    int k = quoteIndex;
    // Repeats until the index differs from the current one. The shift keeps the top 4 bits, 0 to
    // 15, so a repeat comes up about once in 16 draws.
    while (k == quoteIndex)
        k = int(QRandomGenerator::global()->generate() >> 28);
    quoteIndex = k;
    erasing = true;
    timer->start();
}

// Removes one character per tick. The tick after the last one finds the text empty, loads the new
// quote and hands over to typeStep.
void LuckyPage::eraseStep()
{
    if (!shown.isEmpty()) {
        shown.chop(1);
        // The caret goes to the label only; stored in shown, it would be the character that chop
        // removes.
        quoteLabel->setText(shown + caret());
        return;
    }
    target = quotes().at(quoteIndex);
    erasing = false;
    quoteLabel->setText(QString());
}

// Adds one character per tick, and one further tick removes the caret and stops. Going from 10
// characters to 20 takes 10 + 1 + 20 + 1 = 32 ticks, about 1.1 seconds at 35 ms.
void LuckyPage::typeStep()
{
    if (shown.size() >= target.size()) {
        timer->stop();
        shown = target;
        quoteLabel->setText(target);
        return;
    }
    // The length of shown is the index of the next character; the check above keeps it inside
    // target.
    shown.append(target.at(shown.size()));
    quoteLabel->setText(shown + caret());
}

// The page itself paints nothing; its child widgets draw themselves.
void LuckyPage::paintEvent(QPaintEvent*)
{
}
