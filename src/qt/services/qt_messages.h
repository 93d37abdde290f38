#pragma once
// The texts told to the person, in a message box of their own beside the window.
#include <QPointer>
#include <string>

#include "platform/services.h"

class QMessageBox;

namespace plix::qt {

class QtMessages : public IMessages {
public:
    QtMessages() = default;
    ~QtMessages() override;
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    // Shows the text in a warning box that blocks nothing: it is not modal
    // and opened with show(), so the call returns at once and the window's
    // thread goes on with its events (the title keeps scrolling) while the
    // box waits for its OK. The box's title, text and accessible name are the
    // text. A text told while a box still shows replaces its text.
    void tell(const std::string& text) override;

private:
    QPointer<QMessageBox> box_;  // the box on show, if any (it deletes itself once closed)
};

}  // namespace plix::qt
