/*
 * Audits hover paint in style sheets, and opens and closes a drop-down by synthetic clicks to see
 * that its panel follows. The hover audit finds the sheet that governs a visible native button and
 * hands its text to a small scanner. The drop-down check is a chain of timer steps: one picks and
 * clicks a box, the next looks for the panel and clicks elsewhere, the last ends the program with
 * 0 or 1. The steps hand on no results; each looks the widgets up again and gets its own deadline.
 * Resetting the log and opening the settings page are separate calls that the chain does not make.
 */
#include "devtools/StyleAudits.h"

#include "app/MainWindow.h"
#include "devtools/HookOutput.h"
#include "devtools/TestFolder.h"
#include "ui/TesselButton.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devmode {

namespace {

// Judges one "property: value" text by its beginning. "background-color: #333" has the value
// "#333" and counts as solid; "border: none" and a declaration without a colon or value do not.
bool solidDeclaration(const QString& declaration)
{
    if (!declaration.startsWith(QLatin1String("background")) && !declaration.startsWith(QLatin1String("border")))
        return false;
    // These two also begin with "border" and so pass the test above; they have to be sorted out by
    // name.
    if (declaration.startsWith(QLatin1String("border-radius")) || declaration.startsWith(QLatin1String("border-image")))
        return false;
    const int colon = declaration.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString value = declaration.mid(colon + 1).trimmed();
    return !value.isEmpty() && !value.startsWith(QLatin1String("transparent")) && !value.startsWith(QLatin1String("none"));
}

// A synthetic left click (press and release) at a global point on
// whatever widget is there.
void clickAt(const QPoint& global)
{
    // Held through a QPointer because the press is delivered synchronously and its handler may
    // delete the widget.
    const QPointer<QWidget> target = QApplication::widgetAt(global);
    if (!target)
        return;
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // Null here means the press destroyed the widget, so there is nothing left to release on.
    if (!target)
        return;
    QMouseEvent release(QEvent::MouseButtonRelease, target->mapFromGlobal(global), global, Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The checks run on loaded test machines too, where the page switch or the
// panel's animation can take longer than the steps' spacing: a state that is
// not there yet is looked at again every 100 ms, for up to 10 s, before the
// step reports it missing.
using Clock = std::chrono::steady_clock;

// The steady clock keeps the deadline right when the system time is changed. The deadline is taken
// once per step, and retries pass it on unchanged; a fresh one on each retry would never run out.
Clock::time_point patienceEnd()
{
    return Clock::now() + std::chrono::seconds(10);
}

// True when step was armed to look again in 100 ms.
bool lookAgain(MainWindow& window, Clock::time_point until,
               void (*step)(MainWindow&, Clock::time_point))
{
    // Past the deadline nothing is armed, and the false result lets the calling step go on to log
    // the failure.
    if (Clock::now() >= until)
        return false;
    QPointer<MainWindow> guard(&window);
    // The timer belongs to qApp, not to the window, so it can fire after the window is gone; the
    // guard then ends the chain quietly.
    QTimer::singleShot(100, Qt::PreciseTimer, qApp, [guard, until, step] {
        if (guard)
            step(*guard, until);
    });
    return true;
}

// Declared ahead because the public entry points below call these before their bodies appear.
void stepUntil(MainWindow& window, Clock::time_point until);
void checkPanelUntil(MainWindow& window, Clock::time_point until);
void checkClosedUntil(MainWindow& window, Clock::time_point until);

// Empty when the test folder cannot be had; callers then do without the file.
QString comboLogPath()
{
    const QString folder = testFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("combo_test.log"));
}

// The bytes are UTF-8, so callers decode them with fromUtf8, not fromLatin1.
const char* yesNo(bool value)
{
    return value ? "是" : "否";
}

// Searched by object name below the window at each call, so no pointer to a panel is kept between
// steps. Null when there is no such child.
QWidget* comboPanel(MainWindow& window)
{
    return window.findChild<QWidget*>(QStringLiteral("tesselComboPanel"));
}

} // namespace

// Cuts the sheet at each "}", which leaves pieces of the form "selector { declarations". In
// "QPushButton:hover { background: #444; border: none }" the selector matches and the first
// declaration is solid, so the answer is true at once.
bool sheetHasSolidHover(const QString& sheet)
{
    // A sheet that has ":pressed" rules but no ":hover" at all ends here and is not counted.
    if (!sheet.contains(QLatin1String(":hover")))
        return false;
    for (const QString& piece : sheet.split(QLatin1Char('}'))) {
        const int brace = piece.indexOf(QLatin1Char('{'));
        // Text after the last "}" has no opening brace and holds no rule.
        if (brace < 0)
            continue;
        const QString selector = piece.left(brace);
        if (!selector.contains(QLatin1String(":hover")) && !selector.contains(QLatin1String(":pressed")))
            continue;
        for (const QString& raw : piece.mid(brace + 1).split(QLatin1Char(';'))) {
            if (solidDeclaration(raw.trimmed()))
                return true;
        }
    }
    return false;
}

void runHoverAuditPass1(MainWindow& window, int page)
{
    if (page > 0)
        window.switchPage(page);
}

void runHoverAuditPass2()
{
    QTimer::singleShot(600, Qt::PreciseTimer, qApp, auditHoverStyles);
}

// Looks at one sheet per button: its own when it has one, else that of the nearest ancestor with a
// sheet. Sheets further up are not read.
void auditHoverStyles()
{
    int native = 0;
    int hits = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QPushButton*>(widget);
        // TesselButton is left out by type, and hidden buttons are not counted, so the result
        // depends on the page shown at this moment.
        if (!button || qobject_cast<TesselButton*>(button) || !button->isVisible())
            continue;
        ++native;
        // The log names the widget that carries the sheet, which is the place to change, and not
        // always the button itself.
        QWidget* holder = button;
        QString sheet = button->styleSheet();
        if (sheet.isEmpty()) {
            for (QWidget* ancestor = button->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
                if (!ancestor->styleSheet().isEmpty()) {
                    holder = ancestor;
                    sheet = ancestor->styleSheet();
                    break;
                }
            }
        }
        if (sheetHasSolidHover(sheet)) {
            ++hits;
            hookLine(QStringLiteral("[hover] 实色残留 %1 / \"%2\"")
                         .arg(QString::fromLatin1(holder->metaObject()->className()), button->text()));
        }
    }
    hookLine(QStringLiteral("[hover] 可见原生按钮 %1 个，仍带 :hover %2 个").arg(native).arg(hits), true);
    QApplication::quit();
}

void comboLog(const QString& line)
{
    qInfo("%s", line.toUtf8().constData());
    const QString path = comboLogPath();
    // Without a folder the line has still gone out through qInfo above.
    if (path.isEmpty())
        return;
    // Appended without following a link planted at the name, and only to a
    // regular file of ours.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat info {};
    // Asks about the opened descriptor, not the name, so the answer holds for the very file
    // written to even if the name is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        const QByteArray bytes = line.toUtf8() + '\n';
        (void)!::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    ::close(fd);
}

void comboTestReset()
{
    const QString path = comboLogPath();
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());   // removes a link itself, never its target
}

void comboTestOpenSettings(MainWindow& window)
{
    comboLog(QStringLiteral("切到设置页"));
    window.switchPage(6);
    QPointer<MainWindow> guard(&window);
    // With the window as context the timer dies together with it, which is why the guard is used
    // without a test here.
    QTimer::singleShot(350, Qt::PreciseTimer, &window, [guard] {
        for (QScrollArea* area : guard->findChildren<QScrollArea*>()) {
            if (area->isVisible()) {
                // The first visible scroll area is moved to its end, which changes which
                // drop-downs lie within the window for the next step.
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                break;
            }
        }
    });
}

void comboTestStep(MainWindow& window)
{
    stepUntil(window, patienceEnd());
}

void comboTestCheckPanel(MainWindow& window)
{
    checkPanelUntil(window, patienceEnd());
}

void comboTestCheckClosed(MainWindow& window)
{
    checkClosedUntil(window, patienceEnd());
}

namespace {

// Chooses the visible, enabled drop-down with the most entries whose centre lies in the window,
// then clicks it.
void stepUntil(MainWindow& window, Clock::time_point until)
{
    const QList<QComboBox*> all = window.findChildren<QComboBox*>();
    QComboBox* chosen = nullptr;
    QPoint centre;
    for (QComboBox* box : all) {
        if (!box->isVisible() || !box->isEnabled() || box->count() < 2)
            continue;
        // For a box of 200 by 30 this is the local point (99, 14).
        const QPoint point = box->mapToGlobal(QPoint((box->width() - 1) / 2, (box->height() - 1) / 2));
        // A box scrolled out of view still reports itself visible, so its centre must also fall
        // inside the window's frame.
        if (!window.frameGeometry().contains(point))
            continue;
        // The strict comparison keeps the first box among those with equal counts.
        if (!chosen || box->count() > chosen->count()) {
            chosen = box;
            centre = point;
        }
    }
    // Looks again only while nothing was found; once time is up it falls through, so the totals
    // are logged before the failure.
    if (!chosen && lookAgain(window, until, stepUntil))
        return;
    comboLog(QStringLiteral("combo 总数=%1 可用的=%2")
                 .arg(all.size())
                 .arg(chosen ? QString::fromLatin1(chosen->metaObject()->className()) : QStringLiteral("无")));
    if (!chosen) {
        comboLog(QStringLiteral("FAIL 没找到可见下拉"));
        QApplication::exit(1);
        return;
    }
    comboLog(QStringLiteral("选中 %1 count=%2 geo=%3,%4 %5x%6 enabled=%7 parent=%8")
                 .arg(QString::fromLatin1(chosen->metaObject()->className()))
                 .arg(chosen->count())
                 .arg(chosen->x())
                 .arg(chosen->y())
                 .arg(chosen->width())
                 .arg(chosen->height())
                 .arg(chosen->isEnabled() ? 1 : 0)
                 .arg(chosen->parentWidget() ? QString::fromLatin1(chosen->parentWidget()->metaObject()->className())
                                             : QStringLiteral("null")));
    // Logged before the click, because the widget hit may be something that covers the box, and
    // the click may change what is there.
    QWidget* target = QApplication::widgetAt(centre);
    comboLog(QStringLiteral("点击全局坐标 %1,%2 命中=%3")
                 .arg(centre.x())
                 .arg(centre.y())
                 .arg(target ? QString::fromLatin1(target->metaObject()->className()) : QStringLiteral("null")));
    if (target)
        clickAt(centre);
    QPointer<MainWindow> guard(&window);
    // Goes through the public entry so the panel check starts with its own 10 s, not with what
    // this step left over.
    QTimer::singleShot(600, Qt::PreciseTimer, qApp, [guard] {
        if (guard)
            comboTestCheckPanel(*guard);
    });
}

void checkPanelUntil(MainWindow& window, Clock::time_point until)
{
    QWidget* panel = comboPanel(window);
    const bool shown = panel && panel->isVisible();
    if (!shown && lookAgain(window, until, checkPanelUntil))
        return;
    // A missing panel is logged with position -1,-1 and size 0x0.
    comboLog(QStringLiteral("面板=%1 可见=%2 geo=%3,%4 %5x%6")
                 .arg(panel ? QStringLiteral("有") : QStringLiteral("无"))
                 .arg(QString::fromUtf8(yesNo(shown)))
                 .arg(panel ? panel->x() : -1)
                 .arg(panel ? panel->y() : -1)
                 .arg(panel ? panel->width() : 0)
                 .arg(panel ? panel->height() : 0));
    if (!shown) {
        comboLog(QStringLiteral("FAIL 面板没有展开"));
        QApplication::exit(1);
        return;
    }
    const QString folder = testFolder();
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(QStringLiteral("combo_win.png"));
        QScreen* screen = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen. The picture has to be taken before the click
        // below, while the panel is still open.
        if (screen)
            savePicture(screen->grabWindow(0).toImage(), path);
        comboLog(QStringLiteral("截图 ") + path);
    }
    // The point is relative to the window and must lie outside the panel, since closing by an
    // outside click is what the next step checks.
    clickAt(window.mapToGlobal(QPoint(60, 12)));
    QPointer<MainWindow> guard(&window);
    QTimer::singleShot(150, Qt::PreciseTimer, qApp, [guard] {
        if (guard)
            comboTestCheckClosed(*guard);
    });
}

// A panel that no longer exists counts as closed, just like a hidden one. Its result is the exit
// code of the whole check.
void checkClosedUntil(MainWindow& window, Clock::time_point until)
{
    QWidget* panel = comboPanel(window);
    const bool stillShown = panel && panel->isVisible();
    if (stillShown && lookAgain(window, until, checkClosedUntil))
        return;
    comboLog(QStringLiteral("点外部后可见=%1 -> %2")
                 .arg(QString::fromUtf8(yesNo(stillShown)))
                 .arg(stillShown ? QStringLiteral("FAIL 没关掉") : QStringLiteral("OK 已收起")));
    QApplication::exit(stillShown ? 1 : 0);
}

} // namespace

} // namespace devmode
