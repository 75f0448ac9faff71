#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers the next modal window (a message box, a file dialog) once it is
// up, while the code under test waits inside its exec(). A box left open by
// a failed check inside `act` is rejected, so no test hangs.
inline void whenModal(std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QTest::qWait(50);
        QPointer<QWidget> box(modal);
        act(modal);
        if (box && box->isVisible())
            QMetaObject::invokeMethod(box.data(), "reject", Qt::QueuedConnection);
    });
    poll->start();
}

inline QAbstractButton* buttonNamed(QWidget* box, const QString& text)
{
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Types `answer` (one path, or several quoted names) into a file dialog's
// name field and presses Enter, the way a player would.
inline void answerFileDialog(QWidget* modal, const QString& folder, const QString& answer)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog)
        return;
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit)
        return;
    edit->setText(answer);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The texts of the toasts now shown in `window`, oldest first.
inline QStringList toastTexts(QWidget* window)
{
    QStringList out;
    QWidget* layer = window->findChild<QWidget*>(QStringLiteral("toastLayer"));
    if (!layer)
        return out;
    for (QWidget* card : layer->findChildren<QWidget*>(QStringLiteral("toastCard"), Qt::FindDirectChildrenOnly)) {
        if (!card->isVisible() || card->property("toastDismissing").toBool())
            continue;
        if (QWidget* label = card->findChild<QWidget*>(QStringLiteral("toastText")))
            out.append(label->property("toastPlain").toString());
    }
    return out;
}

// All label texts of a message box, for checking what it says.
inline QString boxTexts(QWidget* box)
{
    QStringList out;
    for (QObject* o : box->findChildren<QObject*>()) {
        const QVariant text = o->property("text");
        if (o->inherits("QLabel") && text.isValid())
            out.append(text.toString().remove(QChar(0x200B)));
    }
    return out.join(QLatin1Char('\n'));
}
