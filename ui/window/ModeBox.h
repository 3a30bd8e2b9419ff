#pragma once

#include <QCheckBox>
#include <QKeyEvent>

// The mode box inside the action button: its whole face is its own, so that no press on it
// falls through to the button underneath.
class TModeBox : public QCheckBox {
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    // Enter means nothing to a check box; passed on, it would press the button around it.
    void keyPressEvent(QKeyEvent* event) override {
        QCheckBox::keyPressEvent(event);
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
    }
};
