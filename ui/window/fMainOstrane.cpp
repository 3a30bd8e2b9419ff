#include "fMainOstrane.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QShortcut>
#include <QStringList>
#include <QTextBlock>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "Announcer.h"
#include "BulkRelate.h"
#include "DesktopNotices.h"
#include "ErrorReport.h"
#include "ListMarks.h"
#include "PaneRunner.h"
#include "RunGate.h"
#include "ServerBase.h"
#include "SpokenProgress.h"
#include "ui_fMainOstrane.h"

namespace {

// The lines the report lists, as they stand in the list, to be run again.
QStringList KeptLines(const varnock::TRunReport& report, const varnock::TLineSource& lines) {
    QStringList kept;
    kept.reserve(qsizetype(report.listedLines.size()));
    for (const varnock::TLineCount line : report.listedLines)
        kept << QString::fromStdU16String(lines.Line(line));
    return kept;
}

// A plain top-level widget is a "filler" to AT-SPI, whose title a screen reader cannot read:
// the window is a frame.
QAccessibleInterface* WindowAsFrame(const QString& className, QObject* object) {
    if (className != QLatin1String(TfrmMain::staticMetaObject.className())) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

// The address row's title names the address box, which a screen reader hears by it: the row
// itself stays unnamed, so that the name is heard once.
QAccessibleInterface* AddressRowUnnamed(const QString& className, QObject* object) {
    if (className != QLatin1String("QGroupBox") || object->objectName() != QLatin1String("gbURL") ||
        !qobject_cast<TfrmMain*>(object->parent()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
}

[[noreturn]] void Refuse(const std::u16string& text) {
    throw std::runtime_error(QString::fromStdU16String(text).toStdString());
}

// The run's requests go through the page's own jQuery to the base's server: a page of another
// origin (a sign-on page, another site) or one without jQuery would send none that the server
// takes, so the run does not start there. Nothing loaded yet: the run does what it always did.
void RequireServersPage(TWebBrowser& pane, const QString& base, varnock::TRelateMode mode) {
    if (!pane.HasDocument()) return;
    const QUrl page = pane.url();
    const auto origin = [](const QUrl& url) {
        const QString scheme = url.scheme();
        const int port = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
        return std::tuple(scheme, url.host(), url.port(port));
    };
    // A local page is no server's: its requests go to the base as typed.
    if (varnock::IsWebAddress(page.toString().toStdU16String()) &&
        origin(page) != origin(QUrl(base))) {
        const std::u16string host =
            page.host().isEmpty()
                ? page.toDisplayString(QUrl::RemoveUserInfo).toStdU16String()
                : varnock::PageHostText(page.scheme().toStdU16String(),
                                        page.host().toStdU16String(), page.port());
        Refuse(varnock::ElsewherePageText(host, base.toStdU16String(), mode));
    }
    const QVariant hasJquery = pane.RunForValue(
        QStringLiteral("typeof $ !== 'undefined' && $ !== null && typeof $.ajax === 'function'"));
    if (!hasJquery.toBool()) Refuse(varnock::NoJqueryPageText(mode));
}

template <typename Handler>
auto Guarded(TfrmMain* form, Handler handler) {
    return [form, handler] { RunGuarded([&] { (form->*handler)(); }); };
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>()) {
    static const bool asFrame = [] {
        QAccessible::installFactory(WindowAsFrame);
        QAccessible::installFactory(AddressRowUnnamed);
        return true;
    }();
    Q_UNUSED(asFrame);
    // The widget's construction asked for its interface before it was a TfrmMain: made anew.
    if (QAccessibleInterface* const made = QAccessible::queryAccessibleInterface(this);
        made && made->role() != QAccessible::Window)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    ui->setupUi(this);
    announcer_ = new TAnnouncer(*this);
    notices_ = new TDesktopNotices(*this, *ui->pbFeedback);
    // Controls begin right at their group's edge, over the title, not below it.
    ui->gbURL->setAttribute(Qt::WA_LayoutOnEntireRect);
    ui->gbBulkRelate->setAttribute(Qt::WA_LayoutOnEntireRect);

    ConnectControls();
    SetUpModeKey();
    ShowListCountsOnButton();
    SetUpRegionKeys();
    cbRelateUnrelateClick();
}

void TfrmMain::ConnectControls() {
    connect(ui->btnNavigate, &QPushButton::clicked, this,
            Guarded(this, &TfrmMain::btnNavigateClick));
    connect(ui->btnRelate, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnRelateClick));
    connect(ui->cbRelateUnrelate, &QCheckBox::toggled, this,
            Guarded(this, &TfrmMain::cbRelateUnrelateClick));
    connect(ui->wbOstrane, &TWebBrowser::DidFinishLoad, this,
            Guarded(this, &TfrmMain::wbOstraneDidFinishLoad));
    // The prompt shows only in an empty box; Qt would read it as the box's description with an
    // address in it too.
    connect(ui->edtURL, &QLineEdit::textChanged, this,
            [this, prompt = ui->edtURL->placeholderText()](const QString& text) {
                ui->edtURL->setPlaceholderText(text.isEmpty() ? prompt : QString());
            });
    // Return in the address box goes there, as in every browser.
    connect(ui->edtURL, &QLineEdit::returnPressed, this,
            Guarded(this, &TfrmMain::btnNavigateClick));
    connect(ui->wbOstrane, &TWebBrowser::PageShown, this, &TfrmMain::AnnouncePage);
}

void TfrmMain::SetUpModeKey() {
    // The mode box is no Tab stop: this key switches it from anywhere, as a click does,
    // and so does nothing while the box is disabled. Its hint names the key.
    const QKeySequence switchModeKey(Qt::ALT | Qt::Key_M);
    switchMode_ = new QShortcut(switchModeKey, this);
    // The focus stays where it is, so the new mode is said aloud.
    connect(switchMode_, &QShortcut::activated, this, [this] {
        const bool before = ui->cbRelateUnrelate->isChecked();
        ui->cbRelateUnrelate->click();
        if (ui->cbRelateUnrelate->isChecked() != before)
            announcer_->Announce(ui->cbRelateUnrelate->accessibleName());
    });
    ui->cbRelateUnrelate->setToolTip(QStringLiteral("%1 (%2)").arg(
        ui->cbRelateUnrelate->toolTip(), switchModeKey.toString(QKeySequence::NativeText)));
}

void TfrmMain::ShowListCountsOnButton() {
    // The action button tells what a click will do with the list as it stands, to the pointer
    // and to a screen reader alike.
    const auto showListCounts = [this] {
        const QString text = QString::fromStdU16String(
            varnock::ListCountText(ui->mmoList->Marker().Counts(), Mode()));
        ui->btnRelate->setToolTip(text);
        ui->btnRelate->setAccessibleDescription(text);
    };
    connect(&ui->mmoList->Marker(), &TListMarker::CountsChanged, this, showListCounts);
    connect(ui->cbRelateUnrelate, &QCheckBox::toggled, this, showListCounts);
    showListCounts();
}

void TfrmMain::SetUpRegionKeys() {
    for (const int step : {1, -1}) {
        auto* const shortcut = new QShortcut(RegionKey(step), this);
        connect(shortcut, &QShortcut::activated, this, [this, step] { MoveToRegion(step); });
    }
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::btnNavigateClick() {
    const QString address = ui->edtURL->text();
    // Refused before anything changes: the box keeps the text, the pane its page.
    if (const QUrl url = TWebBrowser::UrlOfAddress(address);
        url.isValid() && !varnock::GoMayOpen(url.toString().toStdU16String()))
        throw std::runtime_error("Varnock opens http and https addresses only");
    ui->wbOstrane->Navigate(address);
    ui->edtURL->setText(QString::fromStdU16String(varnock::ServerBaseAfterGo(
        address.toStdU16String(), ui->wbOstrane->LoadedUrl().toString().toStdU16String())));
}

void TfrmMain::btnRelateClick() {
    TRunGate gate(*this, *ui->btnRelate, *ui->cbRelateUnrelate, *switchMode_);
    varnock::TRunLimits limits;
    limits.answerTimeout = ui->wbOstrane->ScriptAnswerTimeout();
    SayWhatGateKeysDo(gate, limits);
    // Under the gate, which holds a second click while the page is asked.
    RequireServersPage(*ui->wbOstrane, ui->edtURL->text(), Mode());
    // The run reads the whole list: a paste still going in ends first.
    ui->mmoList->WaitForChange();
    const TDocumentLines lines(*ui->mmoList->document());
    const varnock::TRunOutcome outcome = RunList(gate, lines, limits);
    gate.Open();
    ShowOutcome(outcome, lines, gate.CloseRequested());
}

void TfrmMain::SayWhatGateKeysDo(TRunGate& gate, const varnock::TRunLimits& limits) {
    // The stop at once, with what it waits for: the requests on their way; those behind them
    // are cancelled.
    connect(&gate, &TRunGate::StopPressed, this, [this, &limits] {
        announcer_->Announce(QString::fromStdU16String(varnock::StoppingText(
            std::min<varnock::TLineCount>(ui->pbFeedback->Outstanding(), limits.onTheWay))));
    });
    connect(&gate, &TRunGate::ModeKept, this,
            [this] { announcer_->Announce(QString::fromStdU16String(varnock::ModeKeptText())); });
}

varnock::TRunOutcome TfrmMain::RunList(TRunGate& gate, const varnock::TLineSource& lines,
                                       const varnock::TRunLimits& limits) {
    const auto mode = [this] { return Mode(); };
    announcer_->Announce(QString::fromStdU16String(
        varnock::RunStartText(mode(), ui->mmoList->Marker().Counts().pairs)));
    TSpokenProgress progress(*ui->pbFeedback, *announcer_);
    notices_->RunStarted();
    // While the run lasts, the action button is its Stop button and the mode stays.
    ui->btnRelate->setText(QStringLiteral("Stop"));
    ui->cbRelateUnrelate->setEnabled(false);
    // Nobody could answer a question while the gate holds the input.
    ui->wbOstrane->HoldQuestions(true);
    const auto runOver = qScopeGuard([this] {
        ui->wbOstrane->HoldQuestions(false);
        ui->cbRelateUnrelate->setEnabled(true);
        cbRelateUnrelateClick();
    });
    TPaneRunner page(*ui->wbOstrane, [&gate] { return gate.StopRequested(); });
    return varnock::RunBulkRelate(
        lines, [this] { return ui->edtURL->text().toStdU16String(); }, mode, progress, page,
        limits);
}

void TfrmMain::ShowOutcome(const varnock::TRunOutcome& outcome, const varnock::TLineSource& lines,
                           bool closing) {
    const auto report = varnock::RunReportOf(
        outcome, lines,
        closing ? varnock::TReportEnd::WindowCloses : varnock::TReportEnd::WindowStays);
    // Told outside the window in the words that the window shows first.
    notices_->RunEnded(outcome.failure ? ErrorReportText(outcome.failure)
                       : report ? QString::fromStdU16String(report->text).section(u'\n', 0, 0)
                                : QString::fromStdU16String(varnock::AllAcceptedText(outcome)));
    if (outcome.failure) ShowErrorReport(outcome.failure);
    if (!report) {
        // No box to read: the end is said aloud.
        if (!outcome.failure)
            announcer_->Announce(QString::fromStdU16String(varnock::AllAcceptedText(outcome)));
        return;
    }
    const QStringList kept = KeptLines(*report, lines);
    // Closed during the run: the report is the last thing the window shows, and says so.
    const bool offerKeep = !kept.isEmpty() && !closing;
    if (ShowRunReport(this, QString::fromStdU16String(report->text),
                      QString::fromStdU16String(report->nextStep),
                      QString::fromStdU16String(report->detailedText), offerKeep))
        ui->mmoList->ReplaceLines(kept);
}

varnock::TRelateMode TfrmMain::Mode() const {
    return ui->cbRelateUnrelate->isChecked() ? varnock::TRelateMode::Relate
                                             : varnock::TRelateMode::Unrelate;
}

void TfrmMain::cbRelateUnrelateClick() {
    const std::u16string_view name = varnock::ModeName(Mode());
    const QString mode = QString::fromUtf16(name.data(), qsizetype(name.size()));
    ui->btnRelate->setText(mode);
    // A screen reader hears the box by its name: a checked box alone says no mode.
    ui->cbRelateUnrelate->setAccessibleName(QStringLiteral("Mode: %1").arg(mode));
}

void TfrmMain::MoveToRegion(int step) {
    // Each region with the controls that belong to it; the first takes the focus.
    const std::array<std::array<QWidget*, 3>, 3> regions{{
        {ui->edtURL, ui->btnNavigate, nullptr},
        {ui->wbOstrane, nullptr, nullptr},
        {ui->mmoList, ui->btnRelate, ui->cbRelateUnrelate},
    }};
    const QWidget* const focus = QApplication::focusWidget();
    int current = -1;
    for (int i = 0; i < int(regions.size()); ++i)
        for (QWidget* widget : regions[std::size_t(i)])
            if (widget && focus && (widget == focus || widget->isAncestorOf(focus))) current = i;
    const int count = int(regions.size());
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
    regions[std::size_t(next)][0]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void TfrmMain::AnnouncePage(const QString& title, const QString& problem, const QString& message) {
    // The page's own words on what went wrong with the user's form follow the status, as
    // sentences of their own.
    QString words = message;
    if (!words.isEmpty() && words.back().isLetterOrNumber()) words += u'.';
    // With the focus in the pane, the page's focus is reported instead (TPaneFocus), and the
    // screen reader names the page with it: what went wrong is all there is to add.
    const QWidget* const focus = QApplication::focusWidget();
    if (!focus || focus == ui->wbOstrane || ui->wbOstrane->isAncestorOf(focus)) {
        const QString status =
            problem.isEmpty() ? QString() : problem.at(0).toUpper() + problem.mid(1) + u'.';
        if (!status.isEmpty() || !words.isEmpty())
            announcer_->Announce(status.isEmpty() || words.isEmpty() ? status + words
                                                                     : status + u' ' + words);
        return;
    }
    const QString page = title.isEmpty() ? ui->wbOstrane->url().toDisplayString() : title;
    QString text = problem.isEmpty() ? QStringLiteral("%1: page loaded.").arg(page)
                                     : QStringLiteral("%1: %2.").arg(page, problem);
    if (!words.isEmpty()) text += u' ' + words;
    if (QAccessibleInterface* const where =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(focus)))
        text += QStringLiteral(" The focus is on %1; F6 goes to the page.")
                    .arg(where->text(QAccessible::Name));
    announcer_->Announce(text);
}

void TfrmMain::wbOstraneDidFinishLoad() {
    ui->btnRelate->setEnabled(true);
}
