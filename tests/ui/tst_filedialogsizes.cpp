// Qt's own file dialog, shown for real: its size column reads the
// launcher's size text whatever the system locale.
#include "tests/ui/UiTestMain.h"
#include "ui/FileDialogSizes.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// The text the view paints for an index: the delegate's view option, which
// Qt keeps protected, reached through a derived class's member pointer.
struct PaintedText : QStyledItemDelegate {
    static QString of(QAbstractItemView* view, const QModelIndex& index)
    {
        const auto* delegate = qobject_cast<const QStyledItemDelegate*>(view->itemDelegate(index));
        if (!delegate)
            return QStringLiteral("<no delegate>");
        QStyleOptionViewItem option;
        option.initFrom(view);
        (delegate->*(&PaintedText::initStyleOption))(&option, index);
        return option.text;
    }
};

bool writeBytes(const QString& path, int size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
}

} // namespace

class FileDialogSizesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FileDialogSizes::install(); }

    void sizeColumnReadsTheLaunchersText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bytes") << "skin.png" << 547 << "547 B";
        QTest::newRow("kilobytes") << "options.txt" << 1536 << "1.5 KB";
        QTest::newRow("empty file") << "empty.txt" << 0 << "0 B";
        QTest::newRow("folder") << "saves" << -1 << "";
    }

    void sizeColumnReadsTheLaunchersText()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        if (bytes < 0)
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeBytes(path, bytes));

        QFileDialog dialog(nullptr, QStringLiteral("选择文件"), dir.path());
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        QVERIFY(model);
        const QModelIndex nameIndex = model->index(path);
        QVERIFY(nameIndex.isValid());
        const QModelIndex sizeIndex = nameIndex.sibling(nameIndex.row(), 1);
        // The model reads the folder in the background.
        QTRY_VERIFY(bytes < 0 || !model->data(sizeIndex).toString().isEmpty());
        QCOMPARE(PaintedText::of(view, sizeIndex), shown);
        // The name column is left alone.
        QCOMPARE(PaintedText::of(view, nameIndex), name);
    }
};

VR_UI_TEST_MAIN(FileDialogSizesTest)
#include "tst_filedialogsizes.moc"
