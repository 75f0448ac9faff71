#pragma once

#include "tests/support/ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

using testsupport::whenModal;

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
