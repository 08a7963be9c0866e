#include "app/message_box_reporter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace tessaro {
namespace {
void ShowBox(const QString& text, const QString& detail) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    if (!detail.isEmpty()) box.setInformativeText(detail);
    box.exec();
}
}  // namespace

void CMessageBoxReporter::ShowError(const QString& text, const QString& detail) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        ShowBox(text, detail);
        return;
    }
    // A window belongs to the GUI thread; a report from elsewhere is shown there, without
    // making the reporting thread wait (the GUI thread may be waiting for it).
    QMetaObject::invokeMethod(app, [text, detail] { ShowBox(text, detail); },
                              Qt::QueuedConnection);
}

}  // namespace tessaro
