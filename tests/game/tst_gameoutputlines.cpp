/*
 * Checks that GameOutputLines turns the game's raw output bytes, a mix of plain text lines and
 * log4j XML events, into display lines. The table-driven test builds its input with the helpers at
 * the top and pushes it through a fresh reader in pieces of several sizes, so the result must not
 * depend on where a read ends. A second test keeps one reader through a chain of calls and checks
 * when unfinished input is handed on. There the order of the calls matters, since bytes held back
 * by one take() affect the next.
 */
#include "game/GameOutputLines.h"
#include "tests/support/TestMain.h"

#include <QDateTime>

namespace {

// The timestamp attribute of an event logged at that local time of day.
QByteArray at(int h, int m, int s)
{
    // Built from local time, so the expected "[10:11:12]" holds in whatever time zone the test
    // runs. The 420 ms must not show up in the output.
    return QByteArray::number(QDateTime(QDate(2024, 3, 9), QTime(h, m, s, 420)).toMSecsSinceEpoch());
}

QByteArray logEvent(const QByteArray& thread, const QByteArray& level, const QByteArray& messageXml,
                 const QByteArray& throwableXml = QByteArray())
{
    QByteArray e = "<log4j:Event logger=\"net.minecraft.client.Minecraft\" timestamp=\"" + at(10, 11, 12)
                   + "\" level=\"" + level + "\" thread=\"" + thread + "\">\r\n";
    e += "  <log4j:Message>" + messageXml + "</log4j:Message>\r\n";
    if (!throwableXml.isEmpty())
        e += "  <log4j:Throwable>" + throwableXml + "</log4j:Throwable>\r\n";
    return e + "</log4j:Event>\r\n";
}

QStringList feed(const QByteArray& bytes, int chunk)
{
    // A new reader for each call keeps bytes held back in one pass out of the next. finish() hands
    // over what take() still holds, such as a last line without a line feed.
    GameOutputLines reader;
    QStringList lines;
    for (int i = 0; i < bytes.size(); i += chunk)
        lines << reader.take(bytes.mid(i, chunk));
    return lines << reader.finish();
}

} // namespace

class GameOutputLinesTest : public QObject {
    Q_OBJECT

private slots:
    void linesOfBothForms_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("lines");
        const QString p = QStringLiteral("[10:11:12] [Render thread/INFO]: ");

        QTest::newRow("plain lines") << QByteArray("[10:11:12] [main/INFO]: a\r\nb\n\nlast without end")
                                     << QStringList{"[10:11:12] [main/INFO]: a", "b", "", "last without end"};
        QTest::newRow("one event") << logEvent("Render thread", "INFO", "<![CDATA[Setting user: Steve]]>")
                                   << QStringList{p + "Setting user: Steve"};
        // Only the first line of an event gets the time, thread and level prefix. The line feed
        // that ends the throwable text adds no empty line.
        QTest::newRow("throwable lines follow")
            << logEvent("main", "ERROR", "<![CDATA[Failed]]>",
                     "<![CDATA[java.lang.RuntimeException: x\n\tat a.B.c(B.java:1)\nCaused by: y\n]]>")
            << QStringList{"[10:11:12] [main/ERROR]: Failed", "java.lang.RuntimeException: x", "\tat a.B.c(B.java:1)",
                           "Caused by: y"};
        // "]]>" cannot stand inside one CDATA section, so it is split over two: "a ]]" and "> b"
        // join to "a ]]> b".
        QTest::newRow("several CDATA sections")
            << logEvent("Render thread", "INFO", "<![CDATA[a ]]]]><![CDATA[> b]]>") << QStringList{p + "a ]]> b"};
        // Chat text that looks like the end of an event stays inside its message.
        QTest::newRow("closing tag inside CDATA")
            << logEvent("Render thread", "INFO", "<![CDATA[</log4j:Message></log4j:Event>\n<log4j:Event x]]>")
            << QStringList{p + "</log4j:Message></log4j:Event>", "<log4j:Event x"};
        // Entities are decoded once: "&amp;amp;" becomes "&amp;", not "&". Hexadecimal and decimal
        // character references both work.
        QTest::newRow("escaped text and attributes")
            << logEvent("Worker &quot;1&quot; &lt;&amp;&gt;", "WARN", "a &lt;b&gt; &amp;amp; &#x4e2d;&#25991;")
            << QStringList{"[10:11:12] [Worker \"1\" <&>/WARN]: a <b> &amp; 中文"};
        QTest::newRow("quoted '>' in an attribute")
            << logEvent("a>b", "INFO", "<![CDATA[m]]>") << QStringList{"[10:11:12] [a>b/INFO]: m"};
        QTest::newRow("multi-line message") << logEvent("Render thread", "INFO", "<![CDATA[one\r\ntwo]]>")
                                            << QStringList{p + "one", "two"};
        QTest::newRow("empty message") << logEvent("Render thread", "INFO", "") << QStringList{p};
        // The line end right after a closing event tag belongs to the event, so the empty entry
        // comes from the extra "\n" before "between". The two spaces before the second event give
        // no line.
        QTest::newRow("events and plain lines mixed")
            << "before\n" + logEvent("Render thread", "INFO", "<![CDATA[x]]>") + "\nbetween\n  "
                   + logEvent("Render thread", "INFO", "<![CDATA[y]]>") + "after"
            << QStringList{"before", p + "x", "", "between", p + "y", "after"};
        // The explicit lengths are needed because a QByteArray made from a bare literal would stop
        // at the zero byte.
        QTest::newRow("NUL cuts a line") << QByteArray("ab\0cd\n", 6) + logEvent("main", "INFO", QByteArray("<![CDATA[m\0x]]>", 16))
                                         << QStringList{"ab", "[10:11:12] [main/INFO]: m"};
        QTest::newRow("other elements ignored")
            << QByteArray("<log4j:Event logger=\"l\" timestamp=\"" + at(23, 59, 58)
                          + "\" level=\"DEBUG\" thread=\"t\"><log4j:Properties><log4j:Data name=\"n\" value=\"v\"/>"
                            "</log4j:Properties><log4j:Message><![CDATA[m]]></log4j:Message></log4j:Event>\n")
            << QStringList{"[23:59:58] [t/DEBUG]: m"};
        // The game ended in the middle of an event: its text is not lost.
        QTest::newRow("unfinished event")
            << QByteArray("<log4j:Event logger=\"l\" timestamp=\"1\" level=\"INFO\" thread=\"t\">\n"
                          "  <log4j:Message><![CDATA[half")
            << QStringList{"<log4j:Event logger=\"l\" timestamp=\"1\" level=\"INFO\" thread=\"t\">",
                           "  <log4j:Message><![CDATA[half"};
        // "<log4j:Eventually" begins like an event tag, so the name can be told apart only by the
        // character after "Event". Fed byte by byte, the reader has to wait for it.
        QTest::newRow("start-like plain line") << QByteArray("<log4j:Eventually\n<log4\nx")
                                               << QStringList{"<log4j:Eventually", "<log4", "x"};
    }

    // Whole, byte by byte and in odd sizes: reads split anywhere give the same lines.
    void linesOfBothForms()
    {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, lines);
        // One more than the size gives a single read with the whole output.
        QCOMPARE(feed(output, output.size() + 1), lines);
        QCOMPARE(feed(output, 1), lines);
        QCOMPARE(feed(output, 7), lines);
    }

    void longOutputStaysBounded()
    {
        // A plain line without a line feed is passed on once it is 64 KiB.
        GameOutputLines reader;
        QStringList overlong;
        // Exactly 65536 bytes are still held back. The next byte makes 65537 and releases the
        // piece, into the overlong list when the caller passes one and not into the returned
        // lines.
        QCOMPARE(reader.take("a\n" + QByteArray(65536, 'b'), &overlong), QStringList{"a"});
        QVERIFY(overlong.isEmpty());
        QCOMPARE(reader.take("b", &overlong), QStringList());
        QCOMPARE(overlong.size(), 1);
        QCOMPARE(overlong.first().size(), 65537);
        // The released piece leaves nothing behind, so "c" comes out alone although no line feed
        // preceded it.
        QCOMPARE(reader.take("c\n"), QStringList{"c"});
        // Without the second argument the overlong piece is in the returned list.
        const QStringList inList = reader.take(QByteArray(65537, 'd'));
        QCOMPARE(inList.size(), 1);
        QCOMPARE(inList.first().size(), 65537);

        // An event without its end gives up as raw text at 1 MiB.
        QByteArray start = "<log4j:Event logger=\"l\" timestamp=\"1\" level=\"INFO\" thread=\"t\">\n<log4j:Message><![CDATA[";
        QStringList raw;
        raw << reader.take(start);
        // Sixteen blocks of 65536 bytes are exactly 1 MiB, and the start tag already lies on top,
        // so 17 rounds are enough. The loop stops at the first output so that no further block
        // gets into the list.
        for (int i = 0; i < 17 && raw.isEmpty(); ++i)
            raw << reader.take(QByteArray(65536, 'x'));
        QCOMPARE(raw.size(), 2);
        QVERIFY(raw.last().size() > 1000000);
        // Having given up on the event, the reader is back to plain lines and treats the late
        // closing tags as ordinary text.
        QCOMPARE(reader.take("]]></log4j:Message></log4j:Event>\nnext\n"),
                 (QStringList{"]]></log4j:Message></log4j:Event>", "next"}));
        QCOMPARE(reader.finish(), QStringList());
    }
};

VR_TEST_MAIN(GameOutputLinesTest)
#include "tst_gameoutputlines.moc"
