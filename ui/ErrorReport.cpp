#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <optional>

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

void ShowErrorReport(std::exception_ptr error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), ErrorReportText(error),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool ShowRunReport(QWidget* owner, const QString& text, const QString& informativeText,
                   const QString& detailedText, bool offerKeep) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Bulk Relate"), text, QMessageBox::Ok,
                    owner);
    box.setInformativeText(informativeText);
    box.setDetailedText(detailedText);
    QAbstractButton* const ok = box.button(QMessageBox::Ok);
    QAbstractButton* const keep =
        offerKeep ? box.addButton(QStringLiteral("Keep these lines"), QMessageBox::AcceptRole)
                  : nullptr;
    // Enter and Escape both leave the list as it is.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(ok);
    box.exec();
    return keep && box.clickedButton() == keep;
}
