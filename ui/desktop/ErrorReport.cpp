#include "ErrorReport.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <optional>

#include "Announcer.h"
#include "OverWindow.h"

namespace {

std::optional<QString> MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

std::exception_ptr NestedIn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& wrapper) {
        return wrapper.nested_ptr();
    } catch (...) {
        return nullptr;
    }
}

// The box's details as a screen reader needs them: a named text that takes the focus when it
// is shown and can be read line by line, and a word when it is hidden again.
class TDetailsReader : public QObject {
public:
    explicit TDetailsReader(QMessageBox& box) : QObject(&box), announcer_(new TAnnouncer(box)) {
        text_ = box.findChild<QTextEdit*>();
        if (!text_) return;
        text_->setAccessibleName(QStringLiteral("Details"));
        text_->setReadOnly(true);
        text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        text_->setFocusPolicy(Qt::StrongFocus);
        text_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != text_) return false;
        if (event->type() == QEvent::Show) {
            text_->setFocus(Qt::OtherFocusReason);
        } else if (event->type() == QEvent::Hide && !text_->isVisibleTo(text_->window())) {
            // Hidden by Hide Details, not by the box closing.
            announcer_->Announce(QStringLiteral("Details hidden"));
        }
        return false;
    }

private:
    QTextEdit* text_ = nullptr;
    TAnnouncer* announcer_;
};

}  // namespace

QString ErrorReportText(std::exception_ptr error) {
    QString text = MessageOf(error).value_or(QStringLiteral("An unexpected error occurred"));
    std::exception_ptr innermost;
    for (auto inner = NestedIn(error); inner; inner = NestedIn(inner)) innermost = inner;
    if (innermost) {
        const auto innerText = MessageOf(innermost);
        if (innerText && !innerText->isEmpty()) text = *innerText;
    }
    if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
    return text;
}

void ReadTextsAsTheAlert(QMessageBox& box) {
    // Mouse selection alone gives a label the click focus, which makes it focusable.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setFocusPolicy(Qt::NoFocus);
}

void ShowErrorReport(std::exception_ptr error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), ErrorReportText(error),
                    QMessageBox::Ok, OwnerWindow());
    LookLikeADialog(box);
    KeepOverWindow(box, nullptr);
    ReadTextsAsTheAlert(box);
    if (QWidget* const owner = box.parentWidget()) WaitForTheUser(*owner);
    box.exec();
}

bool ShowRunReport(QWidget* owner, const QString& text, const QString& nextStep,
                   const QString& detailedText, bool offerKeep) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Bulk Relate"), text, QMessageBox::Ok,
                    owner);
    box.setInformativeText(nextStep);
    box.setDetailedText(detailedText);
    new TDetailsReader(box);
    LookLikeADialog(box);
    KeepOverWindow(box, owner);
    QAbstractButton* const ok = box.button(QMessageBox::Ok);
    QAbstractButton* const keep =
        offerKeep ? box.addButton(QStringLiteral("Keep these lines"), QMessageBox::AcceptRole)
                  : nullptr;
    // Enter and Escape both leave the list as it is.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(ok);
    ReadTextsAsTheAlert(box);
    // A run that ended while the user was in another program's window keeps its report
    // until the user is back.
    if (owner) WaitForTheUser(*owner);
    box.exec();
    return keep && box.clickedButton() == keep;
}
