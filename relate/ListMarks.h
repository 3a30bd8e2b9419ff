#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LineSource.h"
#include "PairList.h"
#include "RelateRequest.h"

namespace varnock {

// Why a line with text is skipped, in the report's words and in the list's.
inline constexpr std::u16string_view kNotAPair = u"not one term ID and one attribute ID";

// One or more ASCII digits and nothing else: a key that any server takes for a number.
bool IsWholeNumber(std::u16string_view key);

// What a line of the list is to a run.
enum class TLineKind : std::uint8_t {
    Empty,    // nothing to send, nothing to tell
    Skipped,  // text that is not a pair
    Pair,     // one request
};

// The kind of a line, and its pair when it is one: the one reading of a line, for the marks and
// the run alike.
TLineKind KindOfLine(std::u16string_view line, std::optional<TRelatePair>& pair);

// What the list shows of one line before the run.
struct TLineMark {
    TLineKind kind = TLineKind::Empty;
    // Any line: holds a character that shows as nothing or changes how the line shows
    // (IsHiddenCharacter).
    bool hidden = false;
    // Pair lines: keys that go to the server as they stand, though they are no number.
    bool termNotNumber = false;
    bool objectNotNumber = false;
    // Pair lines: the first line of the list with the same pair, when that is an earlier
    // one, and how many lines hold the pair.
    std::optional<TLineCount> sameAs;
    TLineCount copies = 1;

    bool NotNumber() const { return termNotNumber || objectNotNumber; }
    // Anything to show: a skipped line, a repeat, a key that is no number, a hidden character.
    bool Shown() const { return kind == TLineKind::Skipped || sameAs || NotNumber() || hidden; }
};

// The line on its own: its kind and its keys, never a repeat.
TLineMark MarkOfLine(std::u16string_view line);

// What a click on the action button will do with the whole list.
struct TListCounts {
    TLineCount pairs = 0;            // pair lines: requests sent
    TLineCount skipped = 0;          // lines with text that are no pair
    TLineCount notNumbers = 0;       // pair lines with a key that is no number
    TLineCount repeatedPairs = 0;    // pairs that stand on more than one line
    TLineCount pairsOnTwoLines = 0;  // of those, the pairs on exactly two lines

    friend bool operator==(const TListCounts&, const TListCounts&) = default;
};

// The marks and counts of a list, kept up to date line by line as it is edited, so that a
// key press in a long list costs the lines it changed, not the list.
class TListMarks {
public:
    // Lines [first, first + removed) gave way to `added` lines, which `list`, as it stands now,
    // holds from `first` on.
    void Replace(TLineCount first, TLineCount removed, TLineCount added, const TLineSource& list);

    TLineCount LineCount() const { return lines_.size(); }
    // Finding the earlier line of a repeat looks at the lines before it.
    TLineMark Mark(TLineCount line) const;
    const TListCounts& Counts() const { return counts_; }

private:
    // How many lines hold each pair: an open-addressing table over a vector of pairs, which
    // a paste of many lines fills without an allocation per pair.
    class TPairTable {
    public:
        // The pair's index, counted once more.
        std::uint32_t Add(std::string key);
        // One line less of the pair; the lines that still hold it.
        TLineCount Remove(std::uint32_t pair);
        TLineCount Lines(std::uint32_t pair) const { return pairs_[pair].lines; }
        void Reserve(std::size_t more);
        // Gives back the room of pairs that went, when few are left.
        void Shrink();

    private:
        struct TPair {
            std::string key;
            std::size_t hash = 0;
            TLineCount lines = 0;
        };
        // An index into pairs_ plus one; 0 for an empty slot.
        struct TSlot {
            std::size_t hash = 0;
            std::uint32_t pair = 0;
        };
        void Grow(std::size_t slots);
        std::size_t SlotOf(std::uint32_t pair) const;

        std::vector<TPair> pairs_;
        std::vector<std::uint32_t> free_;
        std::vector<TSlot> slots_;
        std::size_t used_ = 0;
    };
    static constexpr std::uint32_t kNoPair = ~std::uint32_t(0);
    struct TLine {
        std::uint32_t pair = kNoPair;
        TLineKind kind = TLineKind::Empty;
        bool hidden = false;
        bool termNotNumber = false;
        bool objectNotNumber = false;
    };
    TLine Added(std::u16string_view text);
    void Removed(const TLine& line);

    std::vector<TLine> lines_;
    TPairTable pairs_;
    TListCounts counts_;
};

// The tooltip of a shown line: "holds U+200B ZERO WIDTH SPACE", "skipped: not one term ID and one
// attribute ID", "the same pair as line 12: it is sent twice", what a key that is no number does;
// empty for other lines.
std::u16string LineMarkText(const TLineMark& mark, std::u16string_view line);

// After the part of a long line that the list shows: "… 1,038,576 more characters".
std::u16string NotShownText(std::size_t characters);

// What a click on the action button will do: "Relate 1,998 pairs. 2 lines will be skipped,
// 1 pair is sent twice, 1 line has a key that is not a number."
std::u16string ListCountText(const TListCounts& counts, TRelateMode mode);

}  // namespace varnock
