#pragma once

#include <QHash>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>

#include "BulkRelate.h"

class TRequestWatch;
class TWebBrowser;

// The run's statements in the pane's page, several to one evaluation, each on its own.
// A jQuery prefilter that the batch script installs once per page watches every request a
// statement makes and keeps its answer; each evaluation and each wait brings the answers home.
class TPaneRunner : public varnock::TPageRunner {
public:
    TPaneRunner(TWebBrowser& pane, std::function<bool()> stopRequested);
    ~TPaneRunner() override;

    TBatch Run(std::span<const varnock::TStatement> statements) override;
    TWait Wait(std::chrono::milliseconds most) override;
    bool StopRequested() const override { return stopRequested_(); }
    TCancel Cancel(std::size_t keep) override;

    // The evaluation of these statements as one script of the given run.
    static QString BatchScript(std::span<const varnock::TStatement> statements, quint32 run);

private:
    TBatch RunOneByOne(std::span<const varnock::TStatement> statements);
    void TakeAnswers(const QVariant& list, std::vector<varnock::TAnswer>& into);

    TWebBrowser& pane_;
    std::function<bool()> stopRequested_;
    // Tells this run's answers from late ones of an earlier run in the same page.
    const quint32 run_;
    QString gone_;
    QMetaObject::Connection crashed_;
    QMetaObject::Connection navigated_;
    QMetaObject::Connection refused_;
    // The browser's reasons for the requests it refused on a certificate, by URL.
    QHash<QString, QString> certificateRefusals_;
    // Where the page's requests went that no answer shows: a redirect to another origin.
    std::unique_ptr<TRequestWatch> watch_;
};
