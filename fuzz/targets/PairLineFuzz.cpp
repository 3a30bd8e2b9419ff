// SplitPairLine's fields and separators make up the line; PairFromLine agrees with it.
#include <algorithm>

#include "FuzzTargets.h"
#include "FuzzText.h"
#include "PairList.h"

namespace {

using varnock::fuzz::Require;

// The four separators, written out here rather than taken from the code under test.
bool IsSeparator(char16_t c) {
    return c == u';' || c == u',' || c == u'\t' || c == u' ';
}

}  // namespace

void FuzzPairLine(std::span<const std::uint8_t> data) {
    // Rest keeps byte FE as a character, so the whole input is one line.
    const std::u16string line = varnock::fuzz::TTextReader(data).Rest();
    const std::vector<std::u16string> fields = varnock::SplitPairLine(line);

    if (line.empty()) Require(fields.empty(), "an empty line has no fields");
    // The position in the line that the fields checked so far have used up. For "a;;b" with the
    // fields "a", "" and "b" it ends at 4, the line's length.
    std::size_t at = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::u16string& field = fields[i];
        Require(std::none_of(field.begin(), field.end(), IsSeparator), "a field holds no separator",
                field);
        // The size test comes first; at never passes the line's end, so the subtraction cannot
        // wrap.
        Require(line.size() - at >= field.size() && line.compare(at, field.size(), field) == 0,
                "each field stands in the line where the one before it ended", field);
        at += field.size();
        if (i + 1 < fields.size()) {
            // A field that ends too early is caught here, as the next character is then no
            // separator.
            Require(at < line.size() && IsSeparator(line[at]),
                    "one separator stands between neighbouring fields", line);
            ++at;
        }
    }
    Require(at == line.size(), "fields and separators give the whole line back", line);

    const auto pair = varnock::PairFromLine(line);
    // Require aborts on a mismatch, so fields[0] and fields[1] exist whenever the checks below
    // run.
    Require(pair.has_value() == (fields.size() == 2), "a pair exactly for two fields", line);
    if (pair) {
        Require(pair->termKey == fields[0], "the term key is the first field", pair->termKey);
        Require(pair->objectKey == fields[1], "the object key is the second field",
                pair->objectKey);
    }
}
