#include "qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "platform/qt/decode/qt_picture.h"
#include "platform/qt/decode/qt_image.h"

namespace plix::qt {

void QtClipboard::setPicture(const PicturePtr& picture) {
    if (!picture) return;
    QImage image;
    if (const auto* qp = dynamic_cast<const QtPicture*>(picture.get())) image = qp->image();  // shared, not copied
    else image = imageFromPixels(*picture);
    if (image.isNull()) return;
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

}  // namespace plix::qt
