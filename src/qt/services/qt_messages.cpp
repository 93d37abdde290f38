/*
 * Shows the texts in one warning box, built on demand and reused until closing deletes it.
 */
#include "qt_messages.h"

#include <QMessageBox>
#include <QString>

namespace plix::qt {

QtMessages::~QtMessages() { delete box_.data(); }

void QtMessages::tell(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // The QPointer goes null when the closed box deletes itself, so the next text builds another.
    if (!box_) {
        box_ = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok);
        box_->setAttribute(Qt::WA_DeleteOnClose);
        box_->setWindowModality(Qt::NonModal);
        box_->setModal(false);
    }
    box_->setWindowTitle(shown);
    box_->setText(shown);
    box_->setAccessibleName(shown);
    box_->show();
    box_->raise();
}

}  // namespace plix::qt
