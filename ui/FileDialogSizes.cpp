/*
 * Replaces the text of the size column in Qt's widget file dialog while its rows are drawn. The
 * event filter waits for a QFileDialog to be shown and puts a delegate on its detail view; the
 * delegate then formats the byte count that the file model reports.
 */
#include "ui/FileDialogSizes.h"

#include "foundation/Util.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

// The size column of QFileSystemModel.
constexpr int kSizeColumn = 1;

class SizeColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call must come first: it fills in the model's own text, which is both tested
        // and replaced below.
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the dialog's own model is known here; a folder's size stays blank.
        const auto* model = qobject_cast<const QFileSystemModel*>(index.model());
        if (model && !option->text.isEmpty() && !model->isDir(index))
            option->text = util::formatBytes(model->size(index));
    }
};

} // namespace

void FileDialogSizes::install()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    qApp->installEventFilter(new FileDialogSizes(qApp));
}

bool FileDialogSizes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (!dialog)
        return false;
    // "treeView" is the detail view of the dialog's widget form.
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    // A dialog shown again keeps its delegate. The test is a dynamic_cast because the delegate
    // class has no Q_OBJECT. The view becomes the parent, since views do not take ownership of
    // delegates set on them.
    if (view && !dynamic_cast<SizeColumnDelegate*>(view->itemDelegateForColumn(kSizeColumn)))
        view->setItemDelegateForColumn(kSizeColumn, new SizeColumnDelegate(view));
    return false;
}
