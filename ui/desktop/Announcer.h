#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Says a short text to a screen reader at once, wherever the focus is: the run's state, the
// mode, the report's details. Without a screen reader it costs next to nothing. A child of
// the widget it speaks for.
class TAnnouncer : public QObject {
    Q_OBJECT

public:
    explicit TAnnouncer(QWidget& owner);

    void Announce(const QString& text);

signals:
    // Each text as it is handed to the screen reader.
    void Announced(const QString& text);

private:
    QWidget& owner_;
    QWidget* notice_ = nullptr;
};
