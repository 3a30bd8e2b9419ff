#pragma once

#include <QCheckBox>

// The mode box inside the action button: its whole face is its own, so that no press on it
// falls through to the button underneath.
class TModeBox : public QCheckBox {
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
