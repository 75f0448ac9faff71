#pragma once

#include <QObject>

// Application-wide filter that writes the file sizes in Qt's own file dialog
// with the launcher's size text ("547 B", "1.5 KB"). Qt's file model formats
// them with the system locale's unit names, so under an English or C locale
// the otherwise Chinese dialog read "547 bytes"; no translation catalogue
// reaches that text. Each dialog's detail view gets the size column's
// delegate when it first shows; folders keep their empty size. It never
// consumes an event.
class FileDialogSizes : public QObject {
    Q_OBJECT
public:
    // Creates the filter on the application object; a second call does nothing.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
