// The wrapping row: controls keep their widths and move to further lines
// when the row is narrow, never on top of each other; trailing controls sit
// at the right end of their line; the row's height follows its width.
#include "tests/ui/UiTestMain.h"
#include "ui/FlowRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

QPushButton* fixedButton(const QString& text, int width, int height, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(width, height);
    return b;
}

} // namespace

class TestFlowRow : public QObject {
    Q_OBJECT

    // A host 'width' wide holding a row of three leading buttons (100, 120
    // and a 60-wide pair in a sub-layout) and a trailing one (80), spacing 10.
    struct Host {
        QWidget widget;
        FlowRow* row = nullptr;
        QList<QPushButton*> buttons;
    };

    static void build(Host& host)
    {
        host.row = new FlowRow(&host.widget, 10, 6);
        host.buttons << fixedButton(QStringLiteral("一"), 100, 30, &host.widget)
                     << fixedButton(QStringLiteral("二"), 120, 34, &host.widget);
        host.row->addLeading(host.buttons[0]);
        host.row->addLeading(host.buttons[1]);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        host.buttons << fixedButton(QStringLiteral("三"), 28, 30, &host.widget)
                     << fixedButton(QStringLiteral("四"), 28, 30, &host.widget);
        pair->addWidget(host.buttons[2]);
        pair->addWidget(host.buttons[3]);
        host.row->addLeading(pair);
        host.buttons << fixedButton(QStringLiteral("五"), 80, 30, &host.widget);
        host.row->addTrailing(host.buttons[4]);
    }

private slots:
    void linesFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("lineOf");   // line index of each button
        QTest::addColumn<int>("height");           // lines of 34 (with the 34-high button) or 30, 6 apart
        QTest::newRow("one line") << 500 << QList<int>{0, 0, 0, 0, 0} << 34;
        QTest::newRow("trailing wraps") << 320 << QList<int>{0, 0, 0, 0, 1} << 34 + 6 + 30;
        QTest::newRow("pair and trailing share a line") << 240 << QList<int>{0, 0, 1, 1, 1} << 34 + 6 + 30;
        QTest::newRow("one per line") << 125 << QList<int>{0, 1, 2, 2, 3} << 30 + 6 + 34 + 6 + 30 + 6 + 30;
    }

    void linesFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, lineOf);
        QFETCH(int, height);
        Host host;
        build(host);
        QCOMPARE(host.row->heightForWidth(width), height);
        host.widget.resize(width, height);
        host.row->setGeometry(QRect(0, 0, width, height));

        for (int i = 0; i < host.buttons.size(); ++i) {
            const QRect r = host.buttons[i]->geometry();
            QVERIFY2(QRect(0, 0, width, height).contains(r), qPrintable(QStringLiteral("button %1 outside").arg(i)));
            for (int j = i + 1; j < host.buttons.size(); ++j)
                QVERIFY2(!r.intersects(host.buttons[j]->geometry()), qPrintable(QStringLiteral("%1 over %2").arg(i).arg(j)));
        }
        for (int i = 0; i + 1 < host.buttons.size(); ++i) {
            const bool sameLine = lineOf[i] == lineOf[i + 1];
            QCOMPARE(std::abs(host.buttons[i]->geometry().center().y() - host.buttons[i + 1]->geometry().center().y()) < 3,
                     sameLine);
        }
        // The trailing button ends at the right edge; the first starts at the left.
        QCOMPARE(host.buttons[4]->geometry().right(), width - 1);
        QCOMPARE(host.buttons[0]->geometry().left(), 0);
    }

    // Inside a vertical layout the row takes the height its lines need, so
    // what stands below it moves down.
    void boxLayoutGivesTheRowItsHeight()
    {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* row = new FlowRow(nullptr, 10, 6);
        QList<QPushButton*> buttons;
        for (int i = 0; i < 4; ++i) {
            buttons << fixedButton(QString::number(i), 90, 30, &page);
            row->addLeading(buttons.last());
        }
        column->addLayout(row);
        auto* below = new QLabel(QStringLiteral("下方"), &page);
        column->addWidget(below);
        column->addStretch(1);
        page.resize(200, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Two buttons a line: the last pair on the second line.
        QTRY_COMPARE(buttons[3]->y(), 36);
        QCOMPARE(below->y(), 36 + 30);
        page.resize(500, 400);
        QTRY_COMPARE(buttons[3]->y(), 0);
        QCOMPARE(below->y(), 30);
    }

    // An item wider than the row gets the row's width, and a wrapping label
    // there gets the height its lines need.
    void wideWrappingLabel()
    {
        QWidget host;
        auto* row = new FlowRow(&host, 8, 6);
        auto* label = new QLabel(QStringLiteral("按住左键横向拖动旋转 · 右键拖动平移 · 滚轮缩放 · 再说一遍按住左键横向拖动旋转"), &host);
        label->setWordWrap(true);
        row->addTrailing(label);
        const int width = 120;
        const int height = row->heightForWidth(width);
        row->setGeometry(QRect(0, 0, width, height));
        QCOMPARE(label->width(), width);
        QCOMPARE(label->height(), label->heightForWidth(width));
        QVERIFY(label->height() > label->fontMetrics().height() * 2);
    }

    // Hidden items take no room; one that keeps its place when hidden does.
    void hiddenItems()
    {
        QWidget host;
        auto* row = new FlowRow(&host, 10, 6);
        QPushButton* a = fixedButton(QStringLiteral("a"), 50, 30, &host);
        QPushButton* b = fixedButton(QStringLiteral("b"), 50, 30, &host);
        QPushButton* c = fixedButton(QStringLiteral("c"), 50, 30, &host);
        row->addLeading(a);
        row->addLeading(b);
        row->addLeading(c);
        host.show();
        b->hide();
        row->setGeometry(QRect(0, 0, 300, 30));
        QCOMPARE(c->x(), 60);
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
        row->invalidate();
        row->setGeometry(QRect(0, 0, 300, 30));
        QCOMPARE(c->x(), 120);
    }
};

VR_UI_TEST_MAIN(TestFlowRow)
#include "tst_flowrow.moc"
