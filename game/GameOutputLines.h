#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Turns the game's output bytes into the plain lines the player reads.
// Text arrives in reads of any size. Plain lines pass through as they
// are; a log4j XML event (what the game prints when started with its own
// logging configuration) becomes the line the game prints without it,
// "[HH:mm:ss] [thread/LEVEL]: message", followed by the lines of its
// throwable. A line is cut at its first NUL byte; an event that grows
// past 1 MiB without its end is passed on as the raw lines it holds.
class GameOutputLines {
public:
    // The lines completed by these bytes. Text that grew past 64 KiB
    // without a line feed is passed on in pieces after them: in `overlong`
    // when given (it is no line of the game's log), else as last lines. A
    // piece ends where the cut rule says (the whole text without one).
    QStringList take(const QByteArray& bytes, QStringList* overlong = nullptr);
    // Where a piece of an overlong text may end: a count in 1..text.size()
    // no larger than `limit` unless the text must stay whole. The launcher
    // uses it so that no piece ever holds half of a secret.
    void setCutRule(std::function<int(const QByteArray& text, int limit)> rule) { m_cut = std::move(rule); }
    // Whatever is still held (the game has ended): an unfinished event or
    // line as raw text.
    QStringList finish();
    void clear();

    // The plain lines of one complete "<log4j:Event ...>...</log4j:Event>".
    static QStringList eventLines(const QByteArray& event);

private:
    // Index just past the "</log4j:Event>" of the event starting at `from`
    // (CDATA sections skipped), or -1 while it is incomplete.
    int eventEnd(int from);
    void takeRawLines(QStringList& out);

    QByteArray m_pending;
    // An event just ended: the rest of its line is the layout's line feed.
    bool m_afterEvent = false;
    // Where the search for the end of the pending event goes on.
    int m_scanned = 0;
    std::function<int(const QByteArray&, int)> m_cut;
};
