#include "WindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <algorithm>
#include <iterator>

namespace {

template <typename T>
T* Child(TfrmMain& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

QString StandInPage(int answerDelayMs) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pane-%1.html").arg(answerDelayMs));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        // The real jQuery, with every request answered inside the page, at once or later.
        const QString answer =
            answerDelayMs == 0 ? QStringLiteral("done(200, 'OK');")
                               : QStringLiteral("setTimeout(function () { done(200, 'OK'); }, %1);")
                                     .arg(answerDelayMs);
        file.write(
            QStringLiteral("<!DOCTYPE html><html><head><script src=\"%1\"></script><script>"
                           "$.ajaxTransport('+*', function () { return { send: function (h, done) {"
                           " %2 }, abort: function () {} }; });"
                           "</script></head><body>pane</body></html>")
                .arg(QUrl::fromLocalFile(QString::fromLatin1(varnock::testing::kJqueryPath))
                         .toString(),
                     answer)
                .toUtf8());
    }
    return path;
}

QString AccessibleText(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* const accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(text) : QString();
}

TWindow::TWindow()
    : gbURL(Child<QGroupBox>(form, "gbURL")),
      edtURL(Child<QLineEdit>(form, "edtURL")),
      btnNavigate(Child<QPushButton>(form, "btnNavigate")),
      wbOstrane(Child<TWebBrowser>(form, "wbOstrane")),
      gbBulkRelate(Child<QGroupBox>(form, "gbBulkRelate")),
      mmoList(Child<QPlainTextEdit>(form, "mmoList")),
      btnRelate(Child<QPushButton>(form, "btnRelate")),
      pbFeedback(Child<TFeedbackBar>(form, "pbFeedback")),
      cbRelateUnrelate(Child<TModeBox>(form, "cbRelateUnrelate")) {
    QObject::connect(&reportWatch_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && !questions.contains(box->windowTitle())) {
            QStringList buttonTexts;
            for (const QAbstractButton* button : box->buttons()) buttonTexts << button->text();
            reports.append({box->windowTitle(), box->text(), box->informativeText(),
                            box->detailedText(), box->icon(), box->parentWidget(),
                            int(box->buttons().size()), buttonTexts});
            if (answerReport)
                answerReport(*box);
            else
                box->reject();
        }
    });
    reportWatch_.start(50);
}

bool TWindow::Complete() const {
    return gbURL && edtURL && btnNavigate && wbOstrane && gbBulkRelate && mmoList && btnRelate &&
           pbFeedback && cbRelateUnrelate;
}

void TWindow::Show() {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // A compositor without a keyboard (tests/support/with-wayland) may never activate it.
    if (!QTest::qWaitForWindowActive(&form))
        QVERIFY(qEnvironmentVariableIsSet("VARNOCK_TEST_NO_KEYBOARD"));
}

void TWindow::Enable() {
    QVERIFY(!btnRelate->isEnabled());
    edtURL->setText(StandInPage());
    QTest::mouseClick(btnNavigate, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(btnRelate->isEnabled(), kLoadTimeoutMs);
}

bool TWindow::Go(const QString& address) {
    QSignalSpy loaded(wbOstrane->page(), &QWebEnginePage::loadFinished);
    edtURL->setText(address);
    QTest::mouseClick(btnNavigate, Qt::LeftButton);
    return loaded.wait(kLoadTimeoutMs) && loaded.first().first().toBool();
}

QPoint TWindow::InWindow(QWidget* widget, QPoint at) const {
    return widget->mapTo(&form, at);
}

void TWindow::Press(QWidget* widget, QPoint at) {
    QTest::mousePress(form.windowHandle(), Qt::LeftButton, {}, InWindow(widget, at));
}

void TWindow::Move(QWidget* widget, QPoint at) {
    QTest::mouseMove(form.windowHandle(), InWindow(widget, at));
}

void TWindow::Release(QWidget* widget, QPoint at) {
    QTest::mouseRelease(form.windowHandle(), Qt::LeftButton, {}, InWindow(widget, at));
}

void TWindow::Click(QWidget* widget, QPoint at) {
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, InWindow(widget, at));
}

void TWindow::DoubleClick(QWidget* widget, QPoint at) {
    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, InWindow(widget, at));
}

void TWindow::Key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(form.windowHandle(), key, modifiers);
}

QString TWindow::FocusName() const {
    const QWidget* const named[] = {gbURL,   edtURL,    btnNavigate, wbOstrane,       gbBulkRelate,
                                    mmoList, btnRelate, pbFeedback,  cbRelateUnrelate};
    const QWidget* focus = QApplication::focusWidget();
    for (const QWidget* w = focus; w; w = w->parentWidget())
        if (std::find(std::begin(named), std::end(named), w) != std::end(named))
            return w->objectName();
    return focus ? QStringLiteral("<%1>").arg(QString::fromLatin1(focus->metaObject()->className()))
                 : QStringLiteral("<no focus>");
}

QStringList TWindow::ReportTexts() const {
    QStringList texts;
    for (const auto& report : reports) texts << report.text;
    return texts;
}

std::optional<varnock::testing::TReport> TWindow::ReportDuring(
    const std::function<void()>& action) {
    reports.clear();
    action();
    if (reports.isEmpty()) return std::nullopt;
    return reports.first();
}

bool TWindow::BarUntouched() const {
    return pbFeedback->minimum() == 0 && pbFeedback->maximum() == 100 && pbFeedback->value() == 0;
}

void TWindow::OnceWhen(std::function<bool()> reached, std::function<void()> action) {
    stateWatch_.stop();
    QObject::disconnect(&stateWatch_, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&stateWatch_, &QTimer::timeout, &stateWatch_,
                     [this, reached = std::move(reached), action = std::move(action)] {
                         if (!reached()) return;
                         stateWatch_.stop();
                         action();
                     });
    stateWatch_.start(5);
}

bool TWindow::WaitingForAnswers() const {
    return pbFeedback->text().startsWith(QStringLiteral("Waiting for "));
}

void TWindow::ClickActionButton() {
    QTest::mouseClick(btnRelate, Qt::LeftButton, {}, {100, 11});
}

TBarTexts::TBarTexts(TFeedbackBar& bar) {
    QObject::connect(&watch_, &QTimer::timeout, &watch_, [this, &bar] {
        const QString text = bar.text();
        if (!shown.isEmpty() && shown.last().text == text && shown.last().barValue == bar.value())
            return;
        const auto all = bar.Pairs();
        const auto done = std::min(bar.Done(), all);
        QAccessibleValueInterface* const value =
            QAccessible::queryAccessibleInterface(&bar)->valueInterface();
        shown.append(
            {text, AccessibleText(&bar, QAccessible::Value), all == 0 ? 0 : int(done * 100 / all),
             value ? value->currentValue().toLongLong() : -1,
             value ? value->maximumValue().toLongLong() : -1, bar.value(), since_.elapsed()});
    });
    since_.start();
    watch_.start(5);
}

QString TBarTexts::Joined() const {
    QStringList texts;
    for (const TShown& one : shown) texts << one.text;
    return texts.join(QStringLiteral(" | "));
}

void TWindowTest::OpenWindow() {
    w_ = std::make_unique<TWindow>();
    QVERIFY(w_->Complete());
    w_->Show();
}

void TWindowTest::CloseWindow() {
    const QStringList reports = w_ ? w_->ReportTexts() : QStringList();
    w_.reset();
    if (reports_ == TReports::FailTheCase)
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(QLatin1String(" | "))));
}
