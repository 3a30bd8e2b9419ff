#include "fMainOstrane.h"

#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextBlock>

#include "BulkRelate.h"
#include "ErrorReport.h"
#include "PageRunner.h"
#include "RunGate.h"
#include "ServerBase.h"
#include "ui_fMainOstrane.h"

namespace {

// The list box's lines, read as they stand when asked for.
class TMemoLines : public varnock::TLineSource {
public:
    explicit TMemoLines(const QPlainTextEdit& memo) : document_(*memo.document()) {}

    varnock::TLineCount LineCount() const override {
        return varnock::TLineCount(document_.blockCount());
    }
    std::u16string Line(varnock::TLineCount index) const override {
        return document_.findBlockByNumber(int(index)).text().toStdU16String();
    }

private:
    const QTextDocument& document_;
};

template <typename Handler>
auto Guarded(TfrmMain* form, Handler handler) {
    return [form, handler] { RunGuarded([&] { (form->*handler)(); }); };
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmMain>()) {
    ui->setupUi(this);
    // Controls begin right at their group's edge, over the title, not below it.
    ui->gbURL->setAttribute(Qt::WA_LayoutOnEntireRect);
    ui->gbBulkRelate->setAttribute(Qt::WA_LayoutOnEntireRect);

    connect(ui->btnNavigate, &QPushButton::clicked, this,
            Guarded(this, &TfrmMain::btnNavigateClick));
    connect(ui->btnRelate, &QPushButton::clicked, this, Guarded(this, &TfrmMain::btnRelateClick));
    connect(ui->cbRelateUnrelate, &QCheckBox::toggled, this,
            Guarded(this, &TfrmMain::cbRelateUnrelateClick));
    connect(ui->wbOstrane, &TWebBrowser::DidFinishLoad, this,
            Guarded(this, &TfrmMain::wbOstraneDidFinishLoad));

    // The mode box is no Tab stop: this key switches it from anywhere, as a click does,
    // and so does nothing while the box is disabled. Its hint names the key.
    const QKeySequence switchModeKey(Qt::ALT | Qt::Key_M);
    auto* switchMode = new QShortcut(switchModeKey, this);
    connect(switchMode, &QShortcut::activated, ui->cbRelateUnrelate, &QAbstractButton::click);
    ui->cbRelateUnrelate->setToolTip(QStringLiteral("%1 (%2)").arg(
        ui->cbRelateUnrelate->toolTip(), switchModeKey.toString(QKeySequence::NativeText)));
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::btnNavigateClick() {
    const QString address = ui->edtURL->text();
    ui->wbOstrane->Navigate(address);
    ui->edtURL->setText(QString::fromStdU16String(varnock::ServerBaseAfterGo(
        address.toStdU16String(), ui->wbOstrane->LoadedUrl().toString().toStdU16String())));
}

void TfrmMain::btnRelateClick() {
    TRunGate gate(*this);
    TPaneRunner page(*ui->wbOstrane, [&gate] { return gate.StopRequested(); });
    const TMemoLines lines(*ui->mmoList);
    varnock::TRunLimits limits;
    limits.answerTimeout = ui->wbOstrane->ScriptAnswerTimeout();
    const varnock::TRunOutcome outcome = varnock::RunBulkRelate(
        lines, [this] { return ui->edtURL->text().toStdU16String(); },
        [this] {
            return ui->cbRelateUnrelate->isChecked() ? varnock::TRelateMode::Relate
                                                     : varnock::TRelateMode::Unrelate;
        },
        *ui->pbFeedback, page, limits);
    // Closed during the run: the window goes once the answers are in, with nothing to read.
    if (gate.CloseRequested()) return;
    gate.Open();
    if (outcome.failure) ShowErrorReport(outcome.failure);
    if (const auto report = varnock::RunReportOf(outcome, lines))
        ShowRunReport(this, QString::fromStdU16String(report->text),
                      QString::fromStdU16String(report->informativeText),
                      QString::fromStdU16String(report->detailedText));
}

void TfrmMain::cbRelateUnrelateClick() {
    ui->btnRelate->setText(ui->cbRelateUnrelate->isChecked() ? QStringLiteral("Relate")
                                                             : QStringLiteral("Unrelate"));
}

void TfrmMain::wbOstraneDidFinishLoad() {
    ui->btnRelate->setEnabled(true);
}
