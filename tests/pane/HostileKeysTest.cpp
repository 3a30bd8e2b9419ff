// Random hostile keys and bases through the real pane: every URL that reaches the page's
// $.ajax is BuildRelateUrl's text, code unit for code unit.
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "RelateRequest.h"
#include "Suites.h"
#include "TestSupport.h"
#include "WebBrowser.h"

namespace {

using namespace varnock::testing;

constexpr int kStatements = 2000;
constexpr quint32 kSeed = 20261221;

// A stand-in for jQuery that records each call's URL. The URLs leave the page as hex code
// units: handed out as strings, Qt's conversion replaces their lone surrogates.
constexpr auto kRecorderPage = R"(<!DOCTYPE html><html><head><script>
window.calls = [];
window.oddCalls = 0;
window.$ = { ajax: function (options) {
    if (arguments.length !== 1 || Object.keys(options).join() !== 'url' ||
        typeof options.url !== 'string') ++oddCalls;
    calls.push(String(options && options.url));
} };
window.callsAsHex = function () {
    return calls.map(function (url) {
        var hex = '';
        for (var i = 0; i < url.length; ++i) hex += url.charCodeAt(i).toString(16).padStart(4, '0');
        return hex;
    });
};
</script></head><body>recorder</body></html>)";

// What a text holds, counted over all generated texts so that the test shows it covered them.
enum TUnitClass {
    kC0Control,
    kQuoteOrBackslash,
    kOtherAscii,
    kDelOrC1,
    kLineOrParagraphSeparator,
    kLoneHighSurrogate,
    kLoneLowSurrogate,
    kSurrogatePair,
    kOtherBmp,
    kClassCount
};
constexpr const char* kClassNames[kClassCount] = {
    "C0 control",         "quote or backslash", "other ASCII",
    "DEL or C1 control",  "U+2028 or U+2029",   "lone high surrogate",
    "lone low surrogate", "surrogate pair",     "other BMP"};

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void Count(std::u16string_view text, std::array<int, kClassCount>& counts) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        TUnitClass k = kOtherBmp;
        if (c < 0x20)
            k = kC0Control;
        else if (c == u'"' || c == u'\'' || c == u'\\')
            k = kQuoteOrBackslash;
        else if (c < 0x7F)
            k = kOtherAscii;
        else if (c < 0xA0)
            k = kDelOrC1;
        else if (c == 0x2028 || c == 0x2029)
            k = kLineOrParagraphSeparator;
        else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1]))
            k = kSurrogatePair, ++i;
        else if (IsHigh(c))
            k = kLoneHighSurrogate;
        else if (IsLow(c))
            k = kLoneLowSurrogate;
        ++counts[k];
    }
}

// Text drawn unit by unit from every class, with the pieces of URL and script syntax that a
// hostile key would try.
std::u16string RandomText(QRandomGenerator& rng, int maxLength) {
    static constexpr std::u16string_view kSyntax[] = {
        u"\"", u"'",  u"\\",   u"\\\\", u"\\\"", u"\\u0022", u"</script>", u"&objectKey=", u"&",
        u"=",  u"%",  u"%2",   u"%00",  u"#",    u"?",       u"/",         u"+",           u"`",
        u"${", u"*/", u"\r\n", u";",    u",",    u" ",       u"\t"};
    static constexpr char16_t kSpecialBmp[] = {0x00A0, 0x00FF, 0x0100, 0x07FF, 0x0800,
                                               0x200B, 0x202E, 0xFDD0, 0xFEFF, 0xFFFD,
                                               0xFFFE, 0xFFFF, 0xE000, 0xD7FF};
    std::u16string text;
    const int length = int(rng.bounded(maxLength + 1));
    while (int(text.size()) < length) {
        switch (rng.bounded(10)) {
            case 0:
                text += char16_t(rng.bounded(0x20));
                break;
            case 1:
                text += kSyntax[rng.bounded(int(std::size(kSyntax)))];
                break;
            case 2:
                text += char16_t(0x21 + rng.bounded(0x7F - 0x21));
                break;
            case 3:
                text += char16_t(0x7F + rng.bounded(0x21));
                break;
            case 4:
                text += char16_t(0x2028 + rng.bounded(2));
                break;
            case 5:
                text += char16_t(0xD800 + rng.bounded(0x400));
                break;
            case 6:
                text += char16_t(0xDC00 + rng.bounded(0x400));
                break;
            case 7: {
                const char32_t cp = 0x10000 + rng.bounded(0x100000);
                text += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                text += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                break;
            }
            case 8:
                text += kSpecialBmp[rng.bounded(int(std::size(kSpecialBmp)))];
                break;
            default: {
                char16_t c;
                do c = char16_t(0xA0 + rng.bounded(0x10000 - 0xA0));
                while (IsHigh(c) || IsLow(c));
                text += c;
            }
        }
    }
    return text;
}

QString Hex(std::u16string_view text) {
    QStringList units;
    for (const char16_t c : text) units << QStringLiteral("%1").arg(int(c), 4, 16, QChar(u'0'));
    return units.join(u' ');
}

std::u16string FromHex(const QString& hex) {
    std::u16string text;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        text += char16_t(hex.mid(i, 4).toUShort(nullptr, 16));
    return text;
}

class THostileKeysTest : public QObject {
    Q_OBJECT

private slots:
    void randomKeysAndBasesReachThePageExactly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile page(dir.filePath(QStringLiteral("recorder.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kRecorderPage);
        page.close();

        TWebBrowser pane;
        pane.resize(400, 300);
        pane.show();
        QSignalSpy loaded(pane.page(), &QWebEnginePage::loadFinished);
        pane.Navigate(page.fileName());
        QVERIFY(loaded.wait(kTimeoutMs));
        QVERIFY(loaded.first().first().toBool());

        QRandomGenerator rng(kSeed);
        std::array<int, kClassCount> counts{};
        std::vector<std::u16string> expected;
        std::vector<std::u16string> scripts;
        for (int i = 0; i < kStatements; ++i) {
            // Mostly a hostile base: the keys reach the URL percent-encoded, the base as it is.
            const std::u16string base =
                rng.bounded(4) == 0 ? u"https://host/" : RandomText(rng, 16) + u"/";
            const auto mode =
                rng.bounded(2) ? varnock::TRelateMode::Relate : varnock::TRelateMode::Unrelate;
            const varnock::TRelatePair pair{RandomText(rng, 24), RandomText(rng, 24)};
            Count(base, counts);
            Count(pair.termKey, counts);
            Count(pair.objectKey, counts);
            expected.push_back(varnock::BuildRelateUrl(base, mode, pair));
            scripts.push_back(varnock::BuildRelateScript(expected.back()));
        }
        for (int k = 0; k < kClassCount; ++k) QVERIFY2(counts[k] >= 100, kClassNames[k]);

        QElapsedTimer clock;
        clock.start();
        for (const auto& script : scripts)
            pane.EvaluateJavaScript(QString::fromStdU16String(script));
        qInfo("%d statements in %lld ms", kStatements, clock.elapsed());

        QCOMPARE(PageValue(&pane, QStringLiteral("oddCalls")).toInt(), 0);
        const QStringList recorded =
            PageValue(&pane, QStringLiteral("callsAsHex()")).toStringList();
        QCOMPARE(recorded.size(), kStatements);
        for (int i = 0; i < kStatements; ++i) {
            const std::u16string got = FromHex(recorded[i]);
            if (got == expected[i]) continue;
            const auto at =
                std::mismatch(got.begin(), got.end(), expected[i].begin(), expected[i].end())
                    .first -
                got.begin();
            QFAIL(qPrintable(QStringLiteral("statement %1 (seed %2) differs from unit %3 on:"
                                            "\n  sent %4\n  got  %5")
                                 .arg(i)
                                 .arg(kSeed)
                                 .arg(at)
                                 .arg(Hex(expected[i]), Hex(got))));
        }
    }
};

}  // namespace

std::unique_ptr<QObject> MakeHostileKeysTest() {
    return std::make_unique<THostileKeysTest>();
}

#include "HostileKeysTest.moc"
