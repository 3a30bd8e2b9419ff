// What a screen reader is told of the list's changes, as the program's accessibility handler
// hands them to Qt's bridge: the list box's own events, recorded where the bridge takes them.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <memory>

#include "AccessibleEvents.h"
#include "ListBox.h"
#include "Suites.h"

namespace {

constexpr qsizetype kTold = 10'000;  // the most of a change's text that is told

struct TTold {
    QAccessible::Event type;
    int position;  // the change's, or the caret's
    QString removed;
    QString inserted;
    QString there;  // what the box held where the insertion is told, as it was told
};

QList<TTold>& Told() {
    static QList<TTold> told;
    return told;
}

QString TextAt(QAccessibleEvent* event, int position, qsizetype length) {
    auto* const box = qobject_cast<QPlainTextEdit*>(event->object());
    if (!box) return {};
    QTextCursor cursor(box->document());
    cursor.setPosition(position);
    cursor.setPosition(int(position + length), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

// Stands for Qt's bridge: the handler's events land here.
void Record(QAccessibleEvent* event) {
    TTold told{event->type(), 0, {}, {}, {}};
    switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* change = static_cast<QAccessibleTextInsertEvent*>(event);
            told.position = change->changePosition();
            told.inserted = change->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            const auto* change = static_cast<QAccessibleTextRemoveEvent*>(event);
            told.position = change->changePosition();
            told.removed = change->textRemoved();
            break;
        }
        case QAccessible::TextUpdated: {
            const auto* change = static_cast<QAccessibleTextUpdateEvent*>(event);
            told.position = change->changePosition();
            told.removed = change->textRemoved();
            told.inserted = change->textInserted();
            break;
        }
        case QAccessible::TextCaretMoved:
            told.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        default:
            return;
    }
    told.there = TextAt(event, told.position, told.inserted.size());
    Told().append(told);
}

QString Lines(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("%1;%2").arg(1'000'000 + i).arg(7);
    return lines.join(u'\n');
}

// Accessibility on as a screen reader turns it on: the platform's (QAccessible::setActive
// tells only its observers).
void SetActive(bool active) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

class TReaderTextTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Told().clear();
        QAccessible::installUpdateHandler(&Record);
        handler_ = std::make_unique<accessible_events::TInstalled>();
        SetActive(true);
        box_ = std::make_unique<TListBox>();
        box_->resize(640, 109);
        box_->show();
        QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
    }

    void cleanup() {
        box_.reset();
        SetActive(false);
        handler_.reset();
        QAccessible::installUpdateHandler(nullptr);
        QApplication::clipboard()->clear();
    }

    // Each change is told at its place with the first 10,000 characters of its text at most,
    // a short one whole (its lines apart as Qt tells them), and the caret's place after it; the
    // list keeps exactly its text. Keys: p pastes, a is Ctrl+A, d Delete, z Ctrl+Z.
    void changesAreToldInPart_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("after");
        const QString pairs = Lines(3);
        const QString megabyte = QString(1 << 20, u'x') + QStringLiteral(";1");
        const QString many = Lines(150'000);
        QTest::newRow("a short paste") << "" << pairs << "p" << pairs;
        QTest::newRow("a line of a megabyte") << "" << megabyte << "p" << megabyte;
        QTest::newRow("and its Ctrl+Z") << "" << megabyte << "pz"
                                        << "";
        QTest::newRow("150,000 lines, in steps") << "" << many << "p" << many;
        QTest::newRow("and their Ctrl+Z") << "" << many << "pz"
                                          << "";
        QTest::newRow("150,000 lines emptied") << many << ""
                                               << "ad"
                                               << "";
        QTest::newRow("and back with Ctrl+Z") << many << ""
                                              << "adz" << many;
        QTest::newRow("pasted over 150,000") << many << pairs << "ap" << pairs;
    }

    void changesAreToldInPart() {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QString, keys);
        QFETCH(QString, after);
        box_->setPlainText(before);
        QVERIFY(Settled());
        Told().clear();
        for (const QChar key : keys) {
            if (key == u'p') {
                QApplication::clipboard()->setText(pasted);
                box_->paste();
            }
            if (key == u'a') QTest::keyClick(box_.get(), Qt::Key_A, Qt::ControlModifier);
            if (key == u'd') QTest::keyClick(box_.get(), Qt::Key_Delete);
            if (key == u'z') QTest::keyClick(box_.get(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(Settled());
        }
        QCOMPARE(box_->toPlainText(), after);

        qsizetype changes = 0;
        for (const TTold& told : Told()) {
            QVERIFY2(told.removed.size() <= kTold && told.inserted.size() <= kTold,
                     qPrintable(QStringLiteral("%1 removed, %2 inserted at %3")
                                    .arg(told.removed.size())
                                    .arg(told.inserted.size())
                                    .arg(told.position)));
            if (told.type == QAccessible::TextCaretMoved) continue;
            ++changes;
            QCOMPARE(told.inserted, told.there);
        }
        QVERIFY(changes > 0);
        if (keys == u"p" && pasted.size() <= kTold)
            QCOMPARE(Told().constFirst().inserted,
                     QString(pasted).replace(u'\n', QChar::ParagraphSeparator));
        const auto caret = std::find_if(Told().crbegin(), Told().crend(), [](const TTold& told) {
            return told.type == QAccessible::TextCaretMoved;
        });
        QVERIFY(caret != Told().crend());
        QCOMPARE(caret->position, box_->textCursor().position());
    }

private:
    bool Settled() {
        return QTest::qWaitFor([this] { return !box_->Changing(); }, 60'000);
    }

    std::unique_ptr<accessible_events::TInstalled> handler_;
    std::unique_ptr<TListBox> box_;
};

}  // namespace

std::unique_ptr<QObject> MakeReaderTextTest() {
    return std::make_unique<TReaderTextTest>();
}

#include "ReaderTextTest.moc"
