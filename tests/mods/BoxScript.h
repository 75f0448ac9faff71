#pragma once

#include "mods/FabricProgressDialog.h"
#include "tests/pages/ModalAnswer.h"
#include "ui/SmoothBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// Plays the player in front of the launcher's message boxes: each box that
// comes up is recorded and answered with the next scripted button text, or
// closed by Escape for an empty answer. A box beyond the script is recorded
// and closed, so no test hangs on it. While a progress dialog of the Fabric
// install is up, the status lines it shows are collected too.
class BoxScript {
public:
    struct Seen {
        QString title;
        QString texts;
        QStringList buttons;
        QString iconStyle;           // the kind's colour (warning, danger, information)
        bool progressOpen = false;   // the Fabric progress dialog was still visible
    };

    explicit BoxScript(const QStringList& answers)
        : m_answers(answers), m_showWatch([this] { look(); })
    {
        m_poll.setInterval(15);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { look(); });
        m_poll.start();
        qApp->installEventFilter(&m_showWatch);
    }
    ~BoxScript() { qApp->removeEventFilter(&m_showWatch); }

    QList<Seen> seen;
    QStringList statusLines;
    int progressMaximum = 0;
    bool progressWasModal = false;
    int unexpected = 0;

    QStringList titles() const
    {
        QStringList out;
        for (const Seen& s : seen)
            out.append(s.title);
        return out;
    }

private:
    // A progress dialog's first status line can be gone before the next
    // poll on a loaded machine: its showing is a look of its own.
    class ShowWatch : public QObject {
    public:
        explicit ShowWatch(std::function<void()> look) : m_look(std::move(look)) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && dynamic_cast<FabricProgressDialog*>(watched))
                m_look();
            return false;
        }

    private:
        std::function<void()> m_look;
    };

    static FabricProgressDialog* progressDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<FabricProgressDialog*>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    void look()
    {
        if (FabricProgressDialog* dialog = progressDialog()) {
            const QString line = dialog->statusLabel->text();
            if (statusLines.isEmpty() || statusLines.last() != line)
                statusLines.append(line);
            progressMaximum = std::max(progressMaximum, dialog->progressBar->maximum());
            progressWasModal = progressWasModal || dialog->windowModality() == Qt::ApplicationModal;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A mark on the box itself: a later box may reuse a gone one's address.
            if (w->objectName() != QLatin1String("msgBox") || !w->isVisible() || w->property("scriptSeen").toBool())
                continue;
            w->setProperty("scriptSeen", true);
            Seen s;
            if (auto* title = w->findChild<QLabel*>(QStringLiteral("toolTitle")))
                s.title = title->text();
            s.texts = boxTexts(w);
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (!b->text().isEmpty())
                    s.buttons.append(b->text());
            if (auto* icon = w->findChild<QLabel*>(QStringLiteral("msgIcon")))
                s.iconStyle = icon->styleSheet();
            s.progressOpen = progressDialog() != nullptr;
            seen.append(s);
            const bool scripted = !m_answers.isEmpty();
            const QString answer = scripted ? m_answers.takeFirst() : QString();
            unexpected += scripted ? 0 : 1;
            QPointer<QWidget> box(w);
            // Answered from the event loop, the way a click arrives.
            QTimer::singleShot(40, [box, answer] {
                if (!box || !box->isVisible())
                    return;
                QAbstractButton* button = answer.isEmpty() ? nullptr : buttonNamed(box, answer);
                if (button)
                    QTest::mouseClick(button, Qt::LeftButton);
                else
                    QTest::keyClick(box, Qt::Key_Escape);
            });
        }
    }

    QStringList m_answers;
    ShowWatch m_showWatch;
    QTimer m_poll;
};
